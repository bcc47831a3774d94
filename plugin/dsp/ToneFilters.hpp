// Tone stage: a high-pass blended with its input, then the body peak, the mud cut and the
// presence peak, each a biquad computed in double precision.
#pragma once

#include "VocalChain.hpp"

inline float Biquad::step(float x)
{
    const double xd = x;
    const double y = b0 * xd + z1;
    z1 = (b1 * xd - a1 * y) + z2;
    z2 = b2 * xd - a2 * y;
    return static_cast<float>(y);
}

// blend is front x 0.01, taken once per frame from the freshly smoothed front.
inline float VocalChain::toneStage(int c, float x, float blend)
{
    const float h = highPass[c].step(x);
    const float x1 = (h - x) * blend + x;   // 1: high-passed alone, 0: the input alone
    const float x2 = bodyPeak[c].step(x1);
    const float x3 = mudCut[c].step(x2);
    return presencePeak[c].step(x3);
}
