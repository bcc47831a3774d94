// Fuzzes the editor's host exchange and pointer input with event sequences decoded from the
// input: mouse presses and releases of any button, pointer motion and wheel steps at any position
// (raw doubles, or points aimed at the knobs, the program bar and the bypass button), wheel deltas
// of any size, host values with any index and any float bit pattern, program changes with any
// index, window sizes from 0 up, and any scale factor at construction. Drawing is not exercised:
// the editor runs on a stand-in for DPF's UI base (ui-double/DistrhoUI.hpp).
//
// It checks what the host must always be able to rely on: the editor edits only the ten
// controls, every value it sends is finite and within its parameter's range (bypass exactly 0 or
// 1), every edit comes inside a gesture on the same parameter, and no gesture is closed that was
// not opened.
#include "FuzzInput.hpp"

#include "NuvarekUI.hpp"

START_NAMESPACE_DISTRHO

// Drawing is not part of this harness.
void NuvarekUI::onNanoDisplay() {}

namespace {

struct Access : NuvarekUI {
    static constexpr auto mouse = &Access::onMouse;
    static constexpr auto motion = &Access::onMotion;
    static constexpr auto scroll = &Access::onScroll;
    static constexpr auto hostValue = &Access::parameterChanged;
    static constexpr auto hostProgram = &Access::programLoaded;
};

class CheckingHost : public UIHostDouble
{
public:
    void editParameter(uint32_t index, bool started) override
    {
        FUZZ_CHECK(index < kInputParameterCount);
        if (started) {
            ++openGestures[index];
        } else {
            FUZZ_CHECK(openGestures[index] > 0);
            --openGestures[index];
        }
    }

    void setParameterValue(uint32_t index, float value) override
    {
        FUZZ_CHECK(index < kInputParameterCount);
        FUZZ_CHECK(openGestures[index] > 0);
        FUZZ_CHECK(within(value, kParameterSpecs[index].min, kParameterSpecs[index].max));
        if (index == kParameterBypass)
            FUZZ_CHECK(value == 0.0f || value == 1.0f);
    }

private:
    unsigned openGestures[kInputParameterCount] = {};
};

constexpr double kScaleFactors[] = { 1.0, 1.25, 1.5, 2.0, 1.15, 3.0 };

// A canvas point as window pixels at the current window size.
DGL::Point<double> toWindow(const DGL::Window& window, float x, float y)
{
    return DGL::Point<double>(static_cast<double>(x) * window.getWidth() / kCanvasWidth,
                              static_cast<double>(y) * window.getHeight() / kCanvasHeight);
}

DGL::Point<double> position(FuzzInput& in, const DGL::Window& window)
{
    switch (in.byte() % 4) {
    case 0: { // any doubles: NaNs, infinities, far outside the window
        const double x = in.take<double>();
        return DGL::Point<double>(x, in.take<double>());
    }
    case 1: { // anywhere on the canvas and a little beyond
        const float x = in.take<uint16_t>() * (1200.0f / 65535.0f) - 120.0f;
        const float y = in.take<uint16_t>() * (800.0f / 65535.0f) - 80.0f;
        return toWindow(window, x, y);
    }
    case 2: { // on or near a knob's hit circle
        const KnobDescriptor& knob = kKnobDescriptors[in.byte() % kKnobCount];
        const float dx = static_cast<int8_t>(in.byte()) * 0.75f;
        return toWindow(window, knob.cx + dx, knob.cy + static_cast<int8_t>(in.byte()) * 0.75f);
    }
    default: { // along the row of the program bar and the bypass button
        const float x = in.take<uint16_t>() * (960.0f / 65535.0f);
        return toWindow(window, x, kButtonRowTop - 3.0f + (in.byte() % 39));
    }
    }
}

} // namespace

END_NAMESPACE_DISTRHO

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace DISTRHO;

    FuzzInput in(data, size);
    CheckingHost host;
    const uint8_t scaleMode = in.byte();
    host.scaleFactor = scaleMode % 4 == 0 ? in.take<double>() : kScaleFactors[scaleMode % 6];

    nextUIHostDouble() = &host;
    UI* const created = createUI();
    nextUIHostDouble() = nullptr;
    NuvarekUI& ui = *static_cast<NuvarekUI*>(created);

    while (!in.empty()) {
        switch (in.byte() % 8) {
        case 0:
        case 1: {
            UI::MouseEvent ev;
            ev.button = in.byte() % 5;
            ev.press = in.byte() & 1;
            ev.pos = position(in, host.window);
            (ui.*Access::mouse)(ev);
            break;
        }
        case 2:
        case 3: {
            UI::MotionEvent ev;
            ev.pos = position(in, host.window);
            (ui.*Access::motion)(ev);
            break;
        }
        case 4: {
            UI::ScrollEvent ev;
            ev.pos = position(in, host.window);
            const uint8_t mode = in.byte();
            const double dy = mode & 1 ? in.take<double>() : static_cast<int8_t>(mode) / 8.0;
            ev.delta = DGL::Point<double>(0.0, dy);
            (ui.*Access::scroll)(ev);
            break;
        }
        case 5: {
            const uint32_t index = in.index(kParameterCount);
            (ui.*Access::hostValue)(index, in.anyFloat());
            break;
        }
        case 6:
            (ui.*Access::hostProgram)(in.index(kProgramCount));
            break;
        default: // the user resizes the window; 0 stands for a window without a native view
            host.window.width = in.take<uint16_t>() % 4096u;
            host.window.height = in.take<uint16_t>() % 4096u;
            break;
        }
    }

    delete created;
    return 0;
}
