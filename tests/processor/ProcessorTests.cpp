// NuvarekPlugin through DPF's PluginExporter: declarations, parameter writes, programs, meters,
// channel count, in-place buffers, the floating-point mode, gliding targets and allocation.
#include "AllocationProbe.hpp"
#include "ProcessorHelpers.hpp"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

USE_NAMESPACE_DISTRHO

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each declaration is compared with the row of the same index, so the rows must stay in parameter
// order: ten controls, then the four meters.
TEST(ProcessorDeclarations, Parameters)
{
    struct Row { const char *name, *symbol, *unit; float min, max, def; uint32_t hints; };
    // Short aliases for the hint sets; only the bypass row adds the boolean hint to automatable.
    const uint32_t automatable = kParameterIsAutomatable, output = kParameterIsOutput;
    const Row rows[] = {
        { "Entrada", "input", "dB", -18, 18, 0, automatable },
        { "Ostrala", "front", "%", 0, 100, 55, automatable },
        { "Cuerpo", "body", "%", 0, 100, 35, automatable },
        { "Claridad", "clarity", "%", 0, 100, 35, automatable },
        { "Compresion", "control", "%", 0, 100, 40, automatable },
        { "Suavizar eses", "deess", "%", 0, 100, 40, automatable },
        { "Ambiente", "space", "%", 0, 100, 0, automatable },
        { "Mezcla", "mix", "%", 0, 100, 100, automatable },
        { "Salida", "output", "dB", -24, 12, 0, automatable },
        { "Bypass", "bypass", "", 0, 1, 0, kParameterIsAutomatable | kParameterIsBoolean },
        { "Entrada pico", "in_peak", "dB", -90, 12, -90, output },
        { "Salida pico", "out_peak", "dB", -90, 12, -90, output },
        { "Reduccion compresor", "comp_gr", "dB", 0, 30, 0, output },
        { "Reduccion eses", "ess_gr", "dB", 0, 12, 0, output },
    };
    Instance instance;
    // An assertion rather than an expectation, because the loop below reads rows[0..13] and would
    // read past the table if the count differed.
    ASSERT_EQ(instance->getParameterCount(), 14u);
    for (uint32_t i = 0; i < 14; ++i) {
        const Row& r = rows[i];
        EXPECT_STREQ(instance->getParameterName(i), r.name) << i;
        EXPECT_STREQ(instance->getParameterSymbol(i), r.symbol) << i;
        EXPECT_STREQ(instance->getParameterUnit(i), r.unit) << i;
        // No parameter declares a short name.
        EXPECT_STREQ(instance->getParameterShortName(i), "") << i;
        const ParameterRanges& ranges = instance->getParameterRanges(i);
        EXPECT_EQ(ranges.min, r.min) << i;
        EXPECT_EQ(ranges.max, r.max) << i;
        EXPECT_EQ(ranges.def, r.def) << i;
        // A fresh instance holds every default, so the meters start at -90, -90, 0 and 0.
        EXPECT_EQ(instance->getParameterValue(i), r.def) << i;
        EXPECT_EQ(instance->getParameterHints(i), r.hints) << i;
        // Only the bypass parameter carries the bypass designation; every other one has the null
        // designation.
        EXPECT_EQ(instance->getParameterDesignation(i),
                  i == kParameterBypass ? kParameterDesignationBypass : kParameterDesignationNull) << i;
        EXPECT_EQ(instance->getParameterGroupId(i), kPortGroupNone) << i;
    }
}

TEST(ProcessorDeclarations, PortsProgramsAndIdentity)
{
    Instance instance;
    // Two inputs and two outputs, all in the stereo group, numbered from 1 in names and symbols:
    // output index 1 gives "Audio Output 2" and "audio_out_2".
    for (bool input : { true, false })
        for (uint32_t i = 0; i < 2; ++i) {
            const AudioPort& port = instance->getAudioPort(input, i);
            EXPECT_EQ(port.groupId, kPortGroupStereo);
            EXPECT_STREQ(port.name, ((input ? "Audio Input " : "Audio Output ") + std::to_string(i + 1)).c_str());
            EXPECT_STREQ(port.symbol, ((input ? "audio_in_" : "audio_out_") + std::to_string(i + 1)).c_str());
        }
    ASSERT_EQ(instance->getPortGroupCount(), 1u);
    const PortGroupWithId& group = instance->getPortGroupByIndex(0);
    EXPECT_EQ(group.groupId, kPortGroupStereo);
    EXPECT_STREQ(group.name, "Stereo");
    EXPECT_STREQ(group.symbol, "dpf_stereo");

    const char* const programs[] = { "01 - Voz natural", "02 - Urbano al frente", "03 - Suave e intima",
                                     "04 - Cadena ya procesada", "05 - Referencia original" };
    // Five programs, whose names are checked in index order.
    ASSERT_EQ(instance->getProgramCount(), 5u);
    for (uint32_t p = 0; p < 5; ++p)
        EXPECT_STREQ(instance->getProgramName(p), programs[p]);

    EXPECT_STREQ(instance->getName(), "Nuvarek Ostrala");
    EXPECT_STREQ(instance->getLabel(), "NuvarekOstrala");
    EXPECT_STREQ(instance->getDescription(),
                 "Nuvarek Ostrala: stereo-linked vocal presence, tone, dynamics, de-essing and subtle ambience. 0.2.1 beta.");
    EXPECT_STREQ(instance->getMaker(), "Nuvarek");
    EXPECT_STREQ(instance->getHomePage(), "");
    // The licence text is only required to contain the maker's name.
    EXPECT_NE(std::strstr(instance->getLicense(), "Nuvarek"), nullptr);
    EXPECT_EQ(instance->getVersion(), d_version(0, 2, 2));
    // The unique id is packed from four characters by d_cconst.
    EXPECT_EQ(instance->getUniqueId(), d_cconst('N', 'v', 'o', '1'));
}

// A block loud enough to publish a compressor and a de-esser reduction.
void runLoudBlock(Instance& instance)
{
    // 2048 frames of noise filled with level 1.
    Block block(2048);
    block.fillNoise(1);
    block.run(instance);
}

// Each write must either store the expected value at its index and change nothing else, or change
// nothing at all, with the meters included in the comparison.
TEST(ProcessorParameters, WritesAreClampedOrIgnored)
{
    struct Case { uint32_t index; float value; bool stored; float expected; };
    // Out-of-range writes clamp to the declared range: 250 on front gives 100, -40 on input gives
    // -18, and 20 on output gives 12.
    const Case cases[] = {
        { 1, 250, true, 100 },  { 0, -40, true, -18 },  { 8, 20, true, 12 },
        { 9, 0.5f, true, 0.5f },  // bypass is clamped, never rounded
        { 4, 12.25f, true, 12.25f },
        { 0, kNaN, false, 0 },  { 0, kInf, false, 0 },  { 0, -kInf, false, 0 },
        { 12, 5, false, 0 },  { 10, 0, false, 0 },  { 13, 1, false, 0 },  // meters are never written from outside
    };
    for (const Case& tc : cases) {
        // A fresh instance per case, so no write reaches a later case.
        Instance instance;
        runLoudBlock(instance);
        std::vector<float> expected = instance.values();
        // These preconditions make the check meaningful: if a write reset the reduction meters,
        // the comparison below would fail.
        ASSERT_GT(expected[kParameterCompGr], 0.0f);
        ASSERT_GT(expected[kParameterEssGr], 0.0f);
        if (tc.stored)
            expected[tc.index] = tc.expected;
        instance->setParameterValue(tc.index, tc.value);
        EXPECT_EQ(instance.values(), expected) << "index " << tc.index << " value " << tc.value;
    }

    // Below DPF's own index checks: larger indices are ignored and read as 0.
    Instance instance;
    const std::vector<float> before = instance.values();
    // Both indices are past the 14 parameters; the calls go straight to the processor and skip the
    // exporter's checks.
    instance.directSet(14, 1);
    instance.directSet(0xFFFFFFFFu, 1);
    EXPECT_EQ(instance.values(), before);
    EXPECT_EQ(instance.directGet(14), 0.0f);
    EXPECT_EQ(instance.directGet(0xFFFFFFFFu), 0.0f);
}

TEST(ProcessorPrograms, LoadStoresTheTenControlsOnly)
{
    // Row p holds program p's ten control values in parameter order. Program 1 sets output to -1
    // dB, and program 4 zeroes everything but mix and switches bypass on.
    const float programs[5][10] = {
        { 0, 55, 35, 35, 40, 40, 0, 100, 0, 0 },
        { 0, 75, 45, 50, 65, 60, 5, 100, -1, 0 },
        { 0, 35, 50, 15, 30, 45, 15, 100, 0, 0 },
        { 0, 25, 15, 20, 0, 0, 0, 100, 0, 0 },
        { 0, 0, 0, 0, 0, 0, 0, 100, 0, 1 },
    };
    Instance instance;
    EXPECT_EQ(instance.controls(),
              std::vector<float>(programs[0], programs[0] + 10)) << "a fresh processor holds program 0";
    // The loud block raises the compressor reduction, meters()[2]. That index is 12 minus the ten
    // controls.
    runLoudBlock(instance);
    const std::vector<float> meters = instance.meters();
    ASSERT_GT(meters[2], 0.0f);

    // The loads run out of order, so each one starts from a different program, including a return
    // to 0.
    for (uint32_t p : { 1u, 4u, 0u, 2u, 3u }) {
        instance->loadProgram(p);
        EXPECT_EQ(instance.controls(), std::vector<float>(programs[p], programs[p] + 10)) << p;
        // Loading a program must leave the meters from the last block untouched.
        EXPECT_EQ(instance.meters(), meters) << p;
    }

    const std::vector<float> before = instance.values();
    // 5 is one past the last program; the direct load is ignored and changes no value.
    instance.directLoad(5);
    EXPECT_EQ(instance.values(), before);
}

TEST(ProcessorMeters, PublishedPerBlock)
{
    Instance fresh;
    // Before any block the meters sit at their declared defaults: the -90 range minimum and zero
    // reduction.
    EXPECT_EQ(fresh.meters(),
              (std::vector<float>{ -90, -90, 0, 0 })) << "before the first block";

    struct Case { float sample, inPeak; };
    // Each case places one sample. The input peak is 20·log10 of its magnitude, capped at 12: 0.5
    // gives about -6.02 dB, and 4 (+12.04 dB) reads 12. Non-finite samples count as silence and
    // read the floor.
    const Case cases[] = {
        { 0, floorLevel() },  // digital silence: just above -90
        { 0.5f, 20.0f * log10f(0.5f) },
        { 4, 12 },  // +12.04 dBFS
        { 20, 12 },
        { kNaN, floorLevel() },
        { kInf, floorLevel() },
        { -kInf, floorLevel() },
    };
    for (const Case& tc : cases) {
        Instance instance;
        Block block(256);
        // The only nonzero input is this single sample, at frame 100 of the second channel.
        block.in[1][100] = tc.sample;
        block.run(instance);
        // Compared exactly, so the meter must produce the same single-precision value as
        // 20·log10f.
        EXPECT_EQ(instance->getParameterValue(kParameterInPeak), tc.inPeak) << tc.sample;
        const float outPeak = instance->getParameterValue(kParameterOutPeak);
        // The output peak depends on the processing, so only its range is checked.
        EXPECT_TRUE(outPeak >= floorLevel() && outPeak <= 12.0f) << tc.sample;
        // For silent input, every meter must read the floor or zero.
        if (tc.inPeak == floorLevel()) {
            EXPECT_EQ(outPeak, floorLevel()) << tc.sample;
            EXPECT_EQ(instance->getParameterValue(kParameterCompGr), 0.0f) << tc.sample;
            EXPECT_EQ(instance->getParameterValue(kParameterEssGr), 0.0f) << tc.sample;
        }
    }
    // The floor, about -89.99999, lies just above -90. Silence after a block can therefore be told
    // apart from the -90 that is published before any block.
    EXPECT_NEAR(floorLevel(), -89.99999f, 1e-4f);
    EXPECT_GT(floorLevel(), -90.0f);
}

TEST(ProcessorMeters, ZeroFrameRunPublishesTheFloor)
{
    Instance instance;
    runLoudBlock(instance);
    // Precondition: the loud block raised the input peak, so reading the floor afterwards shows
    // that the zero-frame run republished the meters.
    ASSERT_GT(instance->getParameterValue(kParameterInPeak), -10.0f);
    Block block(4, 7.0f);
    block.in[0].assign(4, 0.5f);
    // A zero frame count while the buffers hold four frames: the 7.0 already in the outputs must
    // stay unwritten.
    instance->run(block.inputs(), block.outputs(), 0);
    EXPECT_EQ(block.out[0], std::vector<float>(4, 7.0f));
    EXPECT_EQ(block.out[1], std::vector<float>(4, 7.0f));
    // The meters are reset to the floor and to zero reduction instead of keeping the loud block's
    // values.
    EXPECT_EQ(instance.meters(),
              (std::vector<float>{ floorLevel(), floorLevel(), 0, 0 }));
}

// Two instances given the same stream, but for the samples named here.
void expectSameOutput(Block& a, Block& b, Instance& x, Instance& y, const char* what)
{
    a.run(x);
    b.run(y);
    EXPECT_TRUE(a.sameOutputs(b)) << what;
    // Every parameter, the meters included, must also match between the two instances.
    EXPECT_EQ(x.values(), y.values()) << what;
}

TEST(ProcessorRun, NonFiniteSamplesCountAsSilence)
{
    Instance raw, clean;
    // The ambience is set on in both instances, so its path also sees the stream.
    raw->setParameterValue(kParameterSpace, 50);
    clean->setParameterValue(kParameterSpace, 50);
    Block a(1024), b(1024);
    a.fillNoise(0.2f);
    b.in[0] = a.in[0];
    b.in[1] = a.in[1];
    a.in[0][10] = kNaN;
    a.in[1][20] = kInf;
    a.in[0][30] = a.in[1][30] = -kInf;
    // The clean copy has zeros at exactly the positions where the raw copy holds non-finite
    // samples.
    b.in[0][10] = b.in[1][20] = b.in[0][30] = b.in[1][30] = 0;
    expectSameOutput(a, b, raw, clean, "non-finite samples");
}

TEST(ProcessorRun, InPlaceBuffers)
{
    Instance separate, inPlace;
    Block a(1500);
    a.fillNoise(1);
    Block shared = a;
    shared.inPlace = true;
    a.run(separate);
    shared.run(inPlace);
    // The in-place result is read back from shared.in. The run must therefore write into its input
    // buffers and match the separate run bit for bit.
    EXPECT_TRUE(sameBits(shared.in[0], a.out[0]) && sameBits(shared.in[1], a.out[1]));
    EXPECT_EQ(separate.values(), inPlace.values());
}

TEST(ProcessorRun, OneChannelAfterIoChanged)
{
    Instance mono, stereo;
    mono->setParameterValue(kParameterSpace, 100);
    stereo->setParameterValue(kParameterSpace, 100);
    // After ioChanged(1, 2), the first output must equal a stereo run whose two inputs both carry
    // the first input. The second output must keep the 7.0 it started with.
    mono.plugin().ioChanged(1, 2);
    Block a(3000, 7.0f), b(3000);
    Noise noise;
    noise.fill(a.in[0], 0.8f);
    // The NaN would spread into the first output if this channel were read.
    a.in[1].assign(a.frames(), kNaN);  // never read
    b.in[0] = b.in[1] = a.in[0];
    a.run(mono);
    b.run(stereo);
    EXPECT_TRUE(sameBits(a.out[0], b.out[0]));
    EXPECT_EQ(a.out[1], std::vector<float>(a.frames(), 7.0f));
    // Equal meters show that the single computed channel meters the same as the stereo pair fed
    // with it.
    EXPECT_EQ(mono.values(), stereo.values()) << "the output meter covers both computed channels";
}

TEST(ProcessorRun, RestoresTheCallersFloatingPointMode)
{
    const unsigned int saved = _mm_getcsr();
    const unsigned int defaultMode = 0x1F80;  // all exceptions masked, round to nearest, no FTZ/DAZ
    for (unsigned int mode : { defaultMode, defaultMode | 0x8040u /* FTZ and DAZ */,
                               defaultMode | 0x003Fu /* every exception flag raised */,
                               defaultMode | 0x6000u /* round toward zero */ }) {
        Instance instance;
        // Activating before the mode is set keeps preparation out of the measured call.
        instance->activate();  // preparation is not part of run
        Block block(512);
        Noise noise;
        // Tiny noise whose values fall through the subnormal range, where the flush and denormal
        // modes change the arithmetic.
        noise.fill(block.in[0], 1e-37f);  // decays through subnormal values
        _mm_setcsr(mode);
        block.run(instance);
        const unsigned int after = _mm_getcsr();
        // The saved mode is restored before the expectation, so the test framework runs in the
        // normal mode.
        _mm_setcsr(saved);
        // The caller's whole mode must come back unchanged, including exception flags already
        // raised and round toward zero.
        EXPECT_EQ(after, mode) << std::hex << mode;
    }
}

// The output gain written while active becomes the target at the next block and is approached
// with the 20 ms smoothing; written while inactive it is in force from the next activation.
TEST(ProcessorRun, WrittenValueGlidesFromTheNextBlock)
{
    // -24 dB is the output parameter's minimum.
    const float target = -24;
    // The output gain of every frame in dB, where the reference is loud enough to tell.
    const auto gains = [](const Block& changed, const Block& reference) {
        std::vector<std::pair<uint32_t, float>> g;
        for (uint32_t i = 0; i < changed.frames(); ++i)
            if (std::fabs(reference.out[0][i]) > 0.02f)
                g.emplace_back(i, 20 * std::log10(changed.out[0][i] / reference.out[0][i]));
        return g;
    };
    // A 0.1-amplitude sine advancing 0.13 rad per frame, identical on both channels.
    Block sine(2048);
    for (uint32_t i = 0; i < sine.frames(); ++i)
        sine.in[0][i] = sine.in[1][i] = 0.1f * std::sin(static_cast<float>(i) * 0.13f);

    Instance changed, reference;
    Block a = sine, b = sine;
    a.run(changed);
    b.run(reference);
    changed->setParameterValue(kParameterOutput, target);
    EXPECT_TRUE(sameBits(a.out[0], b.out[0])) << "the write does not reach the block already run";
    a.run(changed);
    b.run(reference);
    const auto glide = gains(a, b);
    // More than 1000 usable frames, so the glide is checked over a large part of its course.
    ASSERT_GT(glide.size(), 1000u);
    // The time constant is 960 frames at 48 kHz. The expected dB value follows
    // -24·(1-(1-k)^(n+1)), so frame 0 gives about -0.025 dB and frame 959 about -24·(1-e⁻¹) ≈
    // -15.17 dB.
    const double k = 1 - std::exp(-1 / (48000 * 0.02));  // 20 ms one-pole, one step per frame
    for (const auto& [frame, dB] : glide)
        ASSERT_NEAR(dB, target * (1 - std::pow(1 - k, frame + 1)), 0.01) << "frame " << frame;

    changed->deactivate();
    // Written while inactive, so after activate() the whole block must sit at +6 dB with no glide.
    changed->setParameterValue(kParameterOutput, 6);
    changed->activate();
    // The reference is reactivated too, so both instances start from the same freshly prepared
    // state.
    reference->deactivate();
    reference->activate();
    a = sine;
    b = sine;
    a.run(changed);
    b.run(reference);
    for (const auto& [frame, dB] : gains(a, b))
        ASSERT_NEAR(dB, 6.0f, 0.001f) << "no glide after an activation, frame " << frame;
}

TEST(ProcessorAllocation, RunAllocatesNothing)
{
    Instance instance;
    Block block(1024);
    block.fillNoise(2);
    // The first run activates and prepares, so its allocations happen before the probe starts
    // counting.
    block.run(instance);  // DPF activates here
    AllocationProbe probe;
    for (int i = 0; i < 4; ++i) {
        // Parameter writes and meter reads between blocks are part of what must allocate nothing.
        instance->setParameterValue(kParameterFront, 20.0f * i);
        block.run(instance);
        instance->getParameterValue(kParameterOutPeak);
    }
    EXPECT_EQ(probe.allocations(), 0u);
}

// When the delay lines cannot be allocated the processor passes the sanitised input through,
// metered as such, and processes normally after the next successful preparation.
TEST(ProcessorAllocation, FailedPreparationPassesInputThrough)
{
    Block loud(512);
    loud.fillNoise(1);
    // A NaN and an over-range sample, so the pass-through must apply sanitised rather than copy
    // the input.
    loud.in[0][3] = kNaN;
    loud.in[1][4] = 20;

    const auto expectPassThrough = [&](Instance& instance) {
        Block block = loud;
        block.run(instance);
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < block.frames(); ++i)
                ASSERT_EQ(block.out[c][i], sanitised(block.in[c][i])) << c << " " << i;
        // Both peaks read 12 because of the sample of 20, and the reductions stay at zero because
        // nothing was processed.
        EXPECT_EQ(instance.meters(),
                  (std::vector<float>{ 12, 12, 0, 0 }));
    };
    const auto expectNormal = [&](Instance& instance) {
        // A fresh instance built outside any probe is the reference for normal processing.
        Instance fresh;
        Block a = loud, b = loud;
        expectSameOutput(a, b, instance, fresh, "after a successful preparation");
    };

    // At construction: the exception stays inside the engine.
    {
        std::unique_ptr<Instance> instance;
        {
            AllocationProbe probe;
            // With the probe failing allocations from kDelayLineBytes, construction must not
            // throw, and the instance must still exist.
            probe.failFrom(kDelayLineBytes);
            EXPECT_NO_THROW(instance = std::make_unique<Instance>());
            ASSERT_TRUE(instance && instance->exporter);
            expectPassThrough(*instance);  // DPF's activation on the first block fails as well
        }
        (*instance)->deactivate();
        (*instance)->activate();
        expectNormal(*instance);
    }

    // At a rate change: DPF deactivates, calls sampleRateChanged and activates again.
    {
        Instance instance;
        instance->activate();
        {
            AllocationProbe probe;
            probe.failFrom(kDelayLineBytes);
            // The rate change runs its deactivation, rate update and activation while the probe
            // still fails the delay lines.
            instance->setSampleRate(96000, true);
            expectPassThrough(instance);
        }
        // Returning to 48 kHz outside the probe must recover, and it matches the fresh instance's
        // default rate.
        instance->setSampleRate(48000, true);
        expectNormal(instance);
    }
}

} // namespace
