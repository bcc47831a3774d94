// The compressor and the de-esser, one frame at a time from a chosen state.
#include "EngineHelpers.hpp"
#include "dsp/Dynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The static curve: one frame from no reduction, with the detector already settled at the level,
// moves the reduction by exactly r x compAttackCoeff (or leaves it at 0).
TEST(EngineCompressor, StaticCurve)
{
    struct Case { float control, levelDb, reduction; };
    const Case cases[] = {
        { 100, -6, 15 },         // o = 20, slope 0.75
        { 100, 10, 24 },         // o = 36 gives 27, limited to 24
        { 100, -26, 0.5625f },   // at the threshold: 0.75 x 9 / 12
        { 100, -23, 2.25f },     // upper knee end, quadratic branch: 3 x slope
        { 100, -29, 0 },         // lower knee end
        { 40, -20, 0.147273f },  // T = -18.8, R = 2.2, o = -1.2 inside the knee
        { 0, 10, 0 },            // ratio 1: no reduction at any level
        { 100, -200, 0 },        // silence: the level sits at the floor
    };
    for (const Case& tc : cases) {
        VocalChain chain;
        chain.smoothed[kParameterControl] = tc.control;
        const float t = std::pow(10.0f, tc.levelDb / 20.0f);
        chain.compMeanSquare = t * t;
        chain.compReductionDb = 0;

        const float g = chain.compressorGain(t, t);

        EXPECT_EQ(chain.compMeanSquare, t * t) << tc.levelDb;
        EXPECT_NEAR(chain.compReductionDb / chain.compAttackCoeff, tc.reduction, 2e-4f)
            << "control " << tc.control << " level " << tc.levelDb;
        const float makeUpDb = tc.control * 0.03f;
        EXPECT_NEAR(20 * std::log10(g), makeUpDb - chain.compReductionDb, 1e-4f) << tc.levelDb;
    }
}

TEST(EngineCompressor, SettledReductionAndRelease)
{
    VocalChain chain;
    // control 100 % at -6 dB, reduction settled at 15 dB: the gain is 3 - 15 = -12 dB.
    chain.smoothed[kParameterControl] = 100;
    const float t = std::pow(10.0f, -0.3f);
    chain.compMeanSquare = t * t;
    chain.compReductionDb = 15;
    const float settled = chain.compressorGain(t, t);
    EXPECT_NEAR(chain.compReductionDb, 15.0f, 1e-5f);
    EXPECT_NEAR(20 * std::log10(settled), -12.0f, 1e-4f);

    // control 0: the reduction falls back with the release coefficient, the gain towards 1.
    chain.smoothed[kParameterControl] = 0;
    const float before = chain.compReductionDb;
    const float g = chain.compressorGain(t, t);
    EXPECT_EQ(chain.compReductionDb, (0 - before) * chain.compReleaseCoeff + before);
    EXPECT_EQ(g, powf(10.0f, -chain.compReductionDb * 0.05f));
    for (int i = 0; i < 48000; ++i)
        chain.compressorGain(t, t);
    EXPECT_NEAR(chain.compressorGain(t, t), 1.0f, 1e-3f);
}

// The de-esser's target from settled envelopes: one frame of silence barely moves them
// (release 65 ms), and the reduction then rises from 0 by exactly target x deessAttackCoeff.
TEST(EngineDeesser, TargetFromEnvelopes)
{
    struct Case { float highEnv, fullEnv, deess, target; };
    const Case cases[] = {
        { 0.1f, 0.1f, 100, 10 },       // share limited to 1, depth 11.2 limited to 10
        { 0.1f, 0.1f, 40, 4 },
        { 0.03f, 0.1f, 100, 1.204f },  // share 0.3104, depth 3.880 dB
        { 0.03f, 0.1f, 40, 0.482f },
        { 0.01f, 0.1f, 100, 0 },       // high band below 16 % of the full band
        { 0.01f, 0.01f, 100, 0 },      // high band below -36 dB
        { 0.1f, 0.1f, 0, 0 },          // deess 0
    };
    for (const Case& tc : cases) {
        VocalChain chain;
        chain.smoothed[kParameterDeess] = tc.deess;
        chain.deessHighEnv = tc.highEnv;
        chain.deessFullEnv = tc.fullEnv;
        float x0 = 0, x1 = 0;
        chain.deesser(x0, x1);
        EXPECT_NEAR(chain.deessReductionDb / chain.deessAttackCoeff, tc.target, 2e-3f)
            << tc.highEnv << " / " << tc.fullEnv << " at " << tc.deess;
    }
}

TEST(EngineDeesser, PassesUnchangedWithoutReduction)
{
    Noise noise;
    // deess 0 with the reduction fallen back, and a loud signal with nothing above the split.
    for (bool nothingAbove : { false, true }) {
        VocalChain chain;
        chain.smoothed[kParameterDeess] = nothingAbove ? 100.0f : 0.0f;
        for (int i = 0; i < 1000; ++i) {
            float x[2] = { nothingAbove ? 0.8f : noise.next(1), nothingAbove ? -0.8f : noise.next(1) };
            if (nothingAbove) {
                chain.splitLow[0] = x[0];
                chain.splitLow[1] = x[1];
            }
            const float c0 = x[0], c1 = x[1];
            chain.deesser(x[0], x[1]);
            ASSERT_EQ(x[0], c0) << i;
            ASSERT_EQ(x[1], c1) << i;
            ASSERT_EQ(chain.deessReductionDb, 0.0f) << i;
        }
    }
}

} // namespace
