// What the engine allocates: only preparation sizes the delay lines, reusing storage that is
// large enough; processing allocates nothing; a preparation whose lines cannot be allocated leaves
// the engine passing the sanitised input through until a preparation succeeds.
#include "AllocationProbe.hpp"
#include "EngineHelpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(EngineAllocation, PreparationReusesStorage)
{
    VocalChain chain;  // 48000 Hz
    AllocationProbe probe;

    chain.prepare(96000);  // every line grows: one allocation each, of exactly its length
    EXPECT_EQ(probe.allocations(), 8u);
    for (auto& channel : chain.lines)
        for (DelayLine& line : channel)
            EXPECT_EQ(line.buffer.capacity(), line.buffer.size());

    chain.prepare(48000);
    chain.prepare(96000);
    chain.prepare(96000);
    EXPECT_EQ(probe.allocations(), 8u);
    EXPECT_EQ(chain.lines[1][3].buffer.size(), 8103u);
}

TEST(EngineAllocation, ProcessingAllocatesNothing)
{
    VocalChain chain;
    Controls c;
    c.space = 100;
    c.input = 18;
    Block block(4096);
    block.fillNoise(2);
    block.in[0][10] = kNaN;

    AllocationProbe probe;
    block.process(chain);
    std::memcpy(chain.targets, &c, sizeof chain.targets);  // glides: the tone filters redesign
    block.process(chain);
    block.process(chain, 1);
    EXPECT_EQ(probe.allocations(), 0u);
}

// The block a pass-through engine gives: the sanitised input, metered as such, no reduction.
void expectPassThrough(VocalChain& chain)
{
    Block block(512);
    block.fillNoise(1);
    block.in[0][1] = kNaN;
    block.in[1][2] = -std::numeric_limits<float>::infinity();
    block.in[1][3] = 20;
    block.process(chain);
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < block.frames(); ++i) {
            ASSERT_EQ(block.out[c][i], sanitised(block.in[c][i])) << "channel " << c << " frame " << i;
        }
    EXPECT_EQ(chain.inputPeak, 16.0f);
    EXPECT_EQ(chain.outputPeak, 16.0f);
    EXPECT_EQ(chain.compReductionMax, 0.0f);
    EXPECT_EQ(chain.deessReductionMax, 0.0f);
}

// A later successful preparation processes exactly like a fresh engine.
void expectProcessesNormally(VocalChain& chain, double rate)
{
    chain.prepare(rate);
    ASSERT_TRUE(chain.linesReady);
    VocalChain fresh;
    fresh.prepare(rate);
    Block a(6000), b(6000);
    a.fillNoise(1);
    b.in[0] = a.in[0];
    b.in[1] = a.in[1];
    a.process(chain);
    b.process(fresh);
    EXPECT_TRUE(a.sameOutputs(b));
}

TEST(EngineAllocation, FailedPreparationPassesInputThrough)
{
    // The first line already fails, or the fifth after four succeeded (a partial preparation).
    for (size_t passing : { 0u, 4u }) {
        VocalChain chain;
        {
            AllocationProbe probe;
            probe.failFrom(kDelayLineBytes, passing);
            EXPECT_NO_THROW(chain.prepare(96000)) << passing;
        }
        EXPECT_FALSE(chain.linesReady);
        EXPECT_EQ(chain.sampleRate, 96000.0);
        for (auto& channel : chain.lines)
            for (DelayLine& line : channel)
                EXPECT_EQ(line.buffer.capacity(), 0u) << "no line keeps storage its index could outrun";

        expectPassThrough(chain);
        expectPassThrough(chain);
        expectProcessesNormally(chain, 96000);
    }
}

TEST(EngineAllocation, FailedConstructionPassesInputThrough)
{
    std::unique_ptr<VocalChain> chain;
    {
        AllocationProbe probe;
        probe.failFrom(kDelayLineBytes);
        EXPECT_NO_THROW(chain = std::make_unique<VocalChain>());
    }
    ASSERT_TRUE(chain);
    EXPECT_FALSE(chain->linesReady);
    expectPassThrough(*chain);
    expectProcessesNormally(*chain, 48000);
}

} // namespace
