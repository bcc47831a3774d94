// What the test hosts need of a loaded plug-in instance, the same for CLAP and VST3: activation,
// parameter changes queued for the next block, processing, the meters the plug-in reports back,
// programs and saved state.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// One parameter as the host sees it, in display units.
struct HostParameter {
    uint32_t id = 0;        // the format's own id (VST3: after DPF's hidden parameters)
    std::string name;
    std::string unit;       // VST3 only; CLAP has no unit field
    double min = 0, max = 0, def = 0;
    bool automatable = false;
    bool readOnly = false;
    bool bypass = false;
    bool hidden = false;
    bool stepped = false;
};

constexpr uint32_t kHostMeterCount = 4;

class HostedPlugin
{
public:
    virtual ~HostedPlugin() = default;

    // The plug-in's own parameters, in order (the VST3 host leaves out DPF's hidden ones).
    virtual std::vector<HostParameter> parameters() = 0;

    virtual bool activate(double sampleRate, uint32_t maxFrames) = 0;
    virtual void deactivate() = 0;

    // A change of parameter `index` (0 to 13) to a value in display units, sent with the next block.
    virtual void queueParameter(uint32_t index, double value) = 0;
    // A change exactly as the format carries it, unchecked: the CLAP param_id with a plain value,
    // the VST3 param id with a normalised value; `offset` is the frame within the block.
    virtual void queueRawParameter(uint32_t id, double value, uint32_t offset = 0) = 0;

    // One block, stereo in and out; in and out may be the same buffers.
    virtual bool process(const float* const* inputs, float* const* outputs, uint32_t frames) = 0;

    // The value the plug-in holds for parameter `index`, in display units.
    virtual double parameterValue(uint32_t index) = 0;
    // The last meter values (parameters 10 to 13) the plug-in reported to the host.
    const float* meters() const { return meterValues; }

    // The format's text conversions for parameter `index` (0 to 13), in display units.
    virtual bool textToValue(uint32_t index, const char* text, double& value) = 0;
    virtual std::string valueToText(uint32_t index, double value) = 0;

    virtual bool selectProgram(uint32_t program) = 0;

    // The host's stream takes at most `chunk` bytes per write.
    virtual bool saveState(std::vector<uint8_t>& state, size_t chunk = std::numeric_limits<size_t>::max()) = 0;
    // The host hands the bytes over at most `chunk` at a time.
    virtual bool loadState(const std::vector<uint8_t>& state,
                           size_t chunk = std::numeric_limits<size_t>::max()) = 0;

protected:
    float meterValues[kHostMeterCount] = { -90.0f, -90.0f, 0.0f, 0.0f };
};
