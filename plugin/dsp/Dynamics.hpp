// The stereo-linked RMS compressor (6 dB soft knee) and the split-band de-esser.
#pragma once

#include "ChannelPair.hpp"
#include "VocalChain.hpp"

#include <algorithm>
#include <cmath>
#include <math.h>

namespace dsp {
constexpr float kLevelFloor = 3.16228e-5f;  // about -90 dB

// At or below this envelope (-36.5 dB) the de-esser's depth is 0, and at or above this one
// (-21.2 dB) it is 10: the logarithm would have to be off by half a decibel to move either across
// its limit (-36 dB, about -21.7 dB), while log10f is off by a few float steps at most.
constexpr float kDeessQuietEnv = 0.0149f;
constexpr float kDeessFullDepthEnv = 0.0871f;

inline float pow10f(float x) { return powf(10.0f, x); }
inline float log10Floored(float x) { return log10f(std::max(x, kLevelFloor)); }
}

// function(argument), computed again only when the argument's bits differ from the last call's.
inline float VocalChain::memoised(Memo& memo, float argument, float (*function)(float))
{
    const uint32_t bits = bitsOf(argument);
    if (bits != memo.argument) {
        memo.argument = bits;
        memo.result = function(argument);
    }
    return memo.result;
}

// The static curve's settings for an amount (control x 0.01).
inline VocalChain::CompressorCurve VocalChain::compressorCurve(float a)
{
    CompressorCurve curve;
    curve.threshold = a * -12.0f + -14.0f;  // -14 dB at 0 %, -26 dB at 100 %
    curve.makeUp = a * 3.0f;                // 0 to 3 dB
    const float ratio = curve.makeUp + 1.0f; // 1 to 4
    curve.slope = 1.0f - 1.0f / ratio;

    // 3.5 dB below the threshold the overshoot is below the knee, where the curve gives 0 dB.
    if (bitsOf(curve.threshold) != compQuietThreshold) {
        compQuietThreshold = bitsOf(curve.threshold);
        compQuietLevel = static_cast<float>(std::pow(10.0, (static_cast<double>(curve.threshold) - 3.5) / 20.0));
    }
    curve.quietLevel = compQuietLevel;
    curve.active = curve.slope != 0.0f;
    return curve;
}

// Advances the detector and the reduction by one frame; returns the linear gain for both channels.
inline float VocalChain::compressorGain(float t0, float t1, const CompressorCurve& curve, float& reduction)
{
    const float ms = (t0 * t0 + t1 * t1) * 0.5f;
    compMeanSquare = (ms - compMeanSquare) * rmsCoeff + compMeanSquare;

    const float threshold = curve.threshold;
    const float makeUp = curve.makeUp;
    const float slope = curve.slope;

    // Quiet levels (see compressorCurve) and every level with no slope (control at 0) give 0 dB
    // on every branch of the curve, so neither needs the logarithm.
    const float rms = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(std::max(compMeanSquare, 0.0f))));  // sqrtf, rounded alike
    float r = 0.0f;
    if (curve.active && rms > curve.quietLevel) {
        const float level = 20.0f * dsp::log10Floored(rms);
        const float over = level - threshold;
        if (over > 3.0f)
            r = over * slope;
        else if (over > -3.0f)
            r = slope * ((over + 3.0f) * (over + 3.0f) / 12.0f);
        r = std::min(r, 24.0f);
    }

    const float k = r > compReductionDb ? compAttackCoeff : compReleaseCoeff;
    compReductionDb = (r - compReductionDb) * k + compReductionDb;
    reduction = compReductionDb;

    return dsp::pow10f((makeUp - compReductionDb) * 0.05f);
}

// De-esses both compressed samples of a frame. s is deess x 0.01; deessOn is s != 0.
inline FloatPair VocalChain::deesser(FloatPair x, float s, bool deessOn, float& reduction)
{
    FloatPair low = loadPair(splitLow);
    low = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, low), splat(splitCoeff)), low);
    storePair(splitLow, low);
    const FloatPair hp = _mm_sub_ps(x, low);

    const float dH = largerLane(absPair(hp));
    const float dF = largerLane(absPair(x));

    float k = dH > deessHighEnv ? deessAttackCoeff : deessReleaseCoeff;
    deessHighEnv = (dH - deessHighEnv) * k + deessHighEnv;
    k = dF > deessFullEnv ? deessAttackCoeff : deessReleaseCoeff;
    deessFullEnv = (dF - deessFullEnv) * k + deessFullEnv;

    // Share of the high band: 0 up to 16 % of the full band, 1 from 61 %.
    float q = (deessHighEnv / (deessFullEnv + 0.0001f) - 0.16f) / 0.45f;
    q = std::min(q, 1.0f);
    q = std::max(q, 0.0f);

    // Depth: 0 at or below -36 dB, 0.7 dB per dB, at most 10 dB. It lies within +0 to 10, so with
    // no share or no amount the target below is a zero of the amount's sign whatever the depth.
    // (The share lies within +0 to 1.)
    float depth = 0.0f;
    if (q > 0.0f && deessOn && deessHighEnv > dsp::kDeessQuietEnv) {
        if (deessHighEnv >= dsp::kDeessFullDepthEnv) {
            depth = 10.0f;
        } else {
            depth = (20.0f * dsp::log10Floored(deessHighEnv) + 36.0f) * 0.7f;
            depth = std::min(depth, 10.0f);
            depth = std::max(depth, 0.0f);
        }
    }
    const float e = (s * depth) * q;

    k = e > deessReductionDb ? deessAttackCoeff : deessReleaseCoeff;
    deessReductionDb = (e - deessReductionDb) * k + deessReductionDb;
    reduction = deessReductionDb;

    const float f = memoised(deessGainMemo, deessReductionDb * -0.05f, dsp::pow10f);
    return _mm_add_ps(x, _mm_mul_ps(hp, splat(f - 1.0f)));
}

inline float VocalChain::compressorGain(float t0, float t1)
{
    float reduction;
    return compressorGain(t0, t1, compressorCurve(smoothed[4] * 0.01f), reduction);
}

inline void VocalChain::deesser(float& x0, float& x1)
{
    deessGainMemo.argument = Memo::kEmpty;  // perhaps made in another floating-point mode
    const float s = smoothed[5] * 0.01f;
    float reduction;
    const FloatPair y = deesser(pairOf(x0, x1), s, s != 0.0f, reduction);
    x0 = leftOf(y);
    x1 = rightOf(y);
}
