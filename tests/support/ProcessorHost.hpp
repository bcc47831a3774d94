// The processor as a wrapper drives it, without a wrapper: DPF's PluginExporter around a
// NuvarekPlugin, with two channel buffers the caller fills before each block.
#pragma once

#include "DistrhoPluginInternal.hpp"

#include <cstdint>
#include <memory>

namespace voice {

class ProcessorHost
{
public:
    // maxFrames is the buffer size DPF announces; blocks may be shorter, never longer.
    ProcessorHost(double rate, uint32_t maxFrames)
    {
        DISTRHO::d_nextBufferSize = maxFrames;
        DISTRHO::d_nextSampleRate = rate;
        exporter = std::make_unique<DISTRHO::PluginExporter>(nullptr, nullptr, nullptr, nullptr);
    }

    DISTRHO::PluginExporter& plugin() { return *exporter; }

    // Every control in ParameterIndex order.
    void setControls(const float (&values)[10])
    {
        for (uint32_t i = 0; i < 10; ++i)
            exporter->setParameterValue(i, values[i]);
    }

    // One block through run; DPF activates the processor before the first one.
    void run(const float* left, const float* right, float* outLeft, float* outRight, uint32_t frames)
    {
        const float* inputs[2] = { left, right };
        float* outputs[2] = { outLeft, outRight };
        exporter->run(inputs, outputs, frames);
    }

    // A sample-rate change as a host makes it: deactivate, sampleRateChanged, activate.
    void changeSampleRate(double rate) { exporter->setSampleRate(rate, true); }

private:
    std::unique_ptr<DISTRHO::PluginExporter> exporter;
};

} // namespace voice
