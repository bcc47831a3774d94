// Bit-exact output of the whole chain, against hashes recorded from the straightforward
// frame-by-frame engine: a fixed voice, settings that glide, jump, sweep every block, clip, bypass
// and fall silent, at 48000 and 44100 Hz, through the processor's run and through the engine alone.
// Every speed-up of the engine must leave each hash as it is.
//
//   golden-tests            compares with expected.txt
//   golden-tests --print    prints the hashes in expected.txt's format (see regenerate.sh)
#include "ProcessorHelpers.hpp"
#include "VoiceSignal.hpp"
#include "Parameters.hpp"
#include "dsp/VocalChain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Input { Voice, Hot, Silence };

// A run of blocks with one setting. Controls are set at the start of the segment (or every block
// with sweep); the block sizes repeat in turn.
struct Segment {
    const char* name;
    Input input;
    std::vector<uint32_t> blockSizes;
    uint32_t blocks;
    float controls[10];
    bool sweep = false;
    double newRate = 0.0;        // prepare (engine) or sample-rate change (processor) first; 0 none
    uint32_t channelCount = 2;   // engine only
    bool inPlace = false;        // engine only: inputs and outputs share memory
    bool shifted = false;        // engine only: each output starts one sample into its input
};

constexpr float kDefaults[10] = { 0, 55, 35, 35, 40, 40, 0, 100, 0, 0 };

const std::vector<Segment>& segments()
{
    static const std::vector<Segment> list = {
        { "defaults", Input::Voice, { 512 }, 12, { 0, 55, 35, 35, 40, 40, 0, 100, 0, 0 } },
        { "program-2-glide", Input::Voice, { 1, 7, 33, 100, 31, 32, 257, 64 }, 40, { 0, 75, 45, 50, 65, 60, 5, 100, -1, 0 } },
        { "sweep-every-block", Input::Voice, { 64, 96, 17 }, 90, { 0 }, true },
        { "space-full", Input::Voice, { 480 }, 30, { 3, 100, 100, 100, 100, 100, 100, 100, 0, 0 } },
        { "hot-clipping", Input::Hot, { 256, 5 }, 24, { 18, 30, 80, 90, 0, 100, 40, 100, 12, 0 } },
        { "hot-settled", Input::Hot, { 509, 3 }, 60, { 18, 30, 80, 90, 0, 100, 40, 100, 12, 0 } },
        { "bypass-on", Input::Voice, { 512 }, 10, { 0, 55, 35, 35, 40, 40, 20, 100, 0, 1 } },
        { "bypass-off-half-mix", Input::Voice, { 300 }, 10, { -6, 20, 0, 0, 100, 0, 0, 50, -3, 0 } },
        { "empty-block", Input::Voice, { 0 }, 1, { -6, 20, 0, 0, 100, 0, 0, 50, -3, 0 } },
        { "one-channel", Input::Voice, { 200 }, 10, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, false, 0.0, 1 },
        { "in-place", Input::Voice, { 128 }, 20, { 0, 55, 35, 35, 40, 40, 10, 100, 0, 0 }, false, 0.0, 2, true },
        { "shifted-buffers", Input::Voice, { 100, 7 }, 10, { 0, 55, 35, 35, 40, 40, 10, 100, 0, 0 }, false, 0.0, 2, false, true },
        { "silence-decay", Input::Silence, { 4096 }, 90, { 0, 55, 35, 35, 40, 40, 50, 100, 6, 0 } },
        { "voice-after-silence", Input::Voice, { 511, 1 }, 16, { 0, 55, 35, 35, 40, 40, 50, 100, 6, 0 } },
        { "rate-change", Input::Voice, { 333 }, 12, { 0, 55, 35, 35, 40, 40, 0, 100, 0, 0 }, false, 96000.0 },
    };
    return list;
}

// The controls of one sweep block: every control on its own slow sine through its whole range.
void sweepControls(uint32_t block, float (&controls)[10])
{
    for (uint32_t k = 0; k < 10; ++k) {
        const ParameterSpec& spec = kParameterSpecs[k];
        const double phase = block * 0.37 * (k + 1) / 3.0 + k;
        controls[k] = static_cast<float>(spec.min + (spec.max - spec.min) * (0.5 + 0.5 * std::sin(phase)));
    }
}

uint64_t fnv1a(uint64_t hash, const void* data, size_t bytes)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

constexpr uint64_t kFnvOffset = 14695981039346656037ull;

// What the scenario needs of the thing under test.
struct Target {
    std::function<void(const float (&)[10])> setControls;
    std::function<void(const float* const*, float* const*, uint32_t, uint32_t)> process;  // in, out, frames, channels
    std::function<void(float (&)[4])> meters;
    std::function<void(double)> changeRate;
};

// The input source: one voice stream read on from block to block, hot or silent as asked.
class Source
{
public:
    explicit Source(double rate) : voice(voice::voiceSignal(rate, 400000)) {}

    void fill(Input input, float* left, float* right, uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i) {
            const size_t n = (position + i) % voice.frames();
            float l = voice.left[n];
            float r = voice.right[n];
            if (input == Input::Hot) {
                l *= 48.0f;  // peaks beyond the input limit of 16
                r *= 48.0f;
                const size_t m = (position + i) % 997;
                if (m == 3) l = std::numeric_limits<float>::quiet_NaN();
                if (m == 500) r = std::numeric_limits<float>::infinity();
                if (m == 700) l = -std::numeric_limits<float>::infinity();
                if (m == 900) r = -20.0f;
            } else if (input == Input::Silence) {
                l = 0.0f;
                r = 0.0f;
            }
            left[i] = l;
            right[i] = r;
        }
        position += frames;
    }

private:
    voice::StereoBuffer voice;
    size_t position = 0;
};

// Runs every segment through the target; one line "case segment audio meters" per segment.
std::vector<std::string> runScenario(const std::string& caseName, double rate, Target& target, bool engineOnly)
{
    Source source(rate);
    std::vector<std::string> lines;
    std::vector<float> in[2], out[2];
    uint32_t sweepBlock = 0;
    for (const Segment& seg : segments()) {
        if (seg.newRate != 0.0)
            target.changeRate(seg.newRate);
        const uint32_t channels = engineOnly ? seg.channelCount : 2;
        const bool inPlace = engineOnly && seg.inPlace;
        const bool shifted = engineOnly && seg.shifted;
        if (!seg.sweep)
            target.setControls(seg.controls);

        uint64_t audio = kFnvOffset;
        uint64_t meters = kFnvOffset;
        for (uint32_t b = 0; b < seg.blocks; ++b) {
            if (seg.sweep) {
                float controls[10];
                sweepControls(sweepBlock++, controls);
                target.setControls(controls);
            }
            const uint32_t frames = seg.blockSizes[b % seg.blockSizes.size()];
            for (int c = 0; c < 2; ++c) {
                in[c].assign(frames + 1, 0.0f);
                out[c].assign(frames + 1, -7.0f);  // an output left unwritten keeps -7
            }
            source.fill(seg.input, in[0].data(), in[1].data(), frames);
            if (inPlace || shifted) {
                out[0] = in[0];
                out[1] = in[1];
            }
            const float* inputs[2] = { in[0].data(), in[1].data() };
            float* outputs[2] = { out[0].data(), out[1].data() };
            if (inPlace) {
                inputs[0] = out[0].data();
                inputs[1] = out[1].data();
            } else if (shifted) {  // frame i's output overwrites frame i + 1's input before it is read
                inputs[0] = out[0].data();
                inputs[1] = out[1].data();
                outputs[0] = out[0].data() + 1;
                outputs[1] = out[1].data() + 1;
            }
            target.process(inputs, outputs, frames, channels);

            audio = fnv1a(audio, outputs[0], frames * sizeof(float));
            audio = fnv1a(audio, outputs[1], frames * sizeof(float));
            float m[4];
            target.meters(m);
            meters = fnv1a(meters, m, sizeof(m));
        }
        char line[160];
        std::snprintf(line, sizeof(line), "%s %s %016llx %016llx", caseName.c_str(), seg.name,
                      static_cast<unsigned long long>(audio), static_cast<unsigned long long>(meters));
        lines.emplace_back(line);
    }
    return lines;
}

// The engine alone, driven as the processor drives it, in the caller's floating-point mode.
std::vector<std::string> engineLines(double rate)
{
    auto chain = std::make_unique<VocalChain>();
    VocalChain& engine = *chain;
    Target target;
    target.setControls = [&](const float (&v)[10]) { std::copy(v, v + 10, engine.targets); };
    target.process = [&](const float* const* in, float* const* out, uint32_t frames, uint32_t channels) {
        engine.inputPeak = engine.outputPeak = engine.compReductionMax = engine.deessReductionMax = 0.0f;
        engine.process(in, out, frames, channels);
    };
    target.meters = [&](float (&m)[4]) {
        m[0] = engine.inputPeak;
        m[1] = engine.outputPeak;
        m[2] = engine.compReductionMax;
        m[3] = engine.deessReductionMax;
    };
    target.changeRate = [&](double r) { engine.prepare(r); };

    std::copy(kDefaults, kDefaults + 10, engine.targets);
    engine.prepare(rate);
    return runScenario("engine-" + std::to_string(static_cast<int>(rate)), rate, target, true);
}

// The processor through DPF's exporter: clamping, target refresh, flushed subnormals, published meters.
std::vector<std::string> processorLines(double rate)
{
    DISTRHO::Instance instance(rate, 4096);
    Target target;
    target.setControls = [&](const float (&v)[10]) {
        for (uint32_t k = 0; k < 10; ++k)
            instance->setParameterValue(k, v[k]);
    };
    target.process = [&](const float* const* in, float* const* out, uint32_t frames, uint32_t) {
        const float* inputs[2] = { in[0], in[1] };
        float* outputs[2] = { out[0], out[1] };
        instance->run(inputs, outputs, frames);
    };
    target.meters = [&](float (&m)[4]) {
        for (uint32_t k = 0; k < 4; ++k)
            m[k] = instance->getParameterValue(kParameterInPeak + k);
    };
    target.changeRate = [&](double r) { instance->setSampleRate(r, true); };  // deactivate, change, activate
    return runScenario("run-" + std::to_string(static_cast<int>(rate)), rate, target, false);
}

std::vector<std::string> allLines()
{
    std::vector<std::string> lines;
    for (double rate : { 48000.0, 44100.0 }) {
        for (auto& l : engineLines(rate))
            lines.push_back(l);
        for (auto& l : processorLines(rate))
            lines.push_back(l);
    }
    return lines;
}

// "case segment" -> "audio meters", from expected.txt.
std::map<std::string, std::string> expectedHashes()
{
    std::map<std::string, std::string> expected;
    std::ifstream file(NUVAREK_GOLDEN_FILE);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string caseName, segment, audio, meters;
        fields >> caseName >> segment >> audio >> meters;
        expected[caseName + " " + segment] = audio + " " + meters;
    }
    return expected;
}

TEST(GoldenOutput, EveryBlockBitForBitAsRecorded)
{
    const auto expected = expectedHashes();
    ASSERT_FALSE(expected.empty()) << "no hashes in " << NUVAREK_GOLDEN_FILE;
    size_t compared = 0;
    for (const std::string& line : allLines()) {
        std::istringstream fields(line);
        std::string caseName, segment, audio, meters;
        fields >> caseName >> segment >> audio >> meters;
        const auto it = expected.find(caseName + " " + segment);
        ASSERT_NE(it, expected.end()) << "no recorded hashes for " << caseName << " " << segment;
        EXPECT_EQ(audio + " " + meters, it->second) << caseName << " " << segment << " (audio meters)";
        ++compared;
    }
    EXPECT_EQ(compared, expected.size()) << "expected.txt holds segments the scenario no longer runs";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--print") == 0) {
        for (const std::string& line : allLines())
            std::printf("%s\n", line.c_str());
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
