// Knobs, meters and the brand mark, in canvas units under the panel's scale and font.
#include "NuvarekUI.hpp"

#include <cstdio>
#include <math.h>

START_NAMESPACE_DISTRHO

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTrackStart = 0.75f * kPi;  // 135 degrees, lower left
constexpr float kTrackEnd = 2.25f * kPi;    // 45 degrees past a full turn, lower right
constexpr float kTrackSweep = 1.5f * kPi;   // 270 degrees, open at the bottom

struct MarkPoint {
    float x;
    float y;
};

// The brand mark in its own units: a slanted N and the stroke that swings out under it.
constexpr MarkPoint kMarkLetter[14] = {
    { 0, 0 }, { 36, 0 }, { 88, 92 }, { 88, 0 }, { 124, 0 }, { 124, 169 }, { 90, 169 },
    { 36, 76 }, { 36, 120 }, { 28, 126 }, { 18, 130 }, { 8, 128 }, { 2, 122 }, { 0, 114 },
};
constexpr MarkPoint kMarkSwing[14] = {
    { -15, 150 }, { 0, 128 }, { 14, 118 }, { 30, 114 }, { 43, 118 }, { 40, 132 }, { 28, 136 },
    { 16, 146 }, { 8, 162 }, { 6, 182 }, { 12, 200 }, { 24, 217 }, { 0, 208 }, { -12, 184 },
};

constexpr int kAlignLeft = NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE;
constexpr int kAlignCenter = NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE;
constexpr int kAlignRight = NanoVG::ALIGN_RIGHT | NanoVG::ALIGN_MIDDLE;

} // namespace

void NuvarekUI::drawBrandMark(float x, float y)
{
    const auto polygon = [this](const MarkPoint (&points)[14]) {
        beginPath();
        moveTo(points[0].x, points[0].y);
        for (int i = 1; i < 14; ++i)
            lineTo(points[i].x, points[i].y);
        closePath();
    };

    save();
    translate(x, y);
    scale(0.36f, 0.36f);

    polygon(kMarkLetter);
    fillPaint(linearGradient(0.0f, 0.0f, 95.0f, 180.0f, Color(249, 250, 251, 1.0f), Color(116, 125, 137, 1.0f)));
    fill();

    polygon(kMarkSwing);
    fillPaint(linearGradient(0.0f, 115.0f, 20.0f, 220.0f, textColor, Color(109, 117, 126, 1.0f)));
    fill();

    restore();
}

void NuvarekUI::drawKnob(const KnobDescriptor& knob)
{
    const uint32_t p = static_cast<uint32_t>(knob.parameter);
    const float lo = kParameterSpecs[p].min;
    const float hi = kParameterSpecs[p].max;
    const float n = (values[p] - lo) / (hi - lo);  // unclamped: values from the host may lie outside
    const bool large = knob.radius > 50.0f;
    const float arcWidth = large ? 7.0f : 4.0f;

    beginPath();
    arc(knob.cx, knob.cy, knob.radius, kTrackStart, kTrackEnd, CW);
    strokeColor(Color(43, 49, 54, 1.0f));
    strokeWidth(arcWidth);
    stroke();

    const float a = n * kTrackSweep + kTrackStart;

    if (n > 0.001f) {
        beginPath();
        arc(knob.cx, knob.cy, knob.radius, kTrackStart, a, CW);
        strokeColor(p == kParameterFront ? accentColor : textColor);
        strokeWidth(arcWidth);
        stroke();
    }

    // The body's ramp spans the whole diameter, 10 units beyond its edge at either end.
    beginPath();
    circle(knob.cx, knob.cy, knob.radius - 10.0f);
    fillPaint(linearGradient(knob.cx, knob.cy - knob.radius, knob.cx, knob.cy + knob.radius,
                             Color(46, 51, 57, 1.0f), Color(19, 23, 28, 1.0f)));
    fill();
    strokeWidth(1.0f);
    strokeColor(Color(60, 67, 75, 1.0f));
    stroke();

    beginPath();
    moveTo(knob.cx + (knob.radius - 21.0f) * cosf(a), knob.cy + (knob.radius - 21.0f) * sinf(a));
    lineTo(knob.cx + (knob.radius - 14.0f) * cosf(a), knob.cy + (knob.radius - 14.0f) * sinf(a));
    strokeColor(accentColor);
    strokeWidth(2.0f);
    stroke();

    // The gains in dB with sign and one decimal, the amounts in whole percent; no unit.
    char buffer[32];
    const bool isGain = p == kParameterInput || p == kParameterOutput;
    std::snprintf(buffer, sizeof(buffer), isGain ? "%+.1f" : "%.0f", static_cast<double>(values[p]));
    fontSize(large ? 46.0f : 15.0f);
    fillColor(textColor);
    textAlign(kAlignCenter);
    text(knob.cx, large ? knob.cy : knob.cy + 2.0f, buffer, nullptr);

    fontSize(10.0f);
    fillColor(mutedColor);
    textAlign(kAlignCenter);
    text(knob.cx, knob.cy + knob.radius + 22.0f, knob.label, nullptr);
}

void NuvarekUI::drawMeter(float x, float y, float w, const char* label, float value, bool isReduction)
{
    fontSize(10.0f);
    fillColor(mutedColor);
    textAlign(kAlignLeft);
    text(x, y, label, nullptr);

    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f dB", static_cast<double>(value));
    fontSize(10.0f);
    fillColor(textColor);
    textAlign(kAlignRight);
    text(x + w, y, buffer, nullptr);

    beginPath();
    roundedRect(x, y + 13.0f, w, 5.0f, 2.0f);
    fillColor(Color(36, 42, 47, 1.0f));
    fill();

    // Reduction: 0 to 18 dB; level: -60 to 0 dBFS. A value that is not a number fills the bar.
    float f = isReduction ? value / 18.0f : (value + 60.0f) / 60.0f;
    if (!(f < 1.0f)) f = 1.0f;
    if (f < 0.0f) f = 0.0f;
    float barWidth = f * w;
    if (barWidth < 1.0f) barWidth = 1.0f;

    const bool warning = !isReduction && value > -0.5f;

    beginPath();
    roundedRect(x, y + 13.0f, barWidth, 5.0f, 2.0f);
    fillColor(warning ? Color(243, 128, 102, 1.0f) : accentColor);
    fill();
}

END_NAMESPACE_DISTRHO
