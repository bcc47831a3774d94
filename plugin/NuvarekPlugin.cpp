/*
 * Connects the host's parameters to the VocalChain and feeds the chain's meters back to the host.
 * The ten controls live in atomic floats that setParameterValue clamps and stores, and run copies
 * them into the chain's targets once per block. Each run flushes subnormals for its whole length
 * and zeroes the chain's peak and reduction fields before processing. After processing, run writes
 * those fields back as the four meter parameters. activate loads the targets before preparing the
 * chain at the host's rate.
 */
#include "NuvarekPlugin.hpp"

#include "FloatingPointMode.hpp"

#include <cmath>
#include <math.h>

START_NAMESPACE_DISTRHO

namespace {

// A linear peak as a meter level in dBFS, held within -90 to 12.
float peakLevel(float peak)
{
    // 3.16228e-5 is -90 dB (20 x log10 of 10^-4.5), so a zero peak reads -90; a peak of 0.5 gives
    // about -6.02 dB.
    const float floorLevel = 3.16228e-5f;
    const float q = floorLevel > peak ? floorLevel : peak;
    float d = 20.0f * log10f(q);
    if (!(d < 12.0f)) d = 12.0f;
    if (!(d > -90.0f)) d = -90.0f;
    return d;
}

} // namespace

NuvarekPlugin::NuvarekPlugin()
    : Plugin(kParameterCount, kProgramCount, 0)
{
    // All fourteen slots start at their defaults, the meters included, so a meter reads -90 or 0
    // before the first block.
    for (uint32_t i = 0; i < kParameterCount; ++i)
        parameterValues[i].exchange(kParameterSpecs[i].def);
}

NuvarekPlugin::~NuvarekPlugin() = default;

const char* NuvarekPlugin::getLabel() const { return "NuvarekOstrala"; }

const char* NuvarekPlugin::getDescription() const
{
    return "Nuvarek Ostrala: stereo-linked vocal presence, tone, dynamics, de-essing and subtle ambience. 0.2.1 beta.";
}

const char* NuvarekPlugin::getMaker() const { return "Nuvarek"; }
const char* NuvarekPlugin::getHomePage() const { return ""; }
const char* NuvarekPlugin::getLicense() const { return "Copyright (C) Nuvarek. All rights reserved."; }
uint32_t NuvarekPlugin::getVersion() const { return d_version(0, 2, 2); }
int64_t NuvarekPlugin::getUniqueId() const { return d_cconst('N', 'v', 'o', '1'); }

void NuvarekPlugin::initAudioPort(bool input, uint32_t index, AudioPort& port)
{
    Plugin::initAudioPort(input, index, port);
    port.groupId = kPortGroupStereo;
}

void NuvarekPlugin::initParameter(uint32_t index, Parameter& parameter)
{
    const ParameterSpec& spec = kParameterSpecs[index];
    parameter.name = spec.name;
    parameter.symbol = spec.symbol;
    parameter.unit = spec.unit;
    parameter.ranges.min = spec.min;
    parameter.ranges.max = spec.max;
    parameter.ranges.def = spec.def;
    // Indices from kInputParameterCount on are the meters, which the host only reads.
    parameter.hints = index < kInputParameterCount ? kParameterIsAutomatable : kParameterIsOutput;
    if (index == kParameterBypass) {
        // Bypass replaces the plain control hints so the host can treat it as its own bypass
        // switch.
        parameter.hints = kParameterIsAutomatable | kParameterIsBoolean;
        parameter.designation = kParameterDesignationBypass;
    }
}

void NuvarekPlugin::initProgramName(uint32_t index, String& programName)
{
    programName = kProgramNames[index];
}

float NuvarekPlugin::getParameterValue(uint32_t index) const
{
    // An index outside the table reads as 0 instead of reading past the array.
    return index < kParameterCount ? parameterValues[index].load() : 0.0f;
}

// Only the ten controls are written from outside; non-finite values are ignored.
void NuvarekPlugin::setParameterValue(uint32_t index, float value)
{
    // Meter indices are refused here, so only run writes them.
    if (index >= kInputParameterCount || !std::isfinite(value))
        return;
    parameterValues[index].exchange(clampToSpec(index, value));
}

void NuvarekPlugin::loadProgram(uint32_t index)
{
    if (index >= kProgramCount)
        return;
    // Preset values pass through the same finiteness check and clamp as a host write.
    for (uint32_t i = 0; i < kInputParameterCount; ++i)
        setParameterValue(i, kProgramPresets[index].values[i]);
}

// Each control read once; a value that is not finite leaves its target as it was.
void NuvarekPlugin::refreshTargets()
{
    for (uint32_t i = 0; i < kInputParameterCount; ++i) {
        const float value = parameterValues[i].load();
        if (std::isfinite(value))
            chain.targets[i] = clampToSpec(i, value);
    }
}

void NuvarekPlugin::activate()
{
    refreshTargets();
    chain.prepare(getSampleRate());
}

void NuvarekPlugin::sampleRateChanged(double newSampleRate)
{
    // Only re-prepares; targets keep what the last refreshTargets left.
    chain.prepare(newSampleRate);
}

void NuvarekPlugin::ioChanged(uint16_t numInputs, uint16_t)
{
    // The output count is ignored; the chain processes as many channels as there are inputs.
    channelCount = numInputs;
}

void NuvarekPlugin::run(const float** inputs, float** outputs, uint32_t frames)
{
    // Decaying filters, envelopes and delay lines reach subnormal values in silence.
    const ScopedFlushDenormals flushDenormals;

    refreshTargets();
    // Zeroed so each meter covers only this block's frames.
    chain.inputPeak = 0.0f;
    chain.outputPeak = 0.0f;
    chain.compReductionMax = 0.0f;
    chain.deessReductionMax = 0.0f;

    chain.process(inputs, outputs, frames, channelCount);

    // Peaks are stored as dBFS levels; the reductions are already in dB and are stored as they
    // are.
    parameterValues[kParameterInPeak].exchange(peakLevel(chain.inputPeak));
    parameterValues[kParameterOutPeak].exchange(peakLevel(chain.outputPeak));
    parameterValues[kParameterCompGr].exchange(chain.compReductionMax);
    parameterValues[kParameterEssGr].exchange(chain.deessReductionMax);
}

Plugin* createPlugin()
{
    return new NuvarekPlugin();
}

END_NAMESPACE_DISTRHO
