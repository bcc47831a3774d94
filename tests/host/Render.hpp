// The render loop both test hosts share, and the signal-file format: raw 32-bit float stereo,
// interleaved (L R L R ...), little-endian, no header.
#pragma once

#include "HostedPlugin.hpp"

#include <array>
#include <string>
#include <vector>

struct Signal {
    std::vector<float> left, right;
    uint32_t frames() const { return static_cast<uint32_t>(left.size()); }
};

Signal makeSilence(uint32_t frames);
// A deterministic voice-like test signal: a 150 Hz tone with harmonics under a syllable envelope,
// with a bright noise burst (an "s") in the middle of every syllable.
Signal makeVoiceSignal(double sampleRate, uint32_t frames);

bool readSignal(const std::string& path, Signal& signal);
bool writeSignal(const std::string& path, const Signal& signal);

// A parameter change sent with block `block` (counted from 0).
struct ParameterChange {
    uint32_t block;
    uint32_t index;
    double value;
};

using BlockMeters = std::array<float, kHostMeterCount>;

struct RenderResult {
    bool ok = false;
    Signal output;
    std::vector<BlockMeters> meters;  // read back after every block
};

// Runs `input` through the plug-in in blocks of `blockSize` frames (the last block may be
// shorter); with `inPlace` the output overwrites the input buffers.
RenderResult render(HostedPlugin& plugin, const Signal& input, uint32_t blockSize,
                    const std::vector<ParameterChange>& changes = {}, bool inPlace = false);

// The largest absolute sample difference; infinity when the lengths differ.
double maxDifference(const Signal& a, const Signal& b);
bool allFinite(const Signal& signal);
float peak(const Signal& signal, uint32_t begin = 0, uint32_t end = UINT32_MAX);
