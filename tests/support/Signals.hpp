// Test signals shared by the test groups: stereo blocks, deterministic noise, bitwise comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// A stereo block with its own input and output buffers.
struct StereoBlock {
    std::vector<float> in[2], out[2];

    explicit StereoBlock(uint32_t frames, float outFill = 0.0f)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(frames, 0.0f);
            out[c].assign(frames, outFill);
        }
    }

    uint32_t frames() const { return static_cast<uint32_t>(in[0].size()); }

    // Both inputs filled with noise, the right channel continuing the left one's sequence.
    void fillNoise(float amplitude)
    {
        Noise noise;
        noise.fill(in[0], amplitude);
        noise.fill(in[1], amplitude);
    }

    bool sameOutputs(const StereoBlock& other) const
    {
        return sameBits(out[0], other.out[0]) && sameBits(out[1], other.out[1]);
    }

    // Outputs written over the inputs, as with in-place buffers: the results end up in `in`.
    bool inPlace = false;

    // The channel pointer arrays, taken afresh at every call.
    const float** inputs()
    {
        inPointers[0] = in[0].data();
        inPointers[1] = in[1].data();
        return inPointers;
    }
    float** outputs()
    {
        outPointers[0] = inPlace ? in[0].data() : out[0].data();
        outPointers[1] = inPlace ? in[1].data() : out[1].data();
        return outPointers;
    }

private:
    const float* inPointers[2] = {};
    float* outPointers[2] = {};
};

// What the chain makes of an input sample before anything else: 0 if not finite, else within +-16.
inline float sanitised(float x)
{
    return std::isfinite(x) ? std::fmax(std::fmin(x, 16.0f), -16.0f) : 0.0f;
}
