// Short ambience: four damped feedback combs per channel, fed with a quarter of the signal.
#pragma once

#include "ChannelPair.hpp"
#include "VocalChain.hpp"

#include <algorithm>

namespace dsp {
constexpr float kLineFeedback[4] = { 0.5f, 0.525f, 0.55f, 0.575f };
}

// One sample of channel c's four lines; level is (space x 0.01) x 0.34. Returns y plus the scaled
// sum of the lines' returns.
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

// Runs the chunk's de-essed signal through the lines and leaves, per channel and frame, the sum
// of the four lines' returns (line 0, 1, 2, 3 added in that order) in chunk.lineSum. The lines feed
// neither one another nor the chain, so they run a stretch at a time, the longest in which no line
// reaches its end, and four frames at a time: four consecutive samples of each line are loaded
// together and turned so that the four lines of one frame share a register, in which they damp,
// feed back and are turned back for the store. Every line sees its own operations in their order.
template <int c>
inline void VocalChain::runAmbienceChannel(Chunk& chunk, uint32_t frames)
{
    DelayLine* const line = lines[c];
    size_t index[4];
    for (int k = 0; k < 4; ++k)
        index[k] = line[k].index;
    __m128 damp = _mm_setr_ps(line[0].dampState, line[1].dampState, line[2].dampState, line[3].dampState);
    const __m128 dampK = _mm_set1_ps(dampCoeff);
    const __m128 feedback = _mm_loadu_ps(dsp::kLineFeedback);
    const __m128 quarter = _mm_set1_ps(0.25f);
    float* const sums = chunk.lineSum[c];

    // One frame: d holds the four lines' samples written N frames earlier, u a quarter of the input.
    const auto frame = [&](__m128 d, __m128 u) {
        damp = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(d, damp), dampK), damp);
        return _mm_add_ps(_mm_mul_ps(damp, feedback), u);
    };

    for (uint32_t i = 0; i < frames;) {
        size_t stretch = frames - i;
        float* p[4];
        for (int k = 0; k < 4; ++k) {
            stretch = std::min(stretch, line[k].buffer.size() - index[k]);
            p[k] = line[k].buffer.data() + index[k];
        }

        size_t j = 0;
        for (; j + 4 <= stretch; j += 4, i += 4) {
            __m128 v0 = _mm_loadu_ps(p[0] + j);
            __m128 v1 = _mm_loadu_ps(p[1] + j);
            __m128 v2 = _mm_loadu_ps(p[2] + j);
            __m128 v3 = _mm_loadu_ps(p[3] + j);
            _mm_storeu_ps(sums + i, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_setzero_ps(), v0), v1), v2), v3));

            // This channel's input of the four frames, a quarter of it.
            const __m128 u = _mm_mul_ps(quarter, _mm_shuffle_ps(_mm_loadu_ps(chunk.wet[i]), _mm_loadu_ps(chunk.wet[i + 2]),
                                                                 _MM_SHUFFLE(c + 2, c, c + 2, c)));
            _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
            v0 = frame(v0, _mm_shuffle_ps(u, u, 0x00));
            v1 = frame(v1, _mm_shuffle_ps(u, u, 0x55));
            v2 = frame(v2, _mm_shuffle_ps(u, u, 0xaa));
            v3 = frame(v3, _mm_shuffle_ps(u, u, 0xff));
            _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
            _mm_storeu_ps(p[0] + j, v0);
            _mm_storeu_ps(p[1] + j, v1);
            _mm_storeu_ps(p[2] + j, v2);
            _mm_storeu_ps(p[3] + j, v3);
        }
        for (; j < stretch; ++j, ++i) {
            const float d0 = p[0][j], d1 = p[1][j], d2 = p[2][j], d3 = p[3][j];
            sums[i] = (((0.0f + d0) + d1) + d2) + d3;
            float w[4];
            _mm_storeu_ps(w, frame(_mm_setr_ps(d0, d1, d2, d3), _mm_set1_ps(0.25f * chunk.wet[i][c])));
            for (int k = 0; k < 4; ++k)
                p[k][j] = w[k];
        }

        for (int k = 0; k < 4; ++k) {
            index[k] += stretch;
            if (index[k] == line[k].buffer.size())
                index[k] = 0;
        }
    }

    float state[4];
    _mm_storeu_ps(state, damp);
    for (int k = 0; k < 4; ++k) {
        line[k].index = index[k];
        line[k].dampState = state[k];
    }
}
