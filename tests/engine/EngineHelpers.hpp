// Small helpers shared by the engine tests: engines with chosen controls, stereo blocks, noise.
#pragma once

#include "Parameters.hpp"
#include "dsp/VocalChain.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

// The ten controls in ParameterIndex order.
struct Controls {
    float input = 0, front = 55, body = 35, clarity = 35, control = 40, deess = 40, space = 0,
          mix = 100, output = 0, bypass = 0;
};

// Every stage at its neutral setting: the processed path is the soft clipper alone.
inline Controls neutralControls()
{
    Controls c;
    c.front = c.body = c.clarity = c.control = c.deess = 0;
    return c;
}

// Writes the targets and prepares, so the controls start at them without a glide.
inline void prepareWith(VocalChain& chain, const Controls& c, double rate = 48000.0)
{
    static_assert(sizeof(Controls) == sizeof(chain.targets), "one float per control");
    std::memcpy(chain.targets, &c, sizeof(chain.targets));
    chain.prepare(rate);
}

// A stereo block with separate input and output buffers.
struct Block {
    std::vector<float> in[2], out[2];

    explicit Block(uint32_t frames, float outFill = 0.0f)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(frames, 0.0f);
            out[c].assign(frames, outFill);
        }
    }

    uint32_t frames() const { return static_cast<uint32_t>(in[0].size()); }

    void process(VocalChain& chain, uint32_t channelCount = 2)
    {
        const float* inputs[2] = { in[0].data(), in[1].data() };
        float* outputs[2] = { out[0].data(), out[1].data() };
        chain.process(inputs, outputs, frames(), channelCount);
    }
};

// Deterministic noise in [-amplitude, amplitude).
class Noise
{
public:
    explicit Noise(uint32_t seed = 1) : state(seed) {}
    float next(float amplitude)
    {
        state = state * 1664525u + 1013904223u;
        return (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * amplitude;
    }
    void fill(std::vector<float>& v, float amplitude)
    {
        for (float& x : v)
            x = next(amplitude);
    }

private:
    uint32_t state;
};

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
