// The parameter and program tables, shared by the processor and the editor.
// Each side compiles them in as its own constant copy.
#pragma once

#include <cstdint>

enum ParameterIndex : uint32_t {
    kParameterInput = 0,
    kParameterFront,
    kParameterBody,
    kParameterClarity,
    kParameterControl,
    kParameterDeess,
    kParameterSpace,
    kParameterMix,
    kParameterOutput,
    kParameterBypass,
    kParameterInPeak,   // meter: peak of the sanitised input of the last block, dBFS
    kParameterOutPeak,  // meter: peak of the output of the last block, dBFS
    kParameterCompGr,   // meter: largest compressor reduction of the last block, dB
    kParameterEssGr,    // meter: largest de-esser reduction of the last block, dB
};

constexpr uint32_t kInputParameterCount = 10;  // indices below are the controls
constexpr uint32_t kParameterCount = 14;
constexpr uint32_t kProgramCount = 5;

struct ParameterSpec {
    const char* name;
    const char* symbol;
    const char* unit;  // "" where there is none
    float min;
    float max;
    float def;
};

// Values in display units: dB for the gains and meters, percent for the amounts, 0 or 1 for bypass.
constexpr ParameterSpec kParameterSpecs[kParameterCount] = {
    { "Entrada",             "input",    "dB", -18.0f,  18.0f,   0.0f },
    { "Ostrala",             "front",    "%",    0.0f, 100.0f,  55.0f },
    { "Cuerpo",              "body",     "%",    0.0f, 100.0f,  35.0f },
    { "Claridad",            "clarity",  "%",    0.0f, 100.0f,  35.0f },
    { "Compresion",          "control",  "%",    0.0f, 100.0f,  40.0f },
    { "Suavizar eses",       "deess",    "%",    0.0f, 100.0f,  40.0f },
    { "Ambiente",            "space",    "%",    0.0f, 100.0f,   0.0f },
    { "Mezcla",              "mix",      "%",    0.0f, 100.0f, 100.0f },
    { "Salida",              "output",   "dB", -24.0f,  12.0f,   0.0f },
    { "Bypass",              "bypass",   "",     0.0f,   1.0f,   0.0f },
    { "Entrada pico",        "in_peak",  "dB", -90.0f,  12.0f, -90.0f },
    { "Salida pico",         "out_peak", "dB", -90.0f,  12.0f, -90.0f },
    { "Reduccion compresor", "comp_gr",  "dB",   0.0f,  30.0f,   0.0f },
    { "Reduccion eses",      "ess_gr",   "dB",   0.0f,  12.0f,   0.0f },
};

// The ten control values of one program, in ParameterIndex order.
struct ProgramPreset {
    float values[kInputParameterCount];
};

constexpr ProgramPreset kProgramPresets[kProgramCount] = {
    //  input front body clarity control deess space  mix  output bypass
    {{  0.0f, 55.0f, 35.0f, 35.0f, 40.0f, 40.0f,  0.0f, 100.0f,  0.0f, 0.0f }},
    {{  0.0f, 75.0f, 45.0f, 50.0f, 65.0f, 60.0f,  5.0f, 100.0f, -1.0f, 0.0f }},
    {{  0.0f, 35.0f, 50.0f, 15.0f, 30.0f, 45.0f, 15.0f, 100.0f,  0.0f, 0.0f }},
    {{  0.0f, 25.0f, 15.0f, 20.0f,  0.0f,  0.0f,  0.0f, 100.0f,  0.0f, 0.0f }},
    {{  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f, 100.0f,  0.0f, 1.0f }},
};

constexpr const char* kProgramNames[kProgramCount] = {
    "01 - Voz natural",
    "02 - Urbano al frente",
    "03 - Suave e intima",
    "04 - Cadena ya procesada",
    "05 - Referencia original",
};

// A control value clamped to its row's range: not below max, else max; then not above min, else min.
// A NaN falls to max and then stays there (NaN comparisons are false).
constexpr float clampToSpec(uint32_t index, float value)
{
    const ParameterSpec& spec = kParameterSpecs[index];
    if (!(value < spec.max)) value = spec.max;
    if (!(value > spec.min)) value = spec.min;
    return value;
}
