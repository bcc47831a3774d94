// The engine against the numbers its design fixes: line lengths, coefficients, tone filters.
#include "dsp/VocalChain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Constructs a chain and then prepares it at the given rate, so every check below sees the state
// that prepare leaves for that rate rather than the state the constructor leaves.
std::unique_ptr<VocalChain> preparedFor(double rate)
{
    auto chain = std::make_unique<VocalChain>();
    chain->prepare(rate);
    return chain;
}

TEST(EnginePreparation, LineLengthsPerRate)
{
    struct Case { double rate; size_t lengths[8]; };
    const Case cases[] = {
        { 8000,   { 313, 422, 532, 641, 347, 456, 566, 676 } },
        { 44100,  { 1720, 2325, 2929, 3533, 1910, 2514, 3118, 3723 } },
        { 48000,  { 1873, 2530, 3188, 3845, 2079, 2736, 3394, 4052 } },
        { 96000,  { 3745, 5060, 6375, 7690, 4157, 5472, 6788, 8103 } },
        { 192000, { 7489, 10119, 12749, 15380, 8314, 10944, 13575, 16205 } },
        { 384000, { 14977, 20237, 25498, 30759, 16628, 21888, 27149, 32410 } },
    };
    for (const Case& tc : cases) {
        auto chain = preparedFor(tc.rate);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(chain->lines[c][k].buffer.size(), tc.lengths[c * 4 + k])
                    << "rate " << tc.rate << " channel " << c << " line " << k;
    }
}

TEST(EnginePreparation, StoredCoefficientsPerRate)
{
    struct Case { double rate; float smooth, rms, release, dAttack, dRelease, split, damp; };
    const Case cases[] = {
        { 8000,   0.00623051f, 0.0155036f,   0.00113572f,  0.188064f,   0.00192123f,  0.848164f,  0.848164f },
        { 44100,  0.00113314f, 0.00283045f,  0.000206122f, 0.0370877f,  0.000348797f, 0.495347f,  0.473309f },
        { 48000,  0.00104112f, 0.00260078f,  0.000189376f, 0.0341263f,  0.000320461f, 0.466512f,  0.445145f },
        { 384000, 0.0001302f,  0.000325468f, 2.3674e-05f,  0.00433087f, 4.00633e-05f, 0.0755347f, 0.0709856f },
    };
    for (const Case& tc : cases) {
        auto chain = preparedFor(tc.rate);
        // A relative tolerance: at 48000 the smoothing coefficient 0.00104112 may be off by about
        // 6.2e-9 either way.
        const auto near6 = [](float got, float want) { return std::fabs(got - want) <= std::fabs(want) * 6e-6f; };
        EXPECT_PRED2(near6, chain->smoothCoeff, tc.smooth) << tc.rate;
        EXPECT_PRED2(near6, chain->rmsCoeff, tc.rms) << tc.rate;
        // Has no table column because the compressor's attack must equal the RMS coefficient
        // exactly, bit for bit.
        EXPECT_EQ(chain->compAttackCoeff, chain->rmsCoeff) << tc.rate;
        EXPECT_PRED2(near6, chain->compReleaseCoeff, tc.release) << tc.rate;
        EXPECT_PRED2(near6, chain->deessAttackCoeff, tc.dAttack) << tc.rate;
        EXPECT_PRED2(near6, chain->deessReleaseCoeff, tc.dRelease) << tc.rate;
        EXPECT_PRED2(near6, chain->splitCoeff, tc.split) << tc.rate;
        EXPECT_PRED2(near6, chain->dampCoeff, tc.damp) << tc.rate;
    }
}

TEST(EnginePreparation, RatesOutsideTheRangeBecome48000)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : { 7999.9, 384000.1, 0.0, -44100.0, nan, inf, -inf }) {
        auto chain = preparedFor(rate);
        EXPECT_EQ(chain->sampleRate, 48000.0) << rate;
        EXPECT_EQ(chain->lines[1][3].buffer.size(), 4052u) << rate;
    }
    // Both limits are accepted as they are, so the accepted range includes 8000 and 384000.
    EXPECT_EQ(preparedFor(8000.0)->sampleRate, 8000.0);
    EXPECT_EQ(preparedFor(384000.0)->sampleRate, 384000.0);
}

TEST(EngineToneFilters, DefaultsAt48000)
{
    VocalChain chain;
    // Without any prepareWith call, the cached tone values equal the defaults of the helper's
    // Controls: front 55, body and clarity 35.
    EXPECT_EQ(chain.lastFront, 55.0f);
    EXPECT_EQ(chain.lastBody, 35.0f);
    EXPECT_EQ(chain.lastClarity, 35.0f);
    struct Row { const Biquad* bq; double b0, b1, b2, a1, a2; };
    const Row rows[] = {
        { &chain.highPass[0],     0.9930269, -1.986054, 0.9930269, -1.986005, 0.9861024 },
        { &chain.bodyPeak[0],     1.001029,  -1.969522, 0.9690400, -1.969522, 0.9700688 },
        { &chain.mudCut[0],       0.9954785, -1.936083, 0.9427565, -1.936083, 0.9382351 },
        { &chain.presencePeak[0], 1.020160,  -1.429727, 0.5448708, -1.429727, 0.5650311 },
    };
    for (const Row& r : rows) {
        // A relative tolerance of 1e-6 on the double coefficients listed in the table.
        const auto near7 = [](double got, double want) { return std::fabs(got - want) <= std::fabs(want) * 1e-6; };
        EXPECT_PRED2(near7, r.bq->b0, r.b0);
        EXPECT_PRED2(near7, r.bq->b1, r.b1);
        EXPECT_PRED2(near7, r.bq->b2, r.b2);
        EXPECT_PRED2(near7, r.bq->a1, r.a1);
        EXPECT_PRED2(near7, r.bq->a2, r.a2);
        // The element after each left-channel filter is taken as its right-channel twin, which
        // must match exactly; only b0 and a2 are compared.
        const Biquad& right = *(r.bq + 1);
        EXPECT_EQ(right.b0, r.bq->b0);
        EXPECT_EQ(right.a2, r.bq->a2);
    }
}

} // namespace
