/*
 * Makes, reads and writes stereo test signals, runs one through a HostedPlugin, and measures the
 * outputs. render queues each block's parameter changes, calls process, then copies the plug-in's
 * meters, so its result holds one meter set per block.
 */
#include "Render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

Signal makeSilence(uint32_t frames)
{
    Signal s;
    s.left.assign(frames, 0.0f);
    s.right.assign(frames, 0.0f);
    return s;
}

Signal makeVoiceSignal(double sampleRate, uint32_t frames)
{
    Signal s = makeSilence(frames);
    const double pi = 3.14159265358979323846;
    const double syllable = 0.25 * sampleRate;  // a syllable every 250 ms
    uint32_t noise = 12345u;
    for (uint32_t n = 0; n < frames; ++n) {
        const double t = n / sampleRate;
        // At 48000 Hz a syllable is 12000 frames, so phase runs from 0 to 1 across each one, and
        // sin(pi*phase) rises from 0 to a peak at mid-syllable and falls back.
        const double phase = std::fmod(n, syllable) / syllable;
        const double envelope = std::sin(pi * phase);
        double tone = 0.0;
        for (int h = 1; h <= 6; ++h)
            tone += std::sin(2.0 * pi * 150.0 * h * t) / h;
        // The noise state takes a fixed linear congruential step and wraps modulo 2^32, so the
        // signal is the same on every run. Its top 24 bits divided by 2^23, minus 1, lie in [-1,
        // 1).
        noise = noise * 1664525u + 1013904223u;
        const double white = (static_cast<double>(noise >> 8) / 8388608.0) - 1.0;
        const double ess = (phase > 0.4 && phase < 0.6) ? white * 0.3 : 0.0;
        const double v = 0.35 * envelope * tone + ess;
        s.left[n] = static_cast<float>(v);
        s.right[n] = static_cast<float>(0.9 * v + 0.02 * std::sin(2.0 * pi * 440.0 * t));
    }
    return s;
}

bool readSignal(const std::string& path, Signal& signal)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::vector<float> interleaved;
    float frame[2];
    // Only whole L R pairs are kept: a trailing lone float is dropped, and an empty file gives a
    // zero-frame signal and true.
    while (std::fread(frame, sizeof(float), 2, f) == 2)
        interleaved.insert(interleaved.end(), frame, frame + 2);
    std::fclose(f);
    signal = makeSilence(static_cast<uint32_t>(interleaved.size() / 2));
    for (uint32_t n = 0; n < signal.frames(); ++n) {
        signal.left[n] = interleaved[2 * n];
        signal.right[n] = interleaved[2 * n + 1];
    }
    return true;
}

bool writeSignal(const std::string& path, const Signal& signal)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = true;
    for (uint32_t n = 0; n < signal.frames() && ok; ++n) {
        const float frame[2] = { signal.left[n], signal.right[n] };
        ok = std::fwrite(frame, sizeof(float), 2, f) == 2;
    }
    return std::fclose(f) == 0 && ok;
}

RenderResult render(HostedPlugin& plugin, const Signal& input, uint32_t blockSize,
                    const std::vector<ParameterChange>& changes, bool inPlace)
{
    RenderResult result;
    // In place, the output starts as a copy of the input and also serves as the input buffers.
    // Otherwise it starts silent, and each block's input is copied into scratch buffers so that
    // input and output never alias.
    result.output = inPlace ? input : makeSilence(input.frames());
    std::vector<float> inL(blockSize), inR(blockSize);
    result.ok = true;
    uint32_t block = 0;
    for (uint32_t pos = 0; pos < input.frames(); pos += blockSize, ++block) {
        // 1000 frames in blocks of 256 give blocks of 256, 256, 256 and 232 frames, and so four
        // meter entries.
        const uint32_t frames = std::min(blockSize, input.frames() - pos);
        for (const ParameterChange& c : changes)
            if (c.block == block)
                plugin.queueParameter(c.index, c.value);

        float* outs[2] = { result.output.left.data() + pos, result.output.right.data() + pos };
        const float* ins[2] = { outs[0], outs[1] };
        if (!inPlace) {
            std::copy_n(input.left.data() + pos, frames, inL.data());
            std::copy_n(input.right.data() + pos, frames, inR.data());
            ins[0] = inL.data();
            ins[1] = inR.data();
        }
        // process is called first so that later blocks still run after a failure; ok stays false
        // once any block fails.
        result.ok = plugin.process(ins, outs, frames) && result.ok;
        BlockMeters m;
        std::copy_n(plugin.meters(), kHostMeterCount, m.begin());
        result.meters.push_back(m);
    }
    return result;
}

double maxDifference(const Signal& a, const Signal& b)
{
    if (a.frames() != b.frames())
        return std::numeric_limits<double>::infinity();
    double d = 0.0;
    for (uint32_t n = 0; n < a.frames(); ++n) {
        const double dl = std::fabs(static_cast<double>(a.left[n]) - b.left[n]);
        const double dr = std::fabs(static_cast<double>(a.right[n]) - b.right[n]);
        // A NaN is reported as infinity so that it can't be lost inside std::max.
        if (std::isnan(dl) || std::isnan(dr))
            return std::numeric_limits<double>::infinity();
        d = std::max({ d, dl, dr });
    }
    return d;
}

bool allFinite(const Signal& signal)
{
    for (uint32_t n = 0; n < signal.frames(); ++n)
        if (!std::isfinite(signal.left[n]) || !std::isfinite(signal.right[n]))
            return false;
    return true;
}

float peak(const Signal& signal, uint32_t begin, uint32_t end)
{
    float p = 0.0f;
    // end is clamped to the length, so the default covers the whole signal; an empty range gives
    // 0.
    for (uint32_t n = begin; n < std::min(end, signal.frames()); ++n)
        p = std::max({ p, std::fabs(signal.left[n]), std::fabs(signal.right[n]) });
    return p;
}
