// Small helpers shared by the engine tests: engines with chosen controls, blocks they process.
#pragma once

#include "Parameters.hpp"
#include "Signals.hpp"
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

// A stereo block processed by the engine.
struct Block : StereoBlock {
    using StereoBlock::StereoBlock;
    void process(VocalChain& chain, uint32_t channelCount = 2)
    {
        chain.process(inputs(), outputs(), frames(), channelCount);
    }
};
