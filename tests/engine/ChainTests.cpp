// The per-sample chain through VocalChain::process: clipper, tone schedule, sanitising, channel
// count, in-place buffers, the exactly dry settings, the ambience impulse and re-preparation.
#include "EngineHelpers.hpp"
#include "dsp/Ambience.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// With every stage neutral the processed path is the clipper alone, so one frame shows it. The mix
// step (v - dry) x 1 + dry rounds once at the dry sample's scale: half an ulp of 16 for an input of 20.
TEST(EngineChain, SoftClipper)
{
    struct Case { float in, out, tolerance; };
    const Case cases[] = {
        { 0.89f, 0.89f, 0 },
        { 0.9f, 0.899967f, 1e-6f },
        { 1.0f, 0.970050f, 1e-6f },
        { 2.0f, 0.99f, 0 },
        { 20.0f, 0.99f, 9.6e-7f },  // taken as 16 first
    };
    for (const Case& tc : cases) {
        for (float sign : { 1.0f, -1.0f }) {
            VocalChain chain;
            prepareWith(chain, neutralControls());
            Block block(1);
            block.in[0][0] = block.in[1][0] = sign * tc.in;
            block.process(chain);
            EXPECT_NEAR(block.out[0][0], sign * tc.out, tc.tolerance) << sign * tc.in;
            EXPECT_EQ(block.out[1][0], block.out[0][0]) << sign * tc.in;
        }
    }
}

TEST(EngineChain, FullyProcessedOutputStaysWithinTheClipper)
{
    VocalChain chain;
    Controls loud;
    loud.input = 18;
    loud.output = 12;
    loud.space = 100;
    prepareWith(chain, loud);
    Block block(4096);
    block.fillNoise(20);
    block.process(chain);
    for (int c = 0; c < 2; ++c)
        for (float v : block.out[c])
            ASSERT_LE(std::fabs(v), 0.99f + 9.6e-7f);  // the mix step's rounding at |dry| <= 16
}

// The tone update runs on every 32nd sample of the stream, whatever the block sizes. With front
// gliding from 0 to 100 every scheduled call redesigns, so the cached front tells which frame
// called last: after frames 0 to e it is the smoothed front of frame 32 x floor(e / 32).
TEST(EngineChain, ToneScheduleFollowsTheStreamAcrossBlocks)
{
    for (uint32_t blockSize : { 33u, 1u }) {
        VocalChain chain;
        Controls c;
        c.front = 0;
        prepareWith(chain, c);
        chain.targets[kParameterFront] = 100;

        std::vector<float> front;  // the smoothed front of every frame
        float s = 0;
        for (int i = 0; i < 99; ++i)
            front.push_back(s = (100 - s) * chain.smoothCoeff + s);

        Block block(blockSize);
        for (uint32_t end = blockSize; end <= front.size(); end += blockSize) {
            block.process(chain);
            const uint32_t last = end - 1;
            ASSERT_EQ(chain.lastFront, front[last / 32 * 32]) << "block size " << blockSize << ", frame " << last;
            ASSERT_EQ(chain.sampleCounter, end);
        }
    }
}

TEST(EngineChain, SanitisesInput)
{
    // Each input is processed, mixed and metered exactly as its sanitised value.
    struct Case { float in, sanitised; };
    const Case cases[] = { { kNaN, 0 }, { kInf, 0 }, { -kInf, 0 }, { 20, 16 }, { -20, -16 } };
    for (float mix : { 100.0f, 0.0f }) {
        for (const Case& tc : cases) {
            Controls c;
            c.mix = mix;
            c.space = 50;
            VocalChain raw, clean;
            prepareWith(raw, c);
            prepareWith(clean, c);
            Block a(64), b(64);
            Noise noise;
            for (uint32_t i = 0; i < 64; ++i)
                a.in[0][i] = b.in[0][i] = a.in[1][i] = b.in[1][i] = noise.next(0.5f);
            a.in[0][3] = a.in[1][7] = tc.in;
            b.in[0][3] = b.in[1][7] = tc.sanitised;
            a.process(raw);
            b.process(clean);
            EXPECT_TRUE(a.sameOutputs(b)) << tc.in << " mix " << mix;
            EXPECT_EQ(raw.inputPeak, clean.inputPeak) << tc.in;
            EXPECT_EQ(raw.outputPeak, clean.outputPeak) << tc.in;
            if (mix == 0)
                EXPECT_EQ(a.out[0][3], tc.sanitised) << tc.in;  // the clipper acts on the processed path only
        }
    }
}

// With the mix weight exactly 0 from the preparation every output sample is the sanitised input.
TEST(EngineChain, BypassOrZeroMixIsExactlyDry)
{
    Controls bypassed, unmixed;
    bypassed.bypass = 1;
    unmixed.mix = 0;
    for (Controls c : { bypassed, unmixed }) {
        c.space = 100;
        c.input = 18;
        VocalChain chain;
        prepareWith(chain, c);
        Block block(2048);
        block.fillNoise(1);
        block.in[0][5] = kNaN;
        block.in[1][9] = 30;
        block.process(chain);
        for (int ch = 0; ch < 2; ++ch)
            for (uint32_t i = 0; i < block.frames(); ++i) {
                ASSERT_EQ(block.out[ch][i], sanitised(block.in[ch][i])) << "bypass " << c.bypass << " channel " << ch << " frame " << i;
            }
    }
}

// channelCount 1: both channels computed from inputs[0], only outputs[0] written, the output
// meter over both. channelCount 0 writes nothing.
TEST(EngineChain, ChannelCountBelowTwo)
{
    Controls c;
    c.space = 100;  // the two channels' lines differ, so the right channel differs from the left
    VocalChain stereo;
    prepareWith(stereo, c);
    Block reference(4000);
    Noise noise;
    noise.fill(reference.in[0], 0.9f);
    reference.in[1] = reference.in[0];
    reference.process(stereo);

    for (uint32_t channels : { 1u, 0u }) {
        VocalChain chain;
        prepareWith(chain, c);
        Block block(4000, 7.0f);
        block.in[0] = reference.in[0];
        block.in[1].assign(block.frames(), kNaN);  // never read
        block.process(chain, channels);
        if (channels == 1)
            EXPECT_TRUE(sameBits(block.out[0], reference.out[0]));
        else
            EXPECT_EQ(block.out[0], std::vector<float>(block.frames(), 7.0f));
        EXPECT_EQ(block.out[1], std::vector<float>(block.frames(), 7.0f)) << channels;
        EXPECT_EQ(chain.inputPeak, stereo.inputPeak);
        EXPECT_EQ(chain.outputPeak, stereo.outputPeak) << channels;
        EXPECT_EQ(chain.compReductionMax, stereo.compReductionMax);
        EXPECT_EQ(chain.deessReductionMax, stereo.deessReductionMax);
    }
}

TEST(EngineChain, InPlaceBuffersGiveTheSameResult)
{
    Controls c;
    c.space = 60;
    VocalChain separate, inPlace;
    prepareWith(separate, c);
    prepareWith(inPlace, c);
    Block block(3000);
    block.fillNoise(1.5f);
    Block shared = block;
    shared.inPlace = true;
    block.process(separate);
    shared.process(inPlace);
    EXPECT_TRUE(sameBits(shared.in[0], block.out[0]) && sameBits(shared.in[1], block.out[1]));
}

// A single 1 into freshly cleared lines at space 100: line k returns 0.25 after its N_k frames,
// 0.085 at the stage's output; line 0's first echo follows N_0 frames later, damped and fed back.
TEST(EngineAmbience, ImpulseReturns)
{
    for (int c = 0; c < 2; ++c) {
        VocalChain chain;
        const float level = (100 * 0.01f) * 0.34f;
        const size_t n0 = chain.lines[c][0].buffer.size();
        std::vector<float> out;
        for (size_t i = 0; i < 2 * n0 + 1; ++i)
            out.push_back(chain.ambience(c, i == 0 ? 1.0f : 0.0f, level));

        EXPECT_EQ(out[0], 1.0f);
        for (int k = 0; k < 3; ++k)  // line 3 is longer than 2 x N_0, where line 0's echo runs
            EXPECT_FLOAT_EQ(out[chain.lines[c][k].buffer.size()], 0.085f) << "channel " << c << " line " << k;
        for (size_t i = 1; i < n0; ++i)
            ASSERT_EQ(out[i], 0.0f) << "channel " << c << " frame " << i;
        EXPECT_FLOAT_EQ(out[2 * n0], 0.25f * chain.dampCoeff * 0.5f * 0.34f) << "channel " << c;
    }
}

// The full state of the record, member by member, bit for bit.
void expectSameState(const VocalChain& a, const VocalChain& b)
{
#define EXPECT_SAME_BITS(member) EXPECT_EQ(0, std::memcmp(&a.member, &b.member, sizeof a.member)) << #member
    EXPECT_SAME_BITS(sampleRate);
    EXPECT_SAME_BITS(smoothCoeff);
    EXPECT_SAME_BITS(rmsCoeff);
    EXPECT_SAME_BITS(compAttackCoeff);
    EXPECT_SAME_BITS(compReleaseCoeff);
    EXPECT_SAME_BITS(deessAttackCoeff);
    EXPECT_SAME_BITS(deessReleaseCoeff);
    EXPECT_SAME_BITS(splitCoeff);
    EXPECT_SAME_BITS(dampCoeff);
    EXPECT_SAME_BITS(targets);
    EXPECT_SAME_BITS(smoothed);
    EXPECT_SAME_BITS(highPass);
    EXPECT_SAME_BITS(bodyPeak);
    EXPECT_SAME_BITS(mudCut);
    EXPECT_SAME_BITS(presencePeak);
    EXPECT_SAME_BITS(splitLow);
    EXPECT_SAME_BITS(compMeanSquare);
    EXPECT_SAME_BITS(deessHighEnv);
    EXPECT_SAME_BITS(deessFullEnv);
    EXPECT_SAME_BITS(compReductionDb);
    EXPECT_SAME_BITS(deessReductionDb);
    EXPECT_SAME_BITS(sampleCounter);
    EXPECT_SAME_BITS(inputPeak);
    EXPECT_SAME_BITS(outputPeak);
    EXPECT_SAME_BITS(compReductionMax);
    EXPECT_SAME_BITS(deessReductionMax);
    EXPECT_SAME_BITS(lastFront);
    EXPECT_SAME_BITS(lastBody);
    EXPECT_SAME_BITS(lastClarity);
    EXPECT_SAME_BITS(linesReady);
#undef EXPECT_SAME_BITS
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k) {
            const DelayLine& x = a.lines[c][k];
            const DelayLine& y = b.lines[c][k];
            EXPECT_TRUE(sameBits(x.buffer, y.buffer)) << "line " << c << k;
            EXPECT_EQ(x.index, y.index) << "line " << c << k;
            EXPECT_EQ(0, std::memcmp(&x.dampState, &y.dampState, sizeof x.dampState)) << "line " << c << k;
        }
}

TEST(EnginePreparation, AfterProcessingRestoresAFreshEngine)
{
    Controls c;
    c.space = 80;
    c.front = 90;
    for (double rate : { 48000.0, 44100.0 }) {
        VocalChain used;
        Block block(5000);
        block.fillNoise(3);
        block.process(used);  // with the default controls, then gliding towards c
        std::memcpy(used.targets, &c, sizeof used.targets);
        block.process(used);
        used.prepare(rate);

        VocalChain fresh;
        prepareWith(fresh, c, rate);
        expectSameState(used, fresh);

        fresh.prepare(rate);  // twice in a row: the same as once
        expectSameState(used, fresh);
    }
}

TEST(EngineChain, ZeroFramesChangeNothing)
{
    VocalChain chain;
    chain.targets[kParameterFront] = 90;  // a glide that any frame would advance
    Block block(64);
    block.fillNoise(1);
    block.process(chain);
    const VocalChain before = chain;
    chain.process(block.inputs(), block.outputs(), 0, 2);
    expectSameState(chain, before);
}

} // namespace
