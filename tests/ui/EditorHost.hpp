// A small CLAP host that opens the plug-in's editor in a virtual X server: its own Xvfb, a parent
// window, the host extensions DPF's editor asks for (gui on X11, timer support, params), regular
// process calls (DPF hands the editor's edits over only there), pixel grabs and xdotool input.
#pragma once

#include "ClapHost.hpp"

#include "clap/ext/gui.h"
#include "clap/ext/timer-support.h"

#include <sys/types.h>

struct _XDisplay;

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A virtual X server on a free display, for the lifetime of the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    bool ok() const { return number >= 0; }
    std::string name() const { return ":" + std::to_string(number); }

private:
    pid_t pid = -1;
    int number = -1;
};

struct Rgb {
    int r, g, b;
};

// One event the plug-in sent to the host from process: a gesture begin or end, or a value.
struct ParamEvent {
    uint16_t type;  // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or CLAP_EVENT_PARAM_VALUE
    clap_id param;
    double value;
};

class EditorHost {
public:
    // Loads the CLAP file, creates and activates the plug-in and starts processing.
    explicit EditorHost(const std::string& clapPath);
    ~EditorHost();

    bool loaded() const { return plugin != nullptr; }

    // Opens the editor in a new parent window; a scale of 0 leaves DPF's own. When width is not 0
    // the editor is sized to width x height (through adjust_size) before it is shown.
    bool openEditor(double scale = 0.0, uint32_t width = 0, uint32_t height = 0);

    // Runs timers, X events and process calls until ready() holds or the timeout passes.
    bool pumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void pumpFor(std::chrono::milliseconds duration);

    // Audio fed into the following process calls: a sine of this peak level (0 for silence).
    void setInputPeak(float peak) { inputPeak = peak; }

    bool loadState(const std::string& state);

    const clap_plugin_gui_t* gui() const { return guiExt; }
    const clap_plugin_t* instance() const { return plugin; }
    unsigned long editorWindow() const { return child; }

    // The editor window's current size as the X server has it.
    bool editorSize(uint32_t& width, uint32_t& height) const;

    // Grabs the editor window; pixel() reads the last grab.
    bool grab();
    Rgb pixel(int x, int y) const;
    uint32_t grabbedWidth() const { return grabWidth; }
    uint32_t grabbedHeight() const { return grabHeight; }
    // Writes the last grab as a binary PPM file (for looking at a failure).
    bool savePicture(const std::string& path) const;
    // The pixels of a rectangle of the last grab, for comparing two looks.
    std::vector<uint32_t> region(int x, int y, int w, int h) const;

    // Runs xdotool against the editor window, e.g. "mousemove --window %w 10 10 click 1"; %w
    // stands for the window id.
    bool xdotool(const std::string& arguments);

    // Parameter events from process since the last call.
    std::vector<ParamEvent> takeEvents();

private:
    static const void* getExtension(const char* id);
    static bool registerTimer(const clap_host_t* host, uint32_t period, clap_id* id);
    static bool unregisterTimer(const clap_host_t* host, clap_id id);

    void processBlock();

    // The plug-in file and instance, through the host tests' CLAP host core (tests/host).
    std::unique_ptr<ClapModule> module;
    std::unique_ptr<ClapPlugin> clap;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* guiExt = nullptr;
    const clap_plugin_timer_support_t* timerExt = nullptr;

    _XDisplay* display = nullptr;  // the host's own connection; Xlib stays out of this header
    unsigned long parent = 0;
    unsigned long child = 0;
    bool editorOpen = false;

    std::vector<clap_id> timers;
    clap_id nextTimer = 1;

    std::vector<ParamEvent> events;
    float inputPeak = 0.0f;
    double phase = 0.0;

    std::vector<uint32_t> grabbed;
    uint32_t grabWidth = 0;
    uint32_t grabHeight = 0;
};
