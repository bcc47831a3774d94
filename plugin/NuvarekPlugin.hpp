// The audio processor: DPF glue, the lock-free parameter store, run() and the meters.
#pragma once

#include "DistrhoPlugin.hpp"
#include "Parameters.hpp"
#include "dsp/VocalChain.hpp"

#include <atomic>

START_NAMESPACE_DISTRHO

class NuvarekPlugin : public Plugin
{
public:
    NuvarekPlugin();
    ~NuvarekPlugin() override;

    // Not called by DPF's wrappers; channelCount stays 2 there.
    void ioChanged(uint16_t numInputs, uint16_t numOutputs);

protected:
    const char* getLabel() const override;
    const char* getDescription() const override;
    const char* getMaker() const override;
    const char* getHomePage() const override;
    const char* getLicense() const override;
    uint32_t getVersion() const override;
    int64_t getUniqueId() const override;

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override;
    void initParameter(uint32_t index, Parameter& parameter) override;
    void initProgramName(uint32_t index, String& programName) override;

    float getParameterValue(uint32_t index) const override;
    void setParameterValue(uint32_t index, float value) override;
    void loadProgram(uint32_t index) override;

    void activate() override;
    void run(const float** inputs, float** outputs, uint32_t frames) override;
    void sampleRateChanged(double newSampleRate) override;

private:
    void refreshTargets();

    // Owned by the plug-in; its targets are written only by refreshTargets, at activate and at the
    // start of each run.
    VocalChain chain;
    // Passed to every chain.process call as the channel count.
    uint32_t channelCount = 2;
    // Indices below kInputParameterCount hold the controls written by setParameterValue; the rest
    // hold the meters, written once per run. Each slot is read and written as a single atomic
    // float.
    std::atomic<float> parameterValues[kParameterCount];

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NuvarekPlugin)
};

END_NAMESPACE_DISTRHO
