// The processor under a host's threads at once: two host threads write parameters and load
// programs, a third reads every parameter, while the audio thread runs blocks and the host's main
// thread stops processing now and then to change the sample rate and reactivate. The atomic
// parameter store is the only data these threads share; built with ThreadSanitizer this test
// shows that no other access races.
#include "DistrhoPluginInternal.hpp"
#include "Parameters.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

START_NAMESPACE_DISTRHO

namespace {

constexpr uint32_t kFrames = 128;
constexpr int kBlocks = 3000;
constexpr int kBlocksBetweenRateChanges = 150;

// xorshift32: a cheap, reproducible stream of numbers per thread.
struct Random {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float value()  // mostly within -200 to 200, sometimes not finite
    {
        const uint32_t r = next();
        switch (r % 16) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        default: return static_cast<float>(r >> 8) / 41943.04f - 200.0f;
        }
    }
};

bool withinSpec(uint32_t index, float v)
{
    return std::isfinite(v) && v >= kParameterSpecs[index].min && v <= kParameterSpecs[index].max;
}

// The host side of one processor instance: the audio thread, and a hand-over by which the main
// thread pauses it between two blocks, as a host stops processing before a set-up change.
class Host
{
public:
    Host() : exporter(nullptr, nullptr, nullptr, nullptr) {}

    PluginExporter exporter;
    std::atomic<bool> audioDone { false };
    std::atomic<int> blocksRun { 0 };
    std::atomic<int> badOutputs { 0 };
    std::atomic<int> badMeters { 0 };

    void audioThread()
    {
        std::vector<float> left(kFrames), right(kFrames);
        const float* inputs[2] = { left.data(), right.data() };
        float* outputs[2] = { left.data(), right.data() };  // in place, as many hosts do
        float phase = 0.0f;
        for (int block = 0; block < kBlocks; ++block) {
            for (uint32_t i = 0; i < kFrames; ++i, phase += 0.07f) {
                left[i] = 1.5f * std::sin(phase);
                right[i] = 1.5f * std::sin(phase * 1.3f);
            }
            exporter.run(inputs, outputs, kFrames);
            for (uint32_t i = 0; i < kFrames; ++i)
                if (!(std::fabs(left[i]) <= 16.0f && std::fabs(right[i]) <= 16.0f))
                    badOutputs.fetch_add(1);
            // After a block DPF reads the meters back to report them.
            for (uint32_t p = kInputParameterCount; p < kParameterCount; ++p)
                if (!withinSpec(p, exporter.getParameterValue(p)))
                    badMeters.fetch_add(1);
            blocksRun.store(block + 1);
            waitWhilePaused();
        }
        audioDone.store(true);
    }

    // Main thread: waits until the audio thread stands between two blocks, and keeps it there.
    void pauseAudio()
    {
        state.store(kPauseRequested);
        while (state.load() != kPaused && !audioDone.load())
            std::this_thread::yield();
    }

    void resumeAudio() { state.store(kRunning); }

private:
    enum { kRunning, kPauseRequested, kPaused };
    std::atomic<int> state { kRunning };

    void waitWhilePaused()
    {
        int expected = kPauseRequested;
        if (!state.compare_exchange_strong(expected, kPaused))
            return;
        while (state.load() == kPaused)
            std::this_thread::yield();
    }
};

TEST(ConcurrentHost, ParameterTrafficDuringProcessingAndRateChanges)
{
    d_nextBufferSize = kFrames;
    d_nextSampleRate = 48000.0;
    Host host;

    std::atomic<int> badReads { 0 };
    std::atomic<long> writes { 0 };
    std::atomic<long> reads { 0 };

    const auto writer = [&](uint32_t seed) {
        Random random { seed };
        while (!host.audioDone.load()) {
            const uint32_t r = random.next();
            if (r % 8 == 0)
                host.exporter.loadProgram(r / 8 % kProgramCount);
            else  // the four meters included, which refuse outside writes
                host.exporter.setParameterValue(r / 8 % kParameterCount, random.value());
            writes.fetch_add(1);
        }
    };
    const auto reader = [&]() {
        while (!host.audioDone.load()) {
            for (uint32_t p = 0; p < kParameterCount; ++p)
                if (!withinSpec(p, host.exporter.getParameterValue(p)))
                    badReads.fetch_add(1);
            reads.fetch_add(1);
        }
    };

    std::thread audio(&Host::audioThread, &host);
    std::thread writerA(writer, 0x12345678u);
    std::thread writerB(writer, 0x9e3779b9u);
    std::thread readerThread(reader);

    // Main thread: rate changes and reactivations between blocks, while parameters keep moving.
    const double rates[] = { 44100.0, 96000.0, 8000.0, 384000.0, 22050.0, 48000.0 };
    int changes = 0;
    for (int next = kBlocksBetweenRateChanges; !host.audioDone.load(); next += kBlocksBetweenRateChanges) {
        while (host.blocksRun.load() < next && !host.audioDone.load())
            std::this_thread::yield();
        host.pauseAudio();
        if (!host.audioDone.load()) {
            host.exporter.setSampleRate(rates[changes % 6], true);
            host.exporter.deactivateIfNeeded();
            host.exporter.activate();
            ++changes;
        }
        host.resumeAudio();
    }

    audio.join();
    writerA.join();
    writerB.join();
    readerThread.join();

    EXPECT_EQ(host.blocksRun.load(), kBlocks);
    EXPECT_GT(changes, 0);
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(host.badOutputs.load(), 0) << "output samples not finite or beyond +-16";
    EXPECT_EQ(host.badMeters.load(), 0) << "meters outside their ranges";
    EXPECT_EQ(badReads.load(), 0) << "parameter values outside their ranges";
}

} // namespace

END_NAMESPACE_DISTRHO
