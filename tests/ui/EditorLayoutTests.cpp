// The editor's pointer arithmetic without a window: mapping, zones, hit test, clamps and steps.
#include "ui/EditorLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A quiet NaN, standing for a value a host might send, fed to the toggle, drag and wheel helpers
// to check where each lands.
const float kNaN = std::nanf("");

TEST(EditorLayout, PointerMapsOntoTheCanvasAxisByAxis)
{
    float px = -1.0f, py = -1.0f;
    // Each axis is scaled on its own to the 960 x 640 canvas: 100 * 960 / 780 ≈ 123.08 and 120 *
    // 640 / 520 ≈ 147.69.
    ASSERT_TRUE(mapToCanvas(100.0, 120.0, 780, 520, px, py));
    EXPECT_FLOAT_EQ(px, 123.07692f);
    EXPECT_FLOAT_EQ(py, 147.69231f);
    EXPECT_TRUE(inButtonRow(py) && onProgramBar(px));

    ASSERT_TRUE(mapToCanvas(650.0, 120.0, 780, 520, px, py));
    EXPECT_FLOAT_EQ(px, 800.0f);
    EXPECT_TRUE(inButtonRow(py) && onBypassButton(px));

    // 240 * 640 / 480 = 320, while x keeps 480, so a window off the 3:2 ratio stretches rather
    // than letterboxes.
    ASSERT_TRUE(mapToCanvas(480.0, 240.0, 960, 480, px, py));  // not 3:2: the axes stay independent
    EXPECT_FLOAT_EQ(px, 480.0f);
    EXPECT_FLOAT_EQ(py, 320.0f);
}

TEST(EditorLayout, WindowOfZeroSizeMapsNothing)
{
    float px = 7.0f, py = 8.0f;
    // A zero width or height makes the map fail and leaves both outputs untouched.
    EXPECT_FALSE(mapToCanvas(10.0, 10.0, 0, 520, px, py));
    EXPECT_FALSE(mapToCanvas(10.0, 10.0, 780, 0, px, py));
    EXPECT_EQ(px, 7.0f);
    EXPECT_EQ(py, 8.0f);
}

TEST(EditorLayout, ButtonRowBoundsAreIncluded)
{
    // The row spans y 133 to 165, the bar x 47 to 712 and the button x 735 to 911, each with both
    // ends included; x 720 is in the gap between them.
    struct Case { float px, py; bool bar, bypass; } cases[] = {
        { 47, 133, true, false }, { 712, 165, true, false }, { 735, 133, false, true }, { 911, 165, false, true },
        { 720, 150, false, false }, { 46.9f, 150, false, false }, { 911.1f, 150, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(inButtonRow(c.py));
        EXPECT_EQ(onProgramBar(c.px), c.bar) << c.px;
        EXPECT_EQ(onBypassButton(c.px), c.bypass) << c.px;
    }
    EXPECT_FALSE(inButtonRow(132.9f));
    EXPECT_FALSE(inButtonRow(165.1f));
}

TEST(EditorLayout, HitTestAnswersTheKnobsParameterInsideRadiusPlus12)
{
    // A point hits only when its distance is strictly below the knob's radius plus 12; a miss
    // answers -1.
    struct Case { float x, y; int parameter; } cases[] = {
        { 337, 291, -1 },  // exactly 87 from the main knob's centre: outside
        { 336, 291, kParameterFront },
        { 250, 205, kParameterFront },
        { 170, 507, kParameterInput },
        { 790, 545, -1 },  // 38 below the output knob's centre
        { 790, 544, kParameterOutput },
        { 492, 235, kParameterBody },
        { 640, 375, kParameterSpace },
        { 930, 300, -1 },
        { 300, 149, -1 },  // the button row
    };
    for (const Case& c : cases)
        EXPECT_EQ(findKnob(kKnobDescriptors, c.x, c.y), c.parameter) << c.x << ", " << c.y;
}

TEST(EditorLayout, BypassToggleFlipsAroundOneHalf)
{
    // Values up to 0.5 toggle to 1 and values above it to 0; NaN also toggles to 1.
    EXPECT_EQ(toggledBypass(0.0f), 1.0f);
    EXPECT_EQ(toggledBypass(1.0f), 0.0f);
    EXPECT_EQ(toggledBypass(0.5f), 1.0f);
    EXPECT_EQ(toggledBypass(0.7f), 0.0f);
    EXPECT_EQ(toggledBypass(kNaN), 1.0f);
}

TEST(EditorLayout, DragSpansTheRangeIn180UnitsAndClamps)
{
    // 18 units upward add 18 / 180 of the range: 55 + 10 = 65, and the result is clamped to the
    // range.
    EXPECT_EQ(dragValue(kParameterFront, 55.0f, 300.0f, 282.0f), 65.0f);
    EXPECT_EQ(dragValue(kParameterFront, 55.0f, 300.0f, 200.0f), 100.0f);
    EXPECT_EQ(dragValue(kParameterFront, 55.0f, 300.0f, 300.0f), 55.0f);
    EXPECT_EQ(dragValue(kParameterFront, 55.0f, 300.0f, 700.0f), 0.0f);
    EXPECT_EQ(dragValue(kParameterInput, 0.0f, 300.0f, 255.0f), 9.0f);
    EXPECT_EQ(dragValue(kParameterFront, kNaN, 300.0f, 282.0f), 100.0f);  // a host's NaN leaves as the maximum
}

TEST(EditorLayout, WheelNotchIsAHundredthOfTheRange)
{
    // One notch adds a hundredth of the range, so 0.36 for the input knob, clamped at the range's
    // ends.
    EXPECT_EQ(wheelValue(kParameterFront, 55.0f, 1.0f), 56.0f);
    EXPECT_EQ(wheelValue(kParameterInput, 0.0f, 1.0f), 0.35999998f);
    EXPECT_EQ(wheelValue(kParameterOutput, 0.0f, -1.0f), -0.35999998f);
    EXPECT_EQ(wheelValue(kParameterFront, 99.5f, 1.0f), 100.0f);
    EXPECT_EQ(wheelValue(kParameterMix, kNaN, -1.0f), 100.0f);
}

} // namespace
