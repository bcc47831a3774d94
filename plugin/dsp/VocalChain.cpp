// Preparation and the per-sample chain: input gain, tone stage, compressor, de-esser, ambience,
// output gain, soft clip, dry/wet mix and bypass, with every control smoothed per sample.
#include "VocalChain.hpp"

#include "Ambience.hpp"
#include "Dynamics.hpp"
#include "ToneFilters.hpp"
#include "../Parameters.hpp"

#include <algorithm>
#include <cmath>
#include <math.h>
#include <new>

namespace {

// 1 - exp(-1 / (rate x t)), in double, stored as float.
float onePole(double rate, double seconds)
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (rate * seconds)));
}

// A one-pole low-pass with its corner at 0.3 x rate, at most maxHz. The constant is the
// twelve-digit 2 pi these coefficients have always used.
float onePoleLowPass(double rate, double maxHz)
{
    return static_cast<float>(1.0 - std::exp(std::min(rate * 0.3, maxHz) * -6.28318530718 / rate));
}

// Nominal lengths of the four lines of the left channel, in seconds; the right ones are 4.3 ms longer.
constexpr double kLineSeconds[4] = { 0.039, 0.0527, 0.0664, 0.0801 };

// Non-finite samples become 0, the rest are held within +-16.
inline float sanitise(float x)
{
    if (!std::isfinite(x))
        return 0.0f;
    x = std::min(x, 16.0f);
    return std::max(x, -16.0f);
}

// Soft clip above 0.89, towards 0.99.
inline float softClip(float v)
{
    const float mag = fabsf(v);
    if (mag > 0.89f)
        return copysignf(0.1f * tanhf((mag - 0.89f) / 0.1f) + 0.89f, v);
    return v;
}

// Sizes a line to exactly n zeroed samples, reusing its storage when it already holds n.
bool sizeLine(DelayLine& line, size_t n)
{
    line.index = 0;
    line.dampState = 0.0f;
    if (line.buffer.capacity() < n) {
        std::vector<float>().swap(line.buffer);
        try {
            line.buffer.reserve(n);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    line.buffer.assign(n, 0.0f);  // within capacity: no allocation
    return true;
}

} // namespace

VocalChain::VocalChain()
{
    for (uint32_t k = 0; k < kControlCount; ++k) {
        targets[k] = kParameterSpecs[k].def;
        smoothed[k] = kParameterSpecs[k].def;
    }
    prepare(48000.0);
}

void VocalChain::prepare(double rate)
{
    if (!(std::isfinite(rate) && rate >= 8000.0 && rate <= 384000.0))
        rate = 48000.0;
    sampleRate = rate;

    smoothCoeff = onePole(rate, 0.02);
    rmsCoeff = onePole(rate, 0.008);
    compAttackCoeff = onePole(rate, 0.008);
    compReleaseCoeff = onePole(rate, 0.11);
    deessAttackCoeff = onePole(rate, 0.0006);
    deessReleaseCoeff = onePole(rate, 0.065);
    splitCoeff = onePoleLowPass(rate, 4800.0);
    dampCoeff = onePoleLowPass(rate, 4500.0);

    std::copy(targets, targets + kControlCount, smoothed);

    sampleCounter = 0;
    compMeanSquare = 0.0f;
    deessHighEnv = 0.0f;
    deessFullEnv = 0.0f;
    compReductionDb = 0.0f;
    deessReductionDb = 0.0f;

    bool sized = true;
    for (int c = 0; c < 2; ++c) {
        for (Biquad* bq : { &highPass[c], &bodyPeak[c], &mudCut[c], &presencePeak[c] }) {
            bq->z1 = 0.0;
            bq->z2 = 0.0;
        }
        splitLow[c] = 0.0f;
        for (int k = 0; k < 4; ++k) {
            // In this order: c x 0.0043, plus the nominal length, times the rate, truncated, plus 1.
            const size_t n = static_cast<size_t>((static_cast<double>(c) * 0.0043 + kLineSeconds[k]) * rate) + 1;
            sized = sizeLine(lines[c][k], n) && sized;
        }
    }
    if (!sized) {
        // Leave no line whose index could reach past its storage.
        for (auto& channel : lines)
            for (DelayLine& line : channel)
                std::vector<float>().swap(line.buffer);
    }
    linesReady = sized;

    inputPeak = 0.0f;
    outputPeak = 0.0f;
    compReductionMax = 0.0f;
    deessReductionMax = 0.0f;

    lastFront = -1000.0f;
    lastBody = -1000.0f;
    lastClarity = -1000.0f;
    updateToneCoefficients();
}

namespace {

// Whether [a, a + n) and [b, b + n) share memory without being the same buffer.
bool partlyOverlaps(const float* a, const float* b, uint32_t n)
{
    return a != b && a < b + n && b < a + n;
}

} // namespace

void VocalChain::process(const float* const* inputs, float* const* outputs, uint32_t frames, uint32_t channelCount)
{
    if (frames == 0)
        return;

    const float* in0 = inputs[0];
    const float* in1 = channelCount >= 2 ? inputs[1] : inputs[0];

    if (!linesReady) {
        passThrough(in0, in1, outputs, frames, channelCount);
        return;
    }

    // A chunk reads all its input frames before it writes its first output frame. That keeps the
    // frame-by-frame order when an output is an input buffer itself or lies apart from both;
    // buffers that overlap in any other way go one frame per chunk.
    uint32_t chunkFrames = kChunkFrames;
    for (uint32_t c = 0; c < channelCount && c < 2; ++c)
        if (partlyOverlaps(outputs[c], in0, frames) || partlyOverlaps(outputs[c], in1, frames))
            chunkFrames = 1;

    controlsSettled = !smoothingWouldMove();
    for (Memo* memo : { &inputGainMemo, &outputGainMemo, &deessGainMemo })
        memo->argument = Memo::kEmpty;

    Chunk chunk;
    for (uint32_t offset = 0; offset < frames;) {
        const uint32_t n = std::min(chunkFrames, frames - offset);
        if (controlsSettled) {
            runTone<true>(chunk, in0 + offset, in1 + offset, n);
            runDynamics<true>(chunk, n);
            runAmbienceChannel<0>(chunk, n);
            runAmbienceChannel<1>(chunk, n);
            runOutput<true>(chunk, outputs, offset, n, channelCount);
        } else {
            runTone<false>(chunk, in0 + offset, in1 + offset, n);
            runDynamics<false>(chunk, n);
            runAmbienceChannel<0>(chunk, n);
            runAmbienceChannel<1>(chunk, n);
            runOutput<false>(chunk, outputs, offset, n, channelCount);
        }
        offset += n;
    }
}

// Whether one smoothing step would change any control; changes nothing itself.
inline bool VocalChain::smoothingWouldMove() const
{
    uint32_t moved = 0;
    for (uint32_t k = 0; k < kControlCount; ++k) {
        const float s = smoothed[k];
        moved |= bitsOf((targets[k] - s) * smoothCoeff + s) ^ bitsOf(s);
    }
    return moved != 0;
}

// One smoothing step of every control, four at a time where they fill a register. False when it
// changed none: targets stay put within a block, so every further step of the block would change
// none either.
inline bool VocalChain::smoothControls()
{
    static_assert(kControlCount == 10, "two groups of four and two single controls");
    bool moved = false;
    const __m128 k = _mm_set1_ps(smoothCoeff);
    for (uint32_t base = 0; base < 8; base += 4) {
        const __m128 s = _mm_loadu_ps(smoothed + base);
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(targets + base), s), k), s);
        _mm_storeu_ps(smoothed + base, v);
        moved |= _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(v), _mm_castps_si128(s))) != 0xffff;
    }
    for (uint32_t i = 8; i < kControlCount; ++i) {
        const float s = smoothed[i];
        const float v = (targets[i] - s) * smoothCoeff + s;
        moved |= bitsOf(v) != bitsOf(s);
        smoothed[i] = v;
    }
    return moved;
}

inline VocalChain::FrameControls VocalChain::frameControls()
{
    FrameControls fc;
    fc.compAmount = smoothed[4] * 0.01f;
    fc.deessAmount = smoothed[5] * 0.01f;
    fc.deessOn = fc.deessAmount != 0.0f;
    fc.level = (smoothed[6] * 0.01f) * 0.34f;
    fc.outGain = memoised(outputGainMemo, smoothed[8] * 0.05f, dsp::pow10f);
    fc.mixWeight = (1.0f - smoothed[9]) * (smoothed[7] * 0.01f);
    return fc;
}

// Per frame: smoothing, the tone schedule, sanitising, input gain and meter, and the tone stage;
// leaves the dry and toned pairs and the controls of the later stages. kSettled: the controls
// stood still before the chunk began, so one smoothing step changes none of them.
template <bool kSettled>
inline void VocalChain::runTone(Chunk& chunk, const float* in0, const float* in1, uint32_t frames)
{
    TonePair tone(*this);
    FloatPair gIn = splat(memoised(inputGainMemo, smoothed[0] * 0.05f, dsp::pow10f));
    FloatPair blend = splat(smoothed[1] * 0.01f);
    if (kSettled)
        chunk.controls[0] = frameControls();
    // Whether every input sample of the chunk lies below 16 in magnitude, and is so its own
    // sanitised value; then the input meter takes their largest magnitude at once.
    __m128 largest = _mm_setzero_ps();
    __m128 below = _mm_castsi128_ps(_mm_set1_epi32(-1));
    uint32_t head = 0;
    for (; head + 4 <= frames; head += 4) {
        const __m128 a0 = absPair(_mm_loadu_ps(in0 + head));
        const __m128 a1 = absPair(_mm_loadu_ps(in1 + head));
        largest = _mm_max_ps(largest, _mm_max_ps(a0, a1));
        below = _mm_and_ps(below, _mm_and_ps(_mm_cmplt_ps(a0, splat(16.0f)), _mm_cmplt_ps(a1, splat(16.0f))));
    }
    bool inRange = _mm_movemask_ps(below) == 15;
    for (; head < frames && inRange; ++head) {
        const __m128 a = absPair(loadPair(in0 + head, in1 + head));
        largest = _mm_max_ps(largest, a);
        inRange = (_mm_movemask_ps(_mm_cmplt_ps(a, splat(16.0f))) & 3) == 3;
    }
    float peak = inputPeak;
    if (inRange) {
        largest = _mm_max_ps(largest, _mm_movehl_ps(largest, largest));
        peak = std::max(largerLane(largest), peak);
    }
    uint32_t counter = sampleCounter;

    for (uint32_t i = 0; i < frames; ++i) {
        if (!kSettled && !controlsSettled) {
            controlsSettled = !smoothControls();
            gIn = splat(memoised(inputGainMemo, smoothed[0] * 0.05f, dsp::pow10f));
            blend = splat(smoothed[1] * 0.01f);
        }
        if (!kSettled)
            chunk.controls[i] = frameControls();

        const uint32_t n = counter++;
        if ((n & 31) == 0) {
            const uint32_t before[3] = { bitsOf(lastFront), bitsOf(lastBody), bitsOf(lastClarity) };
            updateToneCoefficients();
            if (bitsOf(lastFront) != before[0] || bitsOf(lastBody) != before[1] || bitsOf(lastClarity) != before[2])
                tone.loadCoefficients(*this);  // redesigned
        }

        // Both inputs are read before either output of the frame is written (in-place buffers).
        FloatPair dry = loadPair(in0 + i, in1 + i);
        if (!inRange) {
            const FloatPair absDry = absPair(dry);
            if ((_mm_movemask_ps(_mm_cmplt_ps(absDry, splat(16.0f))) & 3) != 3)
                dry = pairOf(sanitise(in0[i]), sanitise(in1[i]));
            peak = std::max(largerLane(absPair(dry)), peak);
        }
        storePair(chunk.dry[i], dry);

        storePair(chunk.wet[i], tone.step(_mm_mul_ps(dry, gIn), blend));
    }
    inputPeak = peak;
    sampleCounter = counter;
    tone.storeState(*this);
}

// Per frame: the compressor and the de-esser on the toned pair, and the reduction maxima.
template <bool kSettled>
inline void VocalChain::runDynamics(Chunk& chunk, uint32_t frames)
{
    CompressorCurve curve = compressorCurve(chunk.controls[0].compAmount);
    float deessAmount = chunk.controls[0].deessAmount;
    bool deessOn = chunk.controls[0].deessOn;
    for (uint32_t i = 0; i < frames; ++i) {
        if (!kSettled) {
            curve = compressorCurve(chunk.controls[i].compAmount);
            deessAmount = chunk.controls[i].deessAmount;
            deessOn = chunk.controls[i].deessOn;
        }
        FloatPair x = loadPair(chunk.wet[i]);
        const float g = compressorGain(leftOf(x), rightOf(x), curve, chunk.reduction[i][0]);
        x = _mm_mul_ps(x, splat(g));
        storePair(chunk.wet[i], deesser(x, deessAmount, deessOn, chunk.reduction[i][1]));
    }

    // The reductions are never NaN, so their largest is the same in any order.
    const FloatPair first = loadPair(chunk.reduction[0]);
    __m128 largest = _mm_movelh_ps(first, first);
    uint32_t i = 1;
    for (; i + 2 <= frames; i += 2)
        largest = _mm_max_ps(largest, _mm_loadu_ps(chunk.reduction[i]));
    if (i < frames)
        largest = _mm_max_ps(largest, loadPair(chunk.reduction[i]));
    largest = _mm_max_ps(largest, _mm_movehl_ps(largest, largest));
    compReductionMax = std::max(leftOf(largest), compReductionMax);
    deessReductionMax = std::max(rightOf(largest), deessReductionMax);
}

namespace {

// softClip of every lane.
__m128 softClipLanes(__m128 v)
{
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    for (float& x : lanes)
        x = softClip(x);
    return _mm_loadu_ps(lanes);
}

} // namespace

// Per frame and channel: the ambience's return, output gain, soft clip, mix, write and meter.
// With the controls standing still, four frames of one channel share a register; the output
// peak is the largest magnitude of the chunk either way, since no output is NaN.
template <bool kSettled>
inline void VocalChain::runOutput(Chunk& chunk, float* const* outputs, uint32_t offset, uint32_t frames,
                                  uint32_t channelCount)
{
    float* const out0 = channelCount >= 1 ? outputs[0] + offset : nullptr;
    float* const out1 = channelCount >= 2 ? outputs[1] + offset : nullptr;
    float peak = outputPeak;
    uint32_t i = 0;
    if (kSettled && frames >= 4) {
        const FrameControls fc = chunk.controls[0];
        const __m128 level = _mm_set1_ps(fc.level);
        const __m128 gain = _mm_set1_ps(fc.outGain);
        const __m128 weight = _mm_set1_ps(fc.mixWeight);
        const __m128 clipAt = _mm_set1_ps(0.89f);
        __m128 peaks = _mm_setzero_ps();
        const auto channel = [&](__m128 lineSum, __m128 y, __m128 dry, float* out) {
            __m128 v = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(lineSum, level), y), gain);
            if (_mm_movemask_ps(_mm_cmpgt_ps(absPair(v), clipAt)))
                v = softClipLanes(v);
            const __m128 o = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, dry), weight), dry);
            if (out)
                _mm_storeu_ps(out + i, o);
            peaks = _mm_max_ps(peaks, absPair(o));
        };
        for (; i + 4 <= frames; i += 4) {
            const __m128 wetA = _mm_loadu_ps(chunk.wet[i]), wetB = _mm_loadu_ps(chunk.wet[i + 2]);
            const __m128 dryA = _mm_loadu_ps(chunk.dry[i]), dryB = _mm_loadu_ps(chunk.dry[i + 2]);
            channel(_mm_loadu_ps(&chunk.lineSum[0][i]), _mm_shuffle_ps(wetA, wetB, _MM_SHUFFLE(2, 0, 2, 0)),
                    _mm_shuffle_ps(dryA, dryB, _MM_SHUFFLE(2, 0, 2, 0)), out0);
            channel(_mm_loadu_ps(&chunk.lineSum[1][i]), _mm_shuffle_ps(wetA, wetB, _MM_SHUFFLE(3, 1, 3, 1)),
                    _mm_shuffle_ps(dryA, dryB, _MM_SHUFFLE(3, 1, 3, 1)), out1);
        }
        peaks = _mm_max_ps(peaks, _mm_movehl_ps(peaks, peaks));
        peak = std::max(largerLane(peaks), peak);
    }
    for (; i < frames; ++i) {
        const FrameControls& fc = chunk.controls[kSettled ? 0 : i];
        const FloatPair y = loadPair(chunk.wet[i]);
        const FloatPair lineSum = loadPair(&chunk.lineSum[0][i], &chunk.lineSum[1][i]);
        const FloatPair a = _mm_add_ps(_mm_mul_ps(lineSum, splat(fc.level)), y);
        FloatPair v = _mm_mul_ps(a, splat(fc.outGain));
        if (_mm_movemask_ps(_mm_cmpgt_ps(absPair(v), splat(0.89f))) & 3)
            v = pairOf(softClip(leftOf(v)), softClip(rightOf(v)));
        const FloatPair dry = loadPair(chunk.dry[i]);
        const FloatPair out = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, dry), splat(fc.mixWeight)), dry);

        const float left = leftOf(out);
        const float right = rightOf(out);
        if (out0)
            out0[i] = left;
        if (out1)
            out1[i] = right;
        peak = std::max(fabsf(left), peak);
        peak = std::max(fabsf(right), peak);
    }
    outputPeak = peak;
}

// Without delay lines (a failed preparation) the block is the sanitised input, metered as such.
void VocalChain::passThrough(const float* in0, const float* in1, float* const* outputs, uint32_t frames,
                             uint32_t channelCount)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const float dry[2] = { sanitise(in0[i]), sanitise(in1[i]) };
        inputPeak = std::max(std::max(fabsf(dry[1]), fabsf(dry[0])), inputPeak);
        for (uint32_t c = 0; c < 2; ++c) {
            if (c < channelCount)
                outputs[c][i] = dry[c];
            outputPeak = std::max(fabsf(dry[c]), outputPeak);
        }
    }
}
