// A deterministic synthetic voice for the golden tests and the benchmark: a gliding, vibrating
// pitch with harmonics shaped by three formants that change with every syllable, syllable
// envelopes, sibilant noise bursts at the start of some syllables, pauses with a faint noise floor,
// and a right channel that is a little quieter, later and noisier than the left.
// Only plain double arithmetic and the C library's sin and cos: the same samples on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;

    size_t frames() const { return left.size(); }
};

class VoiceSignal
{
public:
    explicit VoiceSignal(double rate, uint32_t seed = 1) : rate(rate), noiseState(seed * 2654435761u + 1u) {}

    // Appends frames of voice to out.
    void render(StereoBuffer& out, size_t frames)
    {
        out.left.reserve(out.left.size() + frames);
        out.right.reserve(out.right.size() + frames);
        for (size_t i = 0; i < frames; ++i) {
            const double l = next();
            delayed[delayIndex] = l;
            delayIndex = (delayIndex + 1) % kRightDelay;
            const double r = delayed[delayIndex] * 0.9 + noise() * 0.0005;  // 3 samples later
            out.left.push_back(static_cast<float>(l));
            out.right.push_back(static_cast<float>(r));
        }
    }

private:
    static constexpr int kHarmonics = 32;
    static constexpr size_t kRightDelay = 3;
    static constexpr double kPi = 3.141592653589793;

    struct Vowel { double f[3]; double bw[3]; double gain[3]; };

    // Formant centres, bandwidths and gains of five vowels (a, e, i, o, u).
    static constexpr Vowel kVowels[5] = {
        { { 730, 1090, 2440 }, { 90, 110, 170 }, { 1.0, 0.55, 0.25 } },
        { { 530, 1840, 2480 }, { 70, 120, 170 }, { 1.0, 0.45, 0.30 } },
        { { 270, 2290, 3010 }, { 60, 130, 190 }, { 1.0, 0.30, 0.25 } },
        { { 570,  840, 2410 }, { 80, 100, 170 }, { 1.0, 0.60, 0.15 } },
        { { 300,  870, 2240 }, { 60, 100, 160 }, { 1.0, 0.35, 0.10 } },
    };

    double noise()
    {
        noiseState = noiseState * 1664525u + 1013904223u;
        return static_cast<double>(noiseState >> 8) * (2.0 / 16777216.0) - 1.0;
    }

    void startSyllable()
    {
        ++syllable;
        syllableLength = static_cast<size_t>(rate * (0.16 + 0.02 * static_cast<double>(syllable % 5)));
        pause = syllable % 6 == 0;
        if (pause)
            syllableLength = static_cast<size_t>(rate * 0.25);
        sibilant = syllable % 3 == 1;
        vowel = &kVowels[(syllable * 3) % 5];
        loudness = 0.35 + 0.15 * static_cast<double>(syllable % 4) / 3.0;
        position = 0;
    }

    double next()
    {
        if (position >= syllableLength)
            startSyllable();
        const double t = static_cast<double>(position) / rate;
        const double length = static_cast<double>(syllableLength) / rate;
        ++position;
        ++time;

        const double floorNoise = noise() * 0.0002;  // about -74 dBFS
        if (pause)
            return floorNoise;

        // Pitch: a slow glide between 120 and 220 Hz with a 5.5 Hz vibrato of 1.5 %.
        const double seconds = static_cast<double>(time) / rate;
        const double f0 = (170.0 + 50.0 * std::sin(seconds * 0.7)) * (1.0 + 0.015 * std::sin(seconds * 2.0 * kPi * 5.5));
        phase += 2.0 * kPi * f0 / rate;
        if (phase > 2.0 * kPi)
            phase -= 2.0 * kPi;

        // Harmonics through the Chebyshev recurrence sin((h + 1) p) = 2 cos(p) sin(h p) - sin((h - 1) p).
        const double c = std::cos(phase);
        double sPrev = 0.0;
        double s = std::sin(phase);
        double voiced = 0.0;
        for (int h = 1; h <= kHarmonics; ++h) {
            const double f = f0 * h;
            if (f > rate * 0.45)
                break;
            double weight = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double d = (f - vowel->f[k]) / vowel->bw[k];
                weight += vowel->gain[k] / (1.0 + d * d);
            }
            voiced += (weight + 0.02) / h * s;
            const double sNext = 2.0 * c * s - sPrev;
            sPrev = s;
            s = sNext;
        }

        // Syllable envelope: 25 ms rise, 60 ms fall.
        double env = std::min(1.0, t / 0.025) * std::min(1.0, (length - t) / 0.06);
        env = std::max(env, 0.0);

        // Sibilant: 70 ms of high-passed noise before the vowel rises.
        double hiss = 0.0;
        if (sibilant && t < 0.07) {
            const double n = noise();
            hiss = (n - lastNoise) * 0.5 * std::sin(kPi * t / 0.07) * 0.6;
            lastNoise = n;
            env *= t / 0.07;
        }
        return voiced * env * loudness + hiss + floorNoise;
    }

    double rate;
    uint32_t noiseState;
    double lastNoise = 0.0;
    double phase = 0.0;
    uint64_t time = 0;
    uint32_t syllable = 0;
    size_t syllableLength = 0;
    size_t position = 0;
    bool pause = false;
    bool sibilant = false;
    const Vowel* vowel = &kVowels[0];
    double loudness = 0.4;
    double delayed[kRightDelay] = { 0.0, 0.0, 0.0 };
    size_t delayIndex = 0;
};

// Frames of voice at the given rate.
inline StereoBuffer voiceSignal(double rate, size_t frames, uint32_t seed = 1)
{
    StereoBuffer out;
    VoiceSignal(rate, seed).render(out, frames);
    return out;
}

} // namespace voice
