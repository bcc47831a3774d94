// Short ambience: four damped feedback combs per channel, fed with a quarter of the signal.
#pragma once

#include "ChannelPair.hpp"
#include "VocalChain.hpp"

#include <algorithm>

namespace dsp {
constexpr float kLineFeedback[4] = { 0.5f, 0.525f, 0.55f, 0.575f };
}

// Runs the chunk's de-essed pairs through the lines, line k of both channels as one pair, and
// hands each frame's index, de-essed pair and pair of line sums (line 0, 1, 2, 3 added in that
// order) to perFrame. The lines feed neither one another nor the chain, so they run a stretch at
// a time, the longest in which no line reaches its end.
template <typename PerFrame>
inline void VocalChain::runAmbience(uint32_t frames, PerFrame&& perFrame)
{
    size_t index[2][4];
    FloatPair damp[4];
    for (int k = 0; k < 4; ++k) {
        index[0][k] = lines[0][k].index;
        index[1][k] = lines[1][k].index;
        damp[k] = pairOf(lines[0][k].dampState, lines[1][k].dampState);
    }
    const FloatPair dampK = splat(dampCoeff);
    const FloatPair quarter = splat(0.25f);

    for (uint32_t i = 0; i < frames;) {
        size_t stretch = frames - i;
        float* left[4];
        float* right[4];
        for (int k = 0; k < 4; ++k) {
            stretch = std::min(stretch, lines[0][k].buffer.size() - index[0][k]);
            stretch = std::min(stretch, lines[1][k].buffer.size() - index[1][k]);
            left[k] = lines[0][k].buffer.data() + index[0][k];
            right[k] = lines[1][k].buffer.data() + index[1][k];
        }

        for (size_t j = 0; j < stretch; ++j, ++i) {
            const FloatPair y = loadPair(chunk.wet[i]);
            const FloatPair u = _mm_mul_ps(quarter, y);
            FloatPair sum = _mm_setzero_ps();
            for (int k = 0; k < 4; ++k) {
                const FloatPair d = loadPair(&left[k][j], &right[k][j]);  // written N frames earlier
                sum = _mm_add_ps(sum, d);
                damp[k] = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(d, damp[k]), dampK), damp[k]);
                const FloatPair w = _mm_add_ps(_mm_mul_ps(damp[k], splat(dsp::kLineFeedback[k])), u);
                left[k][j] = leftOf(w);
                right[k][j] = rightOf(w);
            }
            perFrame(i, y, sum);
        }

        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 4; ++k) {
                index[c][k] += stretch;
                if (index[c][k] == lines[c][k].buffer.size())
                    index[c][k] = 0;
            }
        }
    }

    for (int k = 0; k < 4; ++k) {
        lines[0][k].index = index[0][k];
        lines[1][k].index = index[1][k];
        lines[0][k].dampState = leftOf(damp[k]);
        lines[1][k].dampState = rightOf(damp[k]);
    }
}
