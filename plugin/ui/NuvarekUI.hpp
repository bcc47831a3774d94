// The editor: a NanoVG panel on a fixed logical canvas, and the exchange of values with the host.
#pragma once

#include "DistrhoUI.hpp"
#include "EditorLayout.hpp"
#include "Parameters.hpp"

START_NAMESPACE_DISTRHO

class NuvarekUI : public UI
{
public:
    NuvarekUI();
    ~NuvarekUI() override;

protected:
    // Pointer input (NuvarekUIInput.cpp).
    bool onMouse(const MouseEvent& ev) override;
    bool onMotion(const MotionEvent& ev) override;
    bool onScroll(const ScrollEvent& ev) override;

    // The panel (NuvarekUIPanel.cpp).
    void onNanoDisplay() override;

    // Values from the host (NuvarekUI.cpp).
    void parameterChanged(uint32_t index, float value) override;
    void programLoaded(uint32_t index) override;

private:
    // Panel elements (NuvarekUIElements.cpp); they draw under the caller's canvas scale and font.
    void drawBrandMark(float x, float y);
    void drawKnob(const KnobDescriptor& knob);
    void drawMeter(float x, float y, float w, const char* label, float value, bool isReduction);

    int hitTestKnob(float x, float y) const;
    bool mapPointer(const Point<double>& pos, float& px, float& py) const;
    void sendEdit(uint32_t index, float value);

    float values[kParameterCount];  // the editor's copy of every value, display units
    int32_t dragIndex;              // parameter being dragged, -1 when none
    int32_t hoverIndex;             // parameter of the knob under the pointer, -1 when none
    float dragStartY;               // canvas y of the press that began the drag
    float dragStartValue;
    uint32_t currentProgram;        // the program bar's counter, 0 to 4
    Color textColor;
    Color mutedColor;
    Color accentColor;
    KnobDescriptor knobs[kKnobCount];

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NuvarekUI)
};

END_NAMESPACE_DISTRHO
