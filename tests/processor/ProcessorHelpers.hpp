// NuvarekPlugin driven as DPF's wrappers drive it: through a PluginExporter, created with the
// sample rate and buffer size the wrapper announces in d_nextSampleRate and d_nextBufferSize.
#pragma once

#include "DistrhoPluginInternal.hpp"
#include "NuvarekPlugin.hpp"
#include "Signals.hpp"

#include <memory>
#include <vector>

START_NAMESPACE_DISTRHO

struct Instance {
    std::unique_ptr<PluginExporter> exporter;

    explicit Instance(double sampleRate = 48000.0, uint32_t bufferSize = 512)
    {
        d_nextSampleRate = sampleRate;
        d_nextBufferSize = bufferSize;
        exporter = std::make_unique<PluginExporter>(nullptr, nullptr, nullptr, nullptr);
        d_nextSampleRate = 0.0;
        d_nextBufferSize = 0;
    }

    PluginExporter* operator->() { return exporter.get(); }

    NuvarekPlugin& plugin() { return *static_cast<NuvarekPlugin*>(static_cast<Plugin*>(exporter->getInstancePointer())); }

    // The processor's own entries, below the exporter's index checks.
    struct Access : NuvarekPlugin {
        static float get(NuvarekPlugin& p, uint32_t i) { return (p.*(&Access::getParameterValue))(i); }
        static void set(NuvarekPlugin& p, uint32_t i, float v) { (p.*(&Access::setParameterValue))(i, v); }
        static void load(NuvarekPlugin& p, uint32_t i) { (p.*(&Access::loadProgram))(i); }
    };
    float directGet(uint32_t index) { return Access::get(plugin(), index); }
    void directSet(uint32_t index, float value) { Access::set(plugin(), index, value); }
    void directLoad(uint32_t index) { Access::load(plugin(), index); }

    std::vector<float> values(uint32_t from = 0, uint32_t to = kParameterCount)  // parameters from..to-1
    {
        std::vector<float> v;
        for (uint32_t i = from; i < to; ++i)
            v.push_back(exporter->getParameterValue(i));
        return v;
    }
    std::vector<float> controls() { return values(0, kInputParameterCount); }
    std::vector<float> meters() { return values(kInputParameterCount); }
};

// A stereo block run through the exporter.
struct Block : StereoBlock {
    using StereoBlock::StereoBlock;
    void run(Instance& instance) { instance->run(inputs(), outputs(), frames()); }
};

// The level of the meter floor 3.16228e-5, in single precision: just above -90 dB.
inline float floorLevel() { return 20.0f * log10f(3.16228e-5f); }

END_NAMESPACE_DISTRHO
