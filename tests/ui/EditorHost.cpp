/*
 * Drives the plug-in's CLAP editor on an X display for UI tests. VirtualDisplay starts an Xvfb
 * server and reads back the display number it took. EditorHost loads the module, then creates and
 * activates its single plug-in, answering the plug-in's gui and timer-support queries. openEditor
 * embeds the editor in a parent window and waits for it to map. From then on, pumpUntil advances
 * everything: each turn drains X events, fires every registered timer and processes one audio
 * block. grab copies the editor window, and pixel, region and savePicture read that copy. xdotool
 * sends input to the editor window, and takeEvents hands over the parameter events the processor
 * emitted.
 */
#include "EditorHost.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// Block size given to activate and used by every processBlock.
constexpr uint32_t kBlockFrames = 256;
constexpr double kSampleRate = 48000.0;

// Returning 0 keeps Xlib's default handler, which exits the process, out of the way. A query on a
// vanished window then just reports failure.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

} // namespace

// ---------------------------------------------------------------------------------------------

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    // If the pipe or the fork fails, the constructor returns without a server.
    if (pipe(fds) != 0)
        return;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: the server would otherwise restart, refusing connections for a moment,
        // whenever a test's last client leaves.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", "+extension", "GLX", static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit keeps the child from running the parent's exit
        // handlers.
        _exit(127);
    }
    // The parent closes its write end, so read sees end of file if Xvfb exits without writing.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }

    // Xvfb writes the display number it took, then a newline.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Polls in 100 ms steps so the 15 s deadline is checked even when nothing arrives. A reply of
    // "99\n" gives display 99.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{ fds[0], POLLIN, 0 };
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    // number is set only once a whole line has arrived.
    if (text.find('\n') != std::string::npos)
        number = std::atoi(text.c_str());
}

VirtualDisplay::~VirtualDisplay()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Reaps the server so no zombie remains.
        waitpid(pid, nullptr, 0);
    }
}

// ---------------------------------------------------------------------------------------------

EditorHost::EditorHost(const std::string& clapPath)
    : module(new ClapModule(clapPath))
{
    if (!module->isLoaded()) {
        std::fprintf(stderr, "editor host: %s\n", module->error().c_str());
        return;
    }
    // The library stays loaded: X and GL libraries it pulled in do not all survive an unload.
    module->keepLoaded();
    // Only a module with exactly one plug-in is used. Otherwise plugin stays null and openEditor
    // fails.
    if (module->factory->get_plugin_count(module->factory) != 1)
        return;
    clap.reset(new ClapPlugin(*module));
    // registerTimer and unregisterTimer find this host through owner, so it must be set before the
    // plug-in can call them.
    clap->owner = this;
    clap->extraHostExtension = getExtension;
    if (!clap->isCreated() || !clap->activate(kSampleRate, kBlockFrames)) {
        clap.reset();
        return;
    }
    plugin = clap->plugin;
    guiExt = clap->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    timerExt = clap->extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
}

EditorHost::~EditorHost()
{
    // hide and destroy are called only when create succeeded. The editor goes before the plug-in,
    // the plug-in before its module, and the X window last.
    if (plugin != nullptr && editorOpen) {
        guiExt->hide(plugin);
        guiExt->destroy(plugin);
    }
    clap.reset();
    module.reset();
    if (display != nullptr) {
        if (parent != 0)
            XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
}

const void* EditorHost::getExtension(const char* id)
{
    // Function-local statics shared by every host. request_resize accepts any size and leaves the
    // parent unchanged.
    static const clap_host_gui_t gui = {
        [](const clap_host_t*) {},                                  // resize_hints_changed
        [](const clap_host_t*, uint32_t, uint32_t) { return true; },  // request_resize
        [](const clap_host_t*) { return false; },                   // request_show
        [](const clap_host_t*) { return false; },                   // request_hide
        [](const clap_host_t*, bool) {},                            // closed
    };
    static const clap_host_timer_support_t timer = { registerTimer, unregisterTimer };
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &gui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timer;
    return nullptr;
}

// Ids come from the nextTimer counter. The period is ignored: every timer fires once per pumpUntil
// turn.
bool EditorHost::registerTimer(const clap_host_t* h, uint32_t, clap_id* id)
{
    auto* self = static_cast<EditorHost*>(ClapPlugin::fromHost(h)->owner);
    *id = self->nextTimer++;
    self->timers.push_back(*id);
    return true;
}

bool EditorHost::unregisterTimer(const clap_host_t* h, clap_id id)
{
    auto* self = static_cast<EditorHost*>(ClapPlugin::fromHost(h)->owner);
    // Returns false for an id that was never registered or is already gone.
    for (auto it = self->timers.begin(); it != self->timers.end(); ++it) {
        if (*it == id) {
            self->timers.erase(it);
            return true;
        }
    }
    return false;
}

bool EditorHost::openEditor(double scale, uint32_t width, uint32_t height)
{
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "editor host: %s\n", what);
        return false;
    };
    if (plugin == nullptr || guiExt == nullptr || timerExt == nullptr)
        return fail("no plug-in with clap.gui and clap.timer-support");
    if (display == nullptr) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return fail("cannot open the X display");
        XSetErrorHandler(ignoreXError);
    }
    // Asks for an embedded editor, not a floating one.
    if (!guiExt->is_api_supported(plugin, CLAP_WINDOW_API_X11, false) ||
        !guiExt->create(plugin, CLAP_WINDOW_API_X11, false))
        return fail("no embedded X11 editor");
    editorOpen = true;
    if (scale > 0.0)
        guiExt->set_scale(plugin, scale);

    const int screen = DefaultScreen(display);
    parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1280, 1024, 0, 0,
                                 BlackPixel(display, screen));
    XMapWindow(display, parent);
    XSync(display, False);

    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    if (!guiExt->set_parent(plugin, &window))
        return fail("set_parent refused");
    // A width of 0 keeps the editor's own size. adjust_size may change the requested width and
    // height.
    if (width != 0) {
        uint32_t w = width, h = height;
        guiExt->adjust_size(plugin, &w, &h);
        guiExt->set_size(plugin, w, h);
    }
    if (!guiExt->show(plugin))
        return fail("show refused");

    // Wait until the editor's window stands inside the parent, mapped.
    return pumpUntil([this] {
        // The parent's first child is taken as the editor window, found afresh at every poll.
        Window root, up, *children = nullptr;
        unsigned count = 0;
        child = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) && count > 0)
            child = children[0];
        if (children != nullptr)
            XFree(children);
        XWindowAttributes attributes;
        return child != 0 && XGetWindowAttributes(display, child, &attributes) && attributes.map_state == IsViewable;
    }) || fail("the editor window was not mapped");
}

void EditorHost::processBlock()
{
    // A 997 Hz sine at inputPeak on both channels. phase carries over between blocks, so the tone
    // runs on without jumps.
    float left[kBlockFrames], right[kBlockFrames], outLeft[kBlockFrames], outRight[kBlockFrames];
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        left[i] = right[i] = inputPeak * static_cast<float>(std::sin(phase));
        phase += 2.0 * M_PI * 997.0 / kSampleRate;
    }
    const float* inputs[2] = { left, right };
    float* outputs[2] = { outLeft, outRight };
    clap->process(inputs, outputs, kBlockFrames);
    // Only core parameter-value and gesture events are kept. Gesture events carry a value of 0.
    for (const clap_event_param_value_t& e : clap->outputEvents) {
        if (e.header.space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        if (e.header.type == CLAP_EVENT_PARAM_VALUE)
            events.push_back({ e.header.type, e.param_id, e.value });
        else if (e.header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e.header.type == CLAP_EVENT_PARAM_GESTURE_END)
            events.push_back({ e.header.type, e.param_id, 0.0 });
    }
}

bool EditorHost::pumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (display != nullptr && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        // Copied because on_timer may register or unregister timers, which would invalidate an
        // iterator into timers.
        const std::vector<clap_id> due = timers;
        for (clap_id id : due)
            timerExt->on_timer(plugin, id);
        processBlock();
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

void EditorHost::pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // The extra second keeps the timeout from ending the loop before ready does.
    pumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

bool EditorHost::loadState(const std::string& state)
{
    // The size bound is the largest size_t, so any state length is accepted.
    return clap->state != nullptr
           && clap->loadState(std::vector<uint8_t>(state.begin(), state.end()), std::numeric_limits<size_t>::max());
}

bool EditorHost::editorSize(uint32_t& width, uint32_t& height) const
{
    XWindowAttributes attributes;
    if (child == 0 || !XGetWindowAttributes(display, child, &attributes))
        return false;
    width = static_cast<uint32_t>(attributes.width);
    height = static_cast<uint32_t>(attributes.height);
    return true;
}

bool EditorHost::grab()
{
    uint32_t width, height;
    if (!editorSize(width, height))
        return false;
    XImage* image = XGetImage(display, child, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    // Keeps only the low 24 bits of each pixel, in row-major order.
    grabbed.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            grabbed[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
    grabWidth = width;
    grabHeight = height;
    XDestroyImage(image);
    return true;
}

Rgb EditorHost::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= grabWidth || static_cast<uint32_t>(y) >= grabHeight)
        return { -1, -1, -1 };
    const uint32_t p = grabbed[static_cast<size_t>(y) * grabWidth + static_cast<uint32_t>(x)];
    return { static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff) };
}

bool EditorHost::savePicture(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // Binary PPM: a text header, then 3 bytes per pixel.
    std::fprintf(file, "P6\n%u %u\n255\n", grabWidth, grabHeight);
    for (uint32_t p : grabbed) {
        const unsigned char rgb[3] = { static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                       static_cast<unsigned char>(p) };
        std::fwrite(rgb, 1, 3, file);
    }
    return std::fclose(file) == 0;
}

std::vector<uint32_t> EditorHost::region(int x, int y, int w, int h) const
{
    std::vector<uint32_t> out;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            const Rgb c = pixel(i, j);
            out.push_back(static_cast<uint32_t>((c.r << 16) | (c.g << 8) | c.b));
        }
    return out;
}

bool EditorHost::xdotool(const std::string& arguments)
{
    std::string command = "xdotool " + arguments;
    const std::string id = std::to_string(child);
    // Each %w becomes the editor window's id, as in "click --window %w 1". The search resumes at
    // the replacement, whose digits cannot contain %w.
    for (size_t at = command.find("%w"); at != std::string::npos; at = command.find("%w", at))
        command.replace(at, 2, id);
    // Flushes pending requests to the server before xdotool acts on the window.
    XSync(display, False);
    return std::system(command.c_str()) == 0;
}

std::vector<ParamEvent> EditorHost::takeEvents()
{
    std::vector<ParamEvent> out;
    // The swap leaves events empty for the next collection.
    out.swap(events);
    return out;
}
