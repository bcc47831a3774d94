// Benchmark of the audio path: the engine alone and whole blocks through the processor's run, at
// 48000 Hz stereo, on a synthetic voice. Prints CPU time per stereo frame, the real-time factor
// (seconds of audio per second of CPU) and the allocations and lock calls counted inside the blocks.
//
//   nuvarek-bench                                  the full report (a minute or so)
//   nuvarek-bench --smoke                          the same with tiny durations; exits 1 when a block
//                                                  allocated or locked or the counters do not work
//   nuvarek-bench --render PATH SCENARIO FRAMES BLOCK
//                                                  renders FRAMES frames and nothing else, for
//                                                  instruction counts (scripts/bench-instructions.sh);
//                                                  PATH engine or run, SCENARIO voice, moving or
//                                                  subnormal
#include "AllocationProbe.hpp"
#include "FloatingPointMode.hpp"
#include "Parameters.hpp"
#include "ProcessorHelpers.hpp"
#include "VoiceSignal.hpp"
#include "dsp/VocalChain.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Counters: allocations through the global operator new (tests/support's AllocationProbe replaces
// it in this binary) and every pthread mutex, rwlock or spin lock acquisition while `counting` is
// set (the bench is single-threaded; the blocks run with it set).

namespace {
bool counting = false;
uint64_t lockCount = 0;
} // namespace

// Lock interposition: the executable's definitions take the place of the C library's for every
// caller that goes through the dynamic linker (our code, libstdc++'s std::mutex, DPF).
#define NUVAREK_COUNTED_LOCK(name, type)                                                    \
    extern "C" int name(type* m)                                                            \
    {                                                                                       \
        static const auto real = reinterpret_cast<int (*)(type*)>(dlsym(RTLD_NEXT, #name)); \
        if (counting)                                                                       \
            ++lockCount;                                                                    \
        return real(m);                                                                     \
    }
NUVAREK_COUNTED_LOCK(pthread_mutex_lock, pthread_mutex_t)
NUVAREK_COUNTED_LOCK(pthread_mutex_trylock, pthread_mutex_t)
NUVAREK_COUNTED_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
NUVAREK_COUNTED_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
NUVAREK_COUNTED_LOCK(pthread_spin_lock, pthread_spinlock_t)

static_assert(std::atomic<float>::is_always_lock_free, "the parameter store must not hide a lock");

// ---------------------------------------------------------------------------------------------

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kMaxBlock = 4096;

// What a block goes through: the engine alone (driven as run drives it) or the processor.
class Path
{
public:
    virtual ~Path() = default;
    virtual void setControls(const float (&values)[10]) = 0;
    virtual void block(const float* left, const float* right, float* outLeft, float* outRight, uint32_t frames) = 0;
};

class EnginePath : public Path
{
public:
    // flush: the block runs with subnormals flushed, as run does; otherwise in the thread's mode.
    explicit EnginePath(bool flush) : flush(flush), chain(std::make_unique<VocalChain>()) { chain->prepare(kRate); }

    void setControls(const float (&values)[10]) override { std::copy(values, values + 10, chain->targets); }

    void block(const float* left, const float* right, float* outLeft, float* outRight, uint32_t frames) override
    {
        if (flush) {
            const ScopedFlushDenormals flushDenormals;
            process(left, right, outLeft, outRight, frames);
        } else {
            process(left, right, outLeft, outRight, frames);
        }
    }

private:
    void process(const float* left, const float* right, float* outLeft, float* outRight, uint32_t frames)
    {
        const float* inputs[2] = { left, right };
        float* outputs[2] = { outLeft, outRight };
        chain->inputPeak = chain->outputPeak = chain->compReductionMax = chain->deessReductionMax = 0.0f;
        chain->process(inputs, outputs, frames, 2);
    }

    bool flush;
    std::unique_ptr<VocalChain> chain;
};

class RunPath : public Path
{
public:
    RunPath() : instance(kRate, kMaxBlock) { instance->activate(); }
    void setControls(const float (&values)[10]) override
    {
        for (uint32_t k = 0; k < 10; ++k)
            instance->setParameterValue(k, values[k]);
    }
    void block(const float* left, const float* right, float* outLeft, float* outRight, uint32_t frames) override
    {
        const float* inputs[2] = { left, right };
        float* outputs[2] = { outLeft, outRight };
        instance->run(inputs, outputs, frames);
    }

private:
    DISTRHO::Instance instance;
};

std::unique_ptr<Path> makePath(const std::string& name)
{
    if (name == "engine")
        return std::make_unique<EnginePath>(false);
    if (name == "engine-ftz")
        return std::make_unique<EnginePath>(true);
    if (name == "run")
        return std::make_unique<RunPath>();
    return nullptr;
}

// The controls of block b when every control moves every block: each on its own slow sine
// through its whole range, so the tone filters are redesigned and every glide keeps going.
void movingControls(uint64_t b, float (&controls)[10])
{
    for (uint32_t k = 0; k < 10; ++k) {
        const ParameterSpec& spec = kParameterSpecs[k];
        const double phase = static_cast<double>(b) * 0.05 * (k + 1) / 3.0 + k;
        controls[k] = static_cast<float>(spec.min + (spec.max - spec.min) * (0.5 + 0.5 * std::sin(phase)));
    }
}

// The frames of `seconds`, cut to a multiple of kMaxBlock: inputs made of these have no block of 32,
// 512 or 4096 frames that straddles their end.
size_t wholeBlocks(double seconds) { return static_cast<size_t>(seconds * kRate) / kMaxBlock * kMaxBlock; }

voice::StereoBuffer voiceInput(double seconds, double silenceSeconds = 0.0)
{
    voice::StereoBuffer in = voice::voiceSignal(kRate, std::max<size_t>(wholeBlocks(seconds), kMaxBlock));
    in.left.resize(in.frames() + wholeBlocks(silenceSeconds), 0.0f);
    in.right.resize(in.left.size(), 0.0f);
    return in;
}

// Subnormal input of both signs on both channels: every sample's magnitude lies below the smallest
// normal float (1.18e-38), its mantissa drawn from a fixed sequence, so no sample is zero.
voice::StereoBuffer subnormalInput(double seconds)
{
    const size_t frames = std::max<size_t>(wholeBlocks(seconds), kMaxBlock);
    voice::StereoBuffer in;
    uint32_t state = 0x2545F491u;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const uint32_t bits = (state & 0x807FFFFFu) | 1u;  // sign and mantissa, exponent field 0
        float x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    };
    for (size_t i = 0; i < frames; ++i) {
        in.left.push_back(next());
        in.right.push_back(next());
    }
    return in;
}

struct Output {
    float left[kMaxBlock];
    float right[kMaxBlock];
    double checksum = 0.0;  // keeps the work observable
};

} // namespace

// Renders frames of the input from frame start on, in blocks, looping over the input. With moving,
// every block sets new controls first. This function alone is what the instruction counts measure.
extern "C" __attribute__((noinline)) void benchRenderBlocks(Path* path, const voice::StereoBuffer* in, size_t start,
                                                            size_t frames, uint32_t block, bool moving, Output* out)
{
    size_t position = start;
    for (size_t done = 0; done < frames; done += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - done));
        if (position + n > in->frames())
            position = 0;
        if (moving) {
            float controls[10];
            movingControls(position / block, controls);
            path->setControls(controls);
        }
        path->block(&in->left[position], &in->right[position], out->left, out->right, n);
        position += n;
    }
    out->checksum += out->left[0] + out->right[block > 1 ? block - 1 : 0];
}

namespace {

double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figure {
    double nsPerFrame = 0.0;
    uint64_t allocations = 0;
    uint64_t locks = 0;
};

// CPU time of one render, with allocations and locks counted across it.
Figure measure(Path& path, const voice::StereoBuffer& in, size_t start, size_t frames, uint32_t block, bool moving,
               Output& out)
{
    lockCount = 0;
    AllocationProbe probe;
    counting = true;
    const double t0 = threadSeconds();
    benchRenderBlocks(&path, &in, start, frames, block, moving, &out);
    const double t1 = threadSeconds();
    counting = false;
    return { (t1 - t0) * 1e9 / static_cast<double>(frames), probe.allocations(), lockCount };
}

struct Report {
    bool clean = true;  // no block allocated or locked

    void print(const char* path, const char* scenario, uint32_t block, const Figure& f)
    {
        std::printf("%-11s %-28s %6u %10.1f %11.0f %7llu %6llu\n", path, scenario, block, f.nsPerFrame,
                    1e9 / (f.nsPerFrame * kRate), static_cast<unsigned long long>(f.allocations),
                    static_cast<unsigned long long>(f.locks));
        clean = clean && f.allocations == 0 && f.locks == 0;
    }
};

// The best of a few repetitions, each from a fresh path: the same work every time.
Figure best(const char* pathName, const voice::StereoBuffer& in, size_t frames, uint32_t block, bool moving,
            int repetitions, Output& out)
{
    Figure result;
    for (int r = 0; r < repetitions; ++r) {
        auto path = makePath(pathName);
        const Figure f = measure(*path, in, 0, frames, block, moving, out);
        if (r == 0 || f.nsPerFrame < result.nsPerFrame)
            result.nsPerFrame = f.nsPerFrame;
        result.allocations += f.allocations;
        result.locks += f.locks;
    }
    return result;
}

// The counters must see what they claim to count.
bool countersWork()
{
    std::mutex m;
    lockCount = 0;
    AllocationProbe probe;
    counting = true;
    auto* p = new int(1);
    m.lock();
    m.unlock();
    counting = false;
    delete p;
    return probe.allocations() == 1 && lockCount == 1;
}

int report(bool smoke)
{
    if (!countersWork()) {
        std::printf("bench: the allocation or lock counter does not count\n");
        return 1;
    }
    const double voiceSeconds = smoke ? 0.3 : 10.0;
    const double signalSeconds = smoke ? 0.2 : 5.0;
    const double silenceSeconds = smoke ? 0.3 : 30.0;
    const int repetitions = smoke ? 1 : 5;

    Output out;
    Report rep;
    std::printf("48000 Hz stereo, synthetic voice; CPU time of the blocks, best of %d\n", repetitions);
    std::printf("%-11s %-28s %6s %10s %11s %7s %6s\n", "path", "scenario", "block", "ns/frame", "x realtime",
                "allocs", "locks");

    const voice::StereoBuffer voiceIn = voiceInput(voiceSeconds);
    for (const char* path : { "engine", "run" })
        for (uint32_t block : { 32u, 512u, 4096u })
            rep.print(path, "voice, defaults", block, best(path, voiceIn, voiceIn.frames(), block, false, repetitions, out));
    for (const char* path : { "engine", "run" })
        rep.print(path, "voice, every control moving", 512, best(path, voiceIn, voiceIn.frames(), 512, true, repetitions, out));
    // What a host's denormal test feeds the plug-in: nothing but subnormal numbers.
    const voice::StereoBuffer subnormalIn = subnormalInput(voiceSeconds);
    for (uint32_t block : { 32u, 512u, 4096u })
        rep.print("run", "subnormal input", block, best("run", subnormalIn, subnormalIn.frames(), block, false, repetitions, out));

    // Signal, then silence in which filters, envelopes and lines decay towards subnormal numbers.
    const voice::StereoBuffer decayIn = voiceInput(signalSeconds, silenceSeconds);
    const size_t signalFrames = decayIn.frames() - wholeBlocks(silenceSeconds);
    for (const char* path : { "engine", "engine-ftz", "run" }) {
        Figure signal, silence;
        for (int r = 0; r < (smoke ? 1 : 3); ++r) {
            auto p = makePath(path);
            const Figure a = measure(*p, decayIn, 0, signalFrames, 512, false, out);
            const Figure b = measure(*p, decayIn, signalFrames, decayIn.frames() - signalFrames, 512, false, out);
            if (r == 0 || a.nsPerFrame < signal.nsPerFrame) signal.nsPerFrame = a.nsPerFrame;
            if (r == 0 || b.nsPerFrame < silence.nsPerFrame) silence.nsPerFrame = b.nsPerFrame;
            signal.allocations += a.allocations;
            signal.locks += a.locks;
            silence.allocations += b.allocations;
            silence.locks += b.locks;
        }
        rep.print(path, "signal before silence", 512, signal);
        rep.print(path, "silence after signal", 512, silence);
    }
    std::printf("engine: the engine alone in the thread's floating-point mode (subnormals kept); engine-ftz: the\n"
                "same with subnormals flushed as run does; run: whole blocks through the processor.\n"
                "(checksum %g)\n", out.checksum);
    if (!rep.clean) {
        std::printf("bench: a block allocated or took a lock\n");
        return 1;
    }
    return 0;
}

int render(const std::string& pathName, const std::string& scenario, size_t frames, uint32_t block)
{
    auto path = makePath(pathName);
    if (!path || (scenario != "voice" && scenario != "moving" && scenario != "subnormal") || block == 0
        || block > kMaxBlock) {
        std::fprintf(stderr, "bench: --render engine|engine-ftz|run voice|moving|subnormal FRAMES BLOCK (BLOCK 1 to %u)\n",
                     kMaxBlock);
        return 2;
    }
    const voice::StereoBuffer in = scenario == "subnormal" ? subnormalInput(10.0) : voiceInput(10.0);
    Output out;
    benchRenderBlocks(path.get(), &in, 0, frames, block, scenario == "moving", &out);
    std::printf("rendered %zu frames (checksum %g)\n", frames, out.checksum);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--render") == 0)
        return render(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)));
    if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "--smoke") == 0))
        return report(argc == 2);
    std::fprintf(stderr, "usage: nuvarek-bench [--smoke | --render PATH SCENARIO FRAMES BLOCK]\n");
    return 2;
}
