// Short ambience: four damped feedback combs per channel, fed with a quarter of the signal.
#pragma once

#include "VocalChain.hpp"

#include <algorithm>

namespace dsp {
constexpr float kLineFeedback[4] = { 0.5f, 0.525f, 0.55f, 0.575f };
}

// Runs the chunk's de-essed signal through the lines and leaves, per frame and channel, the sum of
// the four lines' returns. The lines neither feed one another nor the rest of the chain, so they
// run a whole stretch at a time: every line sees the same operations in the same order as frame
// by frame, and each sum adds line 0, 1, 2, 3 in that order.
inline void VocalChain::runAmbience(uint32_t frames)
{
    for (int c = 0; c < 2; ++c) {
        DelayLine* line = lines[c];
        float* data[4];
        size_t index[4];
        float damp[4];
        for (int k = 0; k < 4; ++k) {
            data[k] = line[k].buffer.data();
            index[k] = line[k].index;
            damp[k] = line[k].dampState;
        }
        const float dampK = dampCoeff;

        for (uint32_t i = 0; i < frames;) {
            // A stretch in which no line reaches its end.
            size_t stretch = frames - i;
            for (int k = 0; k < 4; ++k)
                stretch = std::min(stretch, line[k].buffer.size() - index[k]);

            float* __restrict b0 = data[0] + index[0];
            float* __restrict b1 = data[1] + index[1];
            float* __restrict b2 = data[2] + index[2];
            float* __restrict b3 = data[3] + index[3];
            float s0 = damp[0], s1 = damp[1], s2 = damp[2], s3 = damp[3];
            for (size_t j = 0; j < stretch; ++j, ++i) {
                const float u = 0.25f * chunk.wet[i][c];
                const float d0 = b0[j], d1 = b1[j], d2 = b2[j], d3 = b3[j];  // written N frames earlier
                chunk.lineSum[i][c] = (((0.0f + d0) + d1) + d2) + d3;
                s0 = (d0 - s0) * dampK + s0;
                s1 = (d1 - s1) * dampK + s1;
                s2 = (d2 - s2) * dampK + s2;
                s3 = (d3 - s3) * dampK + s3;
                b0[j] = s0 * dsp::kLineFeedback[0] + u;
                b1[j] = s1 * dsp::kLineFeedback[1] + u;
                b2[j] = s2 * dsp::kLineFeedback[2] + u;
                b3[j] = s3 * dsp::kLineFeedback[3] + u;
            }
            damp[0] = s0, damp[1] = s1, damp[2] = s2, damp[3] = s3;
            for (int k = 0; k < 4; ++k) {
                index[k] += stretch;
                if (index[k] == line[k].buffer.size())
                    index[k] = 0;
            }
        }
        for (int k = 0; k < 4; ++k) {
            line[k].index = index[k];
            line[k].dampState = damp[k];
        }
    }
}
