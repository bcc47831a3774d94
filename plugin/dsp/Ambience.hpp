// Short ambience: four damped feedback combs per channel, fed with a quarter of the signal.
#pragma once

#include "VocalChain.hpp"

namespace dsp {
constexpr float kLineFeedback[4] = { 0.5f, 0.525f, 0.55f, 0.575f };
}

// level is (space x 0.01) x 0.34, once per frame. Returns y plus the scaled return of the lines.
inline float VocalChain::ambience(int c, float y, float level)
{
    const float u = 0.25f * y;
    float acc = 0.0f;
    for (int k = 0; k < 4; ++k) {
        DelayLine& line = lines[c][k];
        const float d = line.buffer[line.index];  // written N frames earlier
        acc = acc + d;
        line.dampState = (d - line.dampState) * dampCoeff + line.dampState;
        line.buffer[line.index] = line.dampState * dsp::kLineFeedback[k] + u;
        if (++line.index == line.buffer.size())
            line.index = 0;
    }
    return acc * level + y;
}
