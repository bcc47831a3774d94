// A stand-in for DPF's DistrhoUI.hpp, so that the editor's host exchange and pointer input run
// without a window, an X server or an OpenGL context. It declares DISTRHO::UI with the names and
// signatures of the parts of DISTRHO::UI, DGL::TopLevelWidget, DGL::NanoVG and DGL::Window that
// those editor files use, with DGL's real event, geometry and colour types. What the editor would
// hand to DPF (edits, gestures, repaints) goes to a UIHostDouble instead; the window size and the
// scale factor are the double's to set. The drawing files are not built against it.
#pragma once

#include "DistrhoPluginInfo.h"
#include "DistrhoUtils.hpp"
#include "extra/LeakDetector.hpp"

#include "Color.hpp"
#include "Geometry.hpp"

START_NAMESPACE_DGL

class Window
{
public:
    uint getWidth() const noexcept { return width; }
    uint getHeight() const noexcept { return height; }

    uint width = DISTRHO_UI_DEFAULT_WIDTH;
    uint height = DISTRHO_UI_DEFAULT_HEIGHT;
};

END_NAMESPACE_DGL

START_NAMESPACE_DISTRHO

// What the editor sends through DPF, seen from the host's side.
class UIHostDouble
{
public:
    virtual ~UIHostDouble() = default;
    virtual void editParameter(uint32_t index, bool started) = 0;
    virtual void setParameterValue(uint32_t index, float value) = 0;
    virtual void repaint() {}
    virtual void setGeometryConstraints(uint, uint, bool, bool, bool) {}

    double scaleFactor = 1.0;  // what getScaleFactor answers
    DGL::Window window;
};

// The host that the next editor constructed talks to, as DPF hands its exporter's data to the next UI.
inline UIHostDouble*& nextUIHostDouble()
{
    static UIHostDouble* host = nullptr;
    return host;
}

class UI
{
public:
    // DGL::Widget's events, with the fields DGL fills in.
    struct BaseEvent {
        uint mod = 0;
        uint flags = 0;
        uint time = 0;
        virtual ~BaseEvent() noexcept {}
    };
    struct MouseEvent : BaseEvent {
        uint button = 0;
        bool press = false;
        DGL::Point<double> pos;
        DGL::Point<double> absolutePos;
    };
    struct MotionEvent : BaseEvent {
        DGL::Point<double> pos;
        DGL::Point<double> absolutePos;
    };
    struct ScrollEvent : BaseEvent {
        DGL::Point<double> pos;
        DGL::Point<double> absolutePos;
        DGL::Point<double> delta;
        DGL::ScrollDirection direction = DGL::kScrollSmooth;
    };

    UI(uint width = 0, uint height = 0, bool automaticallyScaleAndSetAsMinimumSize = false)
        : host(*nextUIHostDouble())
    {
        (void)automaticallyScaleAndSetAsMinimumSize;
        if (width != 0 && height != 0) {
            host.window.width = width;
            host.window.height = height;
        }
    }
    virtual ~UI() {}

    // DISTRHO::UI
    void editParameter(uint32_t index, bool started) { host.editParameter(index, started); }
    void setParameterValue(uint32_t index, float value) { host.setParameterValue(index, value); }

    // DGL::TopLevelWidget
    DGL::Window& getWindow() const noexcept { return host.window; }
    double getScaleFactor() const noexcept { return host.scaleFactor; }
    void setGeometryConstraints(uint minimumWidth, uint minimumHeight, bool keepAspectRatio = false,
                                bool automaticallyScale = false, bool resizeNowIfAutoScaling = true)
    {
        host.setGeometryConstraints(minimumWidth, minimumHeight, keepAspectRatio, automaticallyScale,
                                    resizeNowIfAutoScaling);
    }
    virtual void repaint() noexcept { host.repaint(); }

    // DGL::NanoVG
    virtual bool loadSharedResources() { return true; }

protected:
    virtual bool onMouse(const MouseEvent&) { return false; }
    virtual bool onMotion(const MotionEvent&) { return false; }
    virtual bool onScroll(const ScrollEvent&) { return false; }
    virtual void onNanoDisplay() = 0;
    virtual void parameterChanged(uint32_t index, float value) = 0;
    virtual void programLoaded(uint32_t index) = 0;

private:
    UIHostDouble& host;
};

extern UI* createUI();

END_NAMESPACE_DISTRHO
