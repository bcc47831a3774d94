// Pointer input: program bar, bypass button, knob drags, resets and wheel steps.
#include "NuvarekUI.hpp"

START_NAMESPACE_DISTRHO

namespace {

constexpr uint kLeftButton = 1;
constexpr uint kResetButton = 2;  // DGL's right button; the help line promises a right click resets

} // namespace

int NuvarekUI::hitTestKnob(float x, float y) const
{
    return findKnob(knobs, x, y);
}

// A window of zero size maps nothing, and the event is left alone.
bool NuvarekUI::mapPointer(const Point<double>& pos, float& px, float& py) const
{
    const Window& window = getWindow();
    return mapToCanvas(pos.getX(), pos.getY(), window.getWidth(), window.getHeight(), px, py);
}

// One edit inside a gesture of its own.
void NuvarekUI::sendEdit(uint32_t index, float value)
{
    editParameter(index, true);
    values[index] = value;
    setParameterValue(index, value);
    repaint();
    editParameter(index, false);
}

bool NuvarekUI::onMouse(const MouseEvent& ev)
{
    if (!ev.press) {
        // Releasing any button ends a drag.
        if (dragIndex < 0)
            return false;
        editParameter(static_cast<uint32_t>(dragIndex), false);
        dragIndex = -1;
        return true;
    }

    float px, py;
    if (!mapPointer(ev.pos, px, py))
        return false;

    if (ev.button == kLeftButton && inButtonRow(py)) {
        if (onProgramBar(px)) {
            // The bar steps the editor's own counter and sends the program's values as edits;
            // no host program is selected.
            currentProgram = (currentProgram + 1) % kProgramCount;
            for (uint32_t p = 0; p < kInputParameterCount; ++p)
                sendEdit(p, clampToSpec(p, kProgramPresets[currentProgram].values[p]));
            return true;
        }
        if (onBypassButton(px)) {
            sendEdit(kParameterBypass, clampToSpec(kParameterBypass, toggledBypass(values[kParameterBypass])));
            return true;
        }
    }

    const int k = hitTestKnob(px, py);
    if (k < 0)
        return false;
    const uint32_t index = static_cast<uint32_t>(k);

    if (ev.button == kLeftButton) {
        dragIndex = k;
        dragStartY = py;
        dragStartValue = values[index];
        editParameter(index, true);
        return true;
    }
    if (ev.button == kResetButton) {
        sendEdit(index, clampToSpec(index, kParameterSpecs[index].def));
        return true;
    }
    return false;
}

bool NuvarekUI::onMotion(const MotionEvent& ev)
{
    float px, py;
    if (!mapPointer(ev.pos, px, py))
        return false;

    if (dragIndex >= 0) {
        // The value follows the distance from the press, not the path; sent on every motion.
        const uint32_t d = static_cast<uint32_t>(dragIndex);
        const float v = dragValue(d, dragStartValue, dragStartY, py);
        values[d] = v;
        setParameterValue(d, v);
        repaint();
        return true;
    }

    const int h = hitTestKnob(px, py);
    if (h != hoverIndex) {
        hoverIndex = h;
        repaint();
    }
    return false;
}

bool NuvarekUI::onScroll(const ScrollEvent& ev)
{
    float px, py;
    if (!mapPointer(ev.pos, px, py))
        return false;

    const int k = hitTestKnob(px, py);
    if (k < 0)
        return false;
    const uint32_t index = static_cast<uint32_t>(k);
    sendEdit(index, wheelValue(index, values[index], static_cast<float>(ev.delta.getY())));
    return true;
}

END_NAMESPACE_DISTRHO
