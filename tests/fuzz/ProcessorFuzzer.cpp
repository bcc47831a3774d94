// Fuzzes the processor with sequences of host operations decoded from the input: parameter writes
// and reads with any index and any float bit pattern, program loads with any index, sample-rate
// changes with any double, activations, and blocks of any length up to kMaxFrames with arbitrary
// samples, in place or not. DPF's PluginExporter drives the processor as the wrappers do (a rate
// change deactivates it first, an inactive processor is activated by the first block); the same
// object also takes the calls that DPF itself would refuse, such as indices past the last
// parameter and blocks of 0 frames.
//
// After every operation it checks what must always hold: every written output sample is finite
// and within +-16, an output at or above the channel count is left as it was, the meters lie within
// their ranges and agree with the block, and every control reads back as the last accepted write,
// clamped.
#include "FuzzInput.hpp"

#include "DistrhoPluginInternal.hpp"
#include "NuvarekPlugin.hpp"

#include <algorithm>
#include <memory>
#include <vector>

START_NAMESPACE_DISTRHO

namespace {

constexpr uint32_t kMaxFrames = 2048;

// The compressor's reduction is capped at 24 dB and the de-esser's depth at 10 dB.
constexpr float kCompReductionLimit = 24.0f;
constexpr float kDeessReductionLimit = 10.0f;

// The processor's own entry points, which DPF's exporter guards or never calls.
struct Access : NuvarekPlugin {
    static constexpr auto setValue = &Access::setParameterValue;
    static constexpr auto getValue = &Access::getParameterValue;
    static constexpr auto loadPreset = &Access::loadProgram;
    static constexpr auto process = &Access::run;
};

// What a peak meter publishes for a linear peak.
float meterLevel(float peak)
{
    float d = 20.0f * log10f(std::max(peak, 3.16228e-5f));
    if (!(d < 12.0f)) d = 12.0f;
    if (!(d > -90.0f)) d = -90.0f;
    return d;
}

float sanitised(float x)
{
    return std::isfinite(x) ? std::max(std::min(x, 16.0f), -16.0f) : 0.0f;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A marker for output samples the processor must not write: a NaN with a payload of its own.
float untouchedMarker()
{
    const uint32_t bits = 0x7fc0beefu;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Fills one block's two input channels from the fuzz input.
void fillBlock(FuzzInput& in, float* left, float* right, uint32_t frames)
{
    switch (in.byte() % 4) {
    case 0: // raw bit patterns
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = in.anyFloat();
            right[i] = in.anyFloat();
        }
        break;
    case 1: { // a tone of up to +24 dBFS with an impulse now and then: drives the dynamics
        const float amplitude = static_cast<float>(in.byte()) / 16.0f;
        const float step = (static_cast<float>(in.byte()) + 1.0f) * 0.01f;
        const uint32_t impulseEvery = in.byte() + 1u;
        for (uint32_t i = 0; i < frames; ++i) {
            const float phase = step * static_cast<float>(i);
            left[i] = amplitude * std::sin(phase);
            right[i] = amplitude * std::cos(phase);
            if (i % impulseEvery == 0)
                left[i] = -left[i] * 4.0f;
        }
        break;
    }
    case 2: { // constant: DC, NaN or infinity throughout
        const float l = in.anyFloat();
        const float r = in.anyFloat();
        std::fill(left, left + frames, l);
        std::fill(right, right + frames, r);
        break;
    }
    default: { // a short pattern of raw values, repeated
        float pattern[32];
        const uint32_t n = in.byte() % 32u + 1u;
        for (uint32_t k = 0; k < n; ++k)
            pattern[k] = in.anyFloat();
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = pattern[(2 * i) % n];
            right[i] = pattern[(2 * i + 1) % n];
        }
        break;
    }
    }
}

class ProcessorFuzz
{
public:
    ProcessorFuzz()
        : exporter(nullptr, nullptr, nullptr, nullptr),
          plugin(*static_cast<NuvarekPlugin*>(static_cast<Plugin*>(exporter.getInstancePointer())))
    {
        for (uint32_t i = 0; i < kInputParameterCount; ++i)
            controls[i] = kParameterSpecs[i].def;
        for (uint32_t i = kInputParameterCount; i < kParameterCount; ++i)
            meters[i - kInputParameterCount] = kParameterSpecs[i].def;
    }

    void step(FuzzInput& in)
    {
        switch (in.byte() % 10) {
        case 0: { // a host write, as DPF passes it on
            const uint32_t index = in.byte() % kParameterCount;
            write(index, in.anyFloat(), /*throughDpf*/ true);
            break;
        }
        case 1: { // a write with any index
            const uint32_t index = in.index(kParameterCount);
            write(index, in.anyFloat(), false);
            break;
        }
        case 2:
            loadProgram(in.byte() % kProgramCount, true);
            break;
        case 3:
            loadProgram(in.index(kProgramCount), false);
            break;
        case 4: // DPF deactivates around the change and activates again if it was active
            exporter.setSampleRate(in.take<double>(), true);
            break;
        case 5:
            if (exporter.isActive())
                exporter.deactivate();
            else
                exporter.activate();
            break;
        case 6: { // a channel count, which DPF's wrappers never change
            const uint16_t inputs = in.take<uint16_t>();
            plugin.ioChanged(inputs, in.take<uint16_t>());
            channelCount = inputs;
            break;
        }
        default:
            runBlock(in);
            break;
        }
        checkParameters();
    }

private:
    void write(uint32_t index, float value, bool throughDpf)
    {
        if (throughDpf)
            exporter.setParameterValue(index, value);
        else
            (plugin.*Access::setValue)(index, value);
        if (index < kInputParameterCount && std::isfinite(value))
            controls[index] = clampToSpec(index, value);
        if (index >= kParameterCount)
            FUZZ_CHECK((plugin.*Access::getValue)(index) == 0.0f);
    }

    void loadProgram(uint32_t index, bool throughDpf)
    {
        if (throughDpf)
            exporter.loadProgram(index);
        else
            (plugin.*Access::loadPreset)(index);
        if (index < kProgramCount)
            std::copy(kProgramPresets[index].values, kProgramPresets[index].values + kInputParameterCount, controls);
    }

    void runBlock(FuzzInput& in)
    {
        const uint32_t frames = in.take<uint16_t>() % (kMaxFrames + 1);
        const bool inPlace = in.byte() & 1;

        // Exactly frames long, so that any access past the block is caught.
        std::unique_ptr<float[]> in0(new float[frames]), in1(new float[frames]);
        std::unique_ptr<float[]> out0(new float[frames]), out1(new float[frames]);
        fillBlock(in, in0.get(), in1.get(), frames);
        std::fill(out0.get(), out0.get() + frames, untouchedMarker());
        std::fill(out1.get(), out1.get() + frames, untouchedMarker());

        // What an unwritten channel must still hold, and the input peak the meter must show.
        const std::vector<float> before[2] = { { in0.get(), in0.get() + frames }, { in1.get(), in1.get() + frames } };
        const float* right = channelCount >= 2 ? in1.get() : in0.get();
        float inPeak = 0.0f;
        for (uint32_t i = 0; i < frames; ++i)
            inPeak = std::max({ inPeak, std::fabs(sanitised(in0[i])), std::fabs(sanitised(right[i])) });

        const float* inputs[2] = { in0.get(), in1.get() };
        float* outputs[2] = { out0.get(), out1.get() };
        if (inPlace) {
            outputs[0] = in0.get();
            outputs[1] = in1.get();
        }
        if (frames > 0) {
            exporter.run(inputs, outputs, frames);
        } else {
            // DPF never sends an empty block; the processor must take one all the same.
            if (!exporter.isActive())
                exporter.activate();
            (plugin.*Access::process)(inputs, outputs, 0);
        }

        float outPeak = 0.0f;
        for (uint32_t c = 0; c < 2; ++c) {
            const float* out = outputs[c];
            for (uint32_t i = 0; i < frames; ++i) {
                if (c < channelCount) {
                    FUZZ_CHECK(within(out[i], -16.0f, 16.0f));
                    outPeak = std::max(outPeak, std::fabs(out[i]));
                } else {
                    FUZZ_CHECK(sameBits(out[i], inPlace ? before[c][i] : untouchedMarker()));
                }
            }
        }

        meters[0] = exporter.getParameterValue(kParameterInPeak);
        meters[1] = exporter.getParameterValue(kParameterOutPeak);
        meters[2] = exporter.getParameterValue(kParameterCompGr);
        meters[3] = exporter.getParameterValue(kParameterEssGr);
        FUZZ_CHECK(meters[0] == meterLevel(inPeak));
        if (channelCount >= 2)  // otherwise the meter also covers the computed right channel
            FUZZ_CHECK(meters[1] == meterLevel(outPeak));
        FUZZ_CHECK(within(meters[2], 0.0f, kCompReductionLimit));
        FUZZ_CHECK(within(meters[3], 0.0f, kDeessReductionLimit));
        if (frames == 0)
            FUZZ_CHECK(meters[2] == 0.0f && meters[3] == 0.0f);
    }

    // Controls read back as the last accepted write; the meters as the last block published them.
    void checkParameters()
    {
        for (uint32_t i = 0; i < kInputParameterCount; ++i) {
            const float v = exporter.getParameterValue(i);
            FUZZ_CHECK(sameBits(v, controls[i]));
            FUZZ_CHECK(within(v, kParameterSpecs[i].min, kParameterSpecs[i].max));
        }
        for (uint32_t i = kInputParameterCount; i < kParameterCount; ++i) {
            const float v = exporter.getParameterValue(i);
            FUZZ_CHECK(sameBits(v, meters[i - kInputParameterCount]));
            FUZZ_CHECK(within(v, kParameterSpecs[i].min, kParameterSpecs[i].max));
        }
    }

    PluginExporter exporter;
    NuvarekPlugin& plugin;
    uint32_t channelCount = 2;
    float controls[kInputParameterCount];
    float meters[kParameterCount - kInputParameterCount];
};

} // namespace

END_NAMESPACE_DISTRHO

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // What DPF's CLAP wrapper sets up before it creates a processor.
    DISTRHO::d_nextBufferSize = 512;
    DISTRHO::d_nextSampleRate = 44100.0;

    FuzzInput in(data, size);
    DISTRHO::ProcessorFuzz fuzz;
    while (!in.empty())
        fuzz.step(in);
    return 0;
}
