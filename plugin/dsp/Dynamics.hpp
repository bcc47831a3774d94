// The stereo-linked RMS compressor (6 dB soft knee) and the split-band de-esser.
#pragma once

#include "VocalChain.hpp"

#include <algorithm>
#include <math.h>

namespace dsp {
constexpr float kLevelFloor = 3.16228e-5f;  // about -90 dB
}

// Advances the detector and the reduction by one frame; returns the linear gain for both channels.
inline float VocalChain::compressorGain(float t0, float t1)
{
    const float ms = (t0 * t0 + t1 * t1) * 0.5f;
    compMeanSquare = (ms - compMeanSquare) * rmsCoeff + compMeanSquare;

    const float a = smoothed[4] * 0.01f;
    const float threshold = a * -12.0f + -14.0f;  // -14 dB at 0 %, -26 dB at 100 %
    const float makeUp = a * 3.0f;                // 0 to 3 dB
    const float ratio = makeUp + 1.0f;            // 1 to 4

    const float level = 20.0f * log10f(std::max(sqrtf(std::max(compMeanSquare, 0.0f)), dsp::kLevelFloor));
    const float over = level - threshold;
    const float slope = 1.0f - 1.0f / ratio;

    float r;
    if (over > 3.0f)
        r = over * slope;
    else if (over > -3.0f)
        r = slope * ((over + 3.0f) * (over + 3.0f) / 12.0f);
    else
        r = 0.0f;
    r = std::min(r, 24.0f);

    const float k = r > compReductionDb ? compAttackCoeff : compReleaseCoeff;
    compReductionDb = (r - compReductionDb) * k + compReductionDb;

    return powf(10.0f, (makeUp - compReductionDb) * 0.05f);
}

// De-esses both compressed samples in place.
inline void VocalChain::deesser(float& x0, float& x1)
{
    splitLow[0] = (x0 - splitLow[0]) * splitCoeff + splitLow[0];
    const float hp0 = x0 - splitLow[0];
    splitLow[1] = (x1 - splitLow[1]) * splitCoeff + splitLow[1];
    const float hp1 = x1 - splitLow[1];

    const float dH = std::max(fabsf(hp0), fabsf(hp1));
    const float dF = std::max(fabsf(x0), fabsf(x1));

    float k = dH > deessHighEnv ? deessAttackCoeff : deessReleaseCoeff;
    deessHighEnv = (dH - deessHighEnv) * k + deessHighEnv;
    k = dF > deessFullEnv ? deessAttackCoeff : deessReleaseCoeff;
    deessFullEnv = (dF - deessFullEnv) * k + deessFullEnv;

    // Share of the high band: 0 up to 16 % of the full band, 1 from 61 %.
    float q = (deessHighEnv / (deessFullEnv + 0.0001f) - 0.16f) / 0.45f;
    q = std::min(q, 1.0f);
    q = std::max(q, 0.0f);

    // Depth: 0 at or below -36 dB, 0.7 dB per dB, at most 10 dB.
    float depth = (20.0f * log10f(std::max(deessHighEnv, dsp::kLevelFloor)) + 36.0f) * 0.7f;
    depth = std::min(depth, 10.0f);
    depth = std::max(depth, 0.0f);

    const float s = smoothed[5] * 0.01f;
    const float e = (s * depth) * q;

    k = e > deessReductionDb ? deessAttackCoeff : deessReleaseCoeff;
    deessReductionDb = (e - deessReductionDb) * k + deessReductionDb;

    const float f = powf(10.0f, deessReductionDb * -0.05f);
    x0 = x0 + hp0 * (f - 1.0f);
    x1 = x1 + hp1 * (f - 1.0f);
}
