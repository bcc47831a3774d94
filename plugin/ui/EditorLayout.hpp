// The editor's layout on its logical canvas and the arithmetic of its pointer input.
// Free of DPF types, so it can be checked without a window.
#pragma once

#include "Parameters.hpp"

#include <cstdint>

// Everything is laid out on a fixed 960 x 640 canvas (3:2, like the 780 x 520 default window
// and the 600 x 400 minimum), origin top left, y downwards.
constexpr float kCanvasWidth = 960.0f;
constexpr float kCanvasHeight = 640.0f;

struct KnobDescriptor {
    int32_t parameter;  // the ParameterIndex the knob shows and edits
    float cx;
    float cy;
    float radius;
    const char* label;  // caption under the knob
};

constexpr int kKnobCount = 9;

// Draw order and hit-test order: the main knob, the two rows of three, then the two gains.
constexpr KnobDescriptor kKnobDescriptors[kKnobCount] = {
    { kParameterFront,   250.0f, 291.0f, 75.0f, "OSTRALA" },
    { kParameterBody,    492.0f, 235.0f, 35.0f, "CUERPO" },
    { kParameterClarity, 640.0f, 235.0f, 35.0f, "CLARIDAD" },
    { kParameterControl, 788.0f, 235.0f, 35.0f, "COMPRESION" },
    { kParameterDeess,   492.0f, 375.0f, 35.0f, "SUAVIZAR ESES" },
    { kParameterSpace,   640.0f, 375.0f, 35.0f, "AMBIENTE" },
    { kParameterMix,     788.0f, 375.0f, 35.0f, "MEZCLA" },
    { kParameterInput,   170.0f, 507.0f, 26.0f, "ENTRADA" },
    { kParameterOutput,  790.0f, 507.0f, 26.0f, "SALIDA" },
};

// The row of the program bar and the bypass button, bounds included.
constexpr float kButtonRowTop = 133.0f;
constexpr float kButtonRowBottom = 165.0f;
constexpr float kProgramBarLeft = 47.0f;
constexpr float kProgramBarRight = 712.0f;
constexpr float kBypassButtonLeft = 735.0f;
constexpr float kBypassButtonRight = 911.0f;

// A knob reacts a little beyond its drawn radius.
constexpr float kKnobHitMargin = 12.0f;

// 180 canvas units of vertical travel span a parameter's whole range.
constexpr float kDragTravel = 180.0f;

// One wheel notch moves a parameter by a hundredth of its range.
constexpr float kWheelStep = 0.01f;

// A window pixel position mapped onto the canvas, each axis on its own. A window of zero width or
// height maps nothing: the result is false and px, py are left alone.
inline bool mapToCanvas(double x, double y, uint32_t windowWidth, uint32_t windowHeight, float& px, float& py)
{
    if (windowWidth == 0 || windowHeight == 0)
        return false;
    px = static_cast<float>(x) * kCanvasWidth / static_cast<float>(windowWidth);
    py = static_cast<float>(y) * kCanvasHeight / static_cast<float>(windowHeight);
    return true;
}

// The parameter of the first knob whose hit circle strictly holds (x, y), else -1.
inline int findKnob(const KnobDescriptor (&knobs)[kKnobCount], float x, float y)
{
    for (const KnobDescriptor& knob : knobs) {
        const float dx = x - knob.cx;
        const float dy = y - knob.cy;
        const float r = knob.radius + kKnobHitMargin;
        if (r * r > dx * dx + dy * dy)
            return knob.parameter;
    }
    return -1;
}

inline bool inButtonRow(float py) { return py >= kButtonRowTop && py <= kButtonRowBottom; }
inline bool onProgramBar(float px) { return px >= kProgramBarLeft && px <= kProgramBarRight; }
inline bool onBypassButton(float px) { return px >= kBypassButtonLeft && px <= kBypassButtonRight; }

inline float parameterRange(uint32_t index)
{
    return kParameterSpecs[index].max - kParameterSpecs[index].min;
}

// Bypass flips around 0.5; a value that is not a number turns bypass on.
inline float toggledBypass(float value) { return value > 0.5f ? 0.0f : 1.0f; }

// The value of a drag that began at startY with startValue, now at py (upwards raises it).
inline float dragValue(uint32_t index, float startValue, float startY, float py)
{
    return clampToSpec(index, parameterRange(index) * (startY - py) / kDragTravel + startValue);
}

// The value after a wheel movement of deltaY notches (positive: away from the user).
inline float wheelValue(uint32_t index, float value, float deltaY)
{
    return clampToSpec(index, parameterRange(index) * deltaY * kWheelStep + value);
}
