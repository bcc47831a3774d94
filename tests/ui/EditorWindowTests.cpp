// The real editor of the built Linux CLAP plug-in in a virtual X server, seen and driven as a user
// would: pixels grabbed from its window, input from xdotool, edits observed as the parameter events
// the plug-in hands to the host in process.
#include "EditorHost.hpp"
#include "Parameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* clapPath() { return std::getenv("NUVAREK_CLAP"); }

// One virtual X server for the whole process; each test opens its own plug-in and editor in it.
class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE(display->ok()) << "Xvfb did not start";
        setenv("DISPLAY", display->name().c_str(), 1);
    }
    void TearDown() override { display.reset(); }

private:
    std::unique_ptr<VirtualDisplay> display;
};

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

bool near(const Rgb& a, const Rgb& b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

constexpr Rgb kBackground{ 12, 15, 19 };
constexpr Rgb kMainPanel{ 18, 22, 27 };
constexpr Rgb kLeftPanel{ 21, 27, 32 };
constexpr Rgb kProgramBar{ 28, 34, 40 };
constexpr Rgb kBypassOff{ 37, 47, 39 };
constexpr Rgb kBypassOn{ 83, 49, 44 };
constexpr Rgb kMeterTrack{ 36, 42, 47 };
constexpr Rgb kWarning{ 243, 128, 102 };
constexpr Rgb kAccent{ 190, 237, 150 };

// Canvas rectangles of the grab, in window pixels of the current size.
struct CanvasRect {
    float x, y, w, h;
};
constexpr CanvasRect kProgramName{ 58, 140, 330, 18 };
constexpr CanvasRect kBypassLabel{ 760, 141, 126, 16 };
constexpr CanvasRect kHelpLine{ 46, 595, 866, 16 };

class Editor {
public:
    Editor(uint32_t width = 0, uint32_t height = 0, double scale = 0.0) : host(clapPath())
    {
        opened = host.loaded() && host.openEditor(scale, width, height) && waitUntilDrawn();
    }

    // With NUVAREK_UI_PICTURES set to a folder, each test leaves its editor's last look there.
    ~Editor()
    {
        if (const char* folder = std::getenv("NUVAREK_UI_PICTURES")) {
            const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(test->test_suite_name()) + "." + test->name();
            for (char& c : name)
                c = c == '/' ? '_' : c;
            host.pumpFor(std::chrono::milliseconds(100));
            if (host.grab())
                host.savePicture(std::string(folder) + "/" + name + ".ppm");
        }
    }

    // The window pixel of a canvas point at the editor's current size.
    int wx(float x) const { return static_cast<int>(x * static_cast<float>(host.grabbedWidth()) / 960.0f); }
    int wy(float y) const { return static_cast<int>(y * static_cast<float>(host.grabbedHeight()) / 640.0f); }
    Rgb at(float x, float y) const { return host.pixel(wx(x), wy(y)); }

    std::vector<uint32_t> strip(const CanvasRect& r) const
    {
        return host.region(wx(r.x), wy(r.y), wx(r.x + r.w) - wx(r.x), wy(r.y + r.h) - wy(r.y));
    }
    // Pixels of a text drawn in the accent colour (green well above blue) or in the text colour
    // (light, green and blue alike), counting the antialiased edge pixels that lean towards it.
    int accentPixels(const CanvasRect& r) const
    {
        return count(r, [](const Rgb& c) { return c.g > 100 && c.g - c.b > 30; });
    }
    int textPixels(const CanvasRect& r) const
    {
        return count(r, [](const Rgb& c) { return c.b > 100 && std::abs(c.g - c.b) < 20; });
    }
    int count(const CanvasRect& r, bool (*like)(const Rgb&)) const
    {
        int n = 0;
        for (int y = wy(r.y); y < wy(r.y + r.h); ++y)
            for (int x = wx(r.x); x < wx(r.x + r.w); ++x)
                n += like(host.pixel(x, y)) ? 1 : 0;
        return n;
    }

    // Pumps until the grabbed picture satisfies ready.
    bool waitFor(const std::function<bool()>& ready)
    {
        return host.pumpUntil([&] { return host.grab() && ready(); });
    }
    bool waitUntilDrawn()
    {
        return waitFor([&] { return near(at(6, 6), kBackground) && near(at(600, 140), kProgramBar); });
    }

    // Input at a canvas point, through xdotool at the matching window pixel.
    bool input(float x, float y, const std::string& action)
    {
        host.takeEvents();
        return host.xdotool("mousemove --window %w " + std::to_string(wx(x)) + " " + std::to_string(wy(y)) + " " +
                            action);
    }

    // Control-parameter events, as text, once count of them have come (or the timeout passed).
    std::vector<std::string> controlEvents(size_t count)
    {
        std::vector<std::string> out;
        host.pumpUntil([&] {
            for (const ParamEvent& e : host.takeEvents()) {
                if (e.param >= kInputParameterCount)
                    continue;  // meters
                char text[64];
                if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                    std::snprintf(text, sizeof(text), "begin %u", e.param);
                else if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
                    std::snprintf(text, sizeof(text), "end %u", e.param);
                else
                    std::snprintf(text, sizeof(text), "value %u %.9g", e.param, e.value);
                out.push_back(text);
            }
            return out.size() >= count;
        }, std::chrono::seconds(5));
        return out;
    }

    EditorHost host;
    bool opened = false;
};

std::string valueEvent(uint32_t param, float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "value %u %.9g", param, static_cast<double>(value));
    return text;
}

std::vector<std::string> gesture(uint32_t param, float value)
{
    return { "begin " + std::to_string(param), valueEvent(param, value), "end " + std::to_string(param) };
}

std::vector<std::string> programEdits(uint32_t program)
{
    std::vector<std::string> out;
    for (uint32_t p = 0; p < kInputParameterCount; ++p)
        for (const std::string& e : gesture(p, kProgramPresets[program].values[p]))
            out.push_back(e);
    return out;
}

// DPF's saved-state text: the program, then every control by its symbol.
std::string stateWithProgram(uint32_t program)
{
    std::string state;
    const auto token = [&](const std::string& t) { state += t; state.push_back('\0'); };
    token("__dpf_program__");
    token(std::to_string(program));
    token("__dpf_parameters_begin__");
    for (uint32_t p = 0; p < kInputParameterCount; ++p) {
        token(kParameterSpecs[p].symbol);
        char value[32];
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(kProgramPresets[program].values[p]));
        token(value);
    }
    token("__dpf_parameters_end__");
    return state;
}

// ---------------------------------------------------------------------------------------------
// What the user sees

struct PanelPoint {
    float x, y;
    Rgb colour;
    const char* what;
};

// Points well inside their elements, and pairs astride the edges, so a wrong scale shows.
const PanelPoint kPanelPoints[] = {
    { 6, 6, kBackground, "background, top left" },
    { 12, 320, kBackground, "background left of the main panel" },
    { 24, 320, kMainPanel, "main panel at its left edge" },
    { 30, 100, kMainPanel, "main panel in the header" },
    { 44, 300, kMainPanel, "main panel left of the left panel" },
    { 54, 300, kLeftPanel, "left panel at its left edge" },
    { 60, 430, kLeftPanel, "left panel, bottom left" },
    { 405, 250, kLeftPanel, "left panel at its right edge" },
    { 421, 250, kMainPanel, "main panel right of the left panel" },
    { 600, 140, kProgramBar, "program bar" },
    { 705, 158, kProgramBar, "program bar at its right end" },
    { 723, 150, kMainPanel, "gap between program bar and bypass button" },
    { 745, 140, kBypassOff, "bypass button, off" },
    { 903, 158, kBypassOff, "bypass button at its right end" },
    { 440, 440, kMainPanel, "main panel below the knob grid" },
    { 936, 320, kMainPanel, "main panel at its right edge" },
    { 948, 320, kBackground, "background right of the main panel" },
    { 480, 634, kBackground, "background at the foot" },
};

class PanelLooks : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(PanelLooks, ColoursSitWhereTheCanvasPutsThem)
{
    const auto [width, height] = GetParam();
    Editor editor(width == 780 ? 0 : width, width == 780 ? 0 : height);  // 780 x 520: DPF's default
    ASSERT_TRUE(editor.opened);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(editor.host.editorSize(w, h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    for (const PanelPoint& p : kPanelPoints)
        EXPECT_TRUE(near(editor.at(p.x, p.y), p.colour))
            << p.what << " at " << p.x << ", " << p.y << ": " << describe(editor.at(p.x, p.y));
    EXPECT_GT(editor.accentPixels(kBypassLabel), 10) << "\"ACTIVO\" in the accent colour";
    EXPECT_EQ(editor.textPixels(kBypassLabel), 0);
    EXPECT_GT(editor.textPixels(kProgramName), 10) << "the program name in the text colour";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PanelLooks,
                         ::testing::Values(std::make_pair(780u, 520u), std::make_pair(960u, 640u),
                                           std::make_pair(600u, 400u)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST(EditorLooks, ProgramNameFollowsAStateFromTheHost)
{
    std::vector<uint32_t> stepped;  // the bar's look after the user stepped to program 2
    {
        Editor editor(960, 640);
        ASSERT_TRUE(editor.opened);
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint32_t> before = editor.strip(kProgramName);
            ASSERT_TRUE(editor.input(300, 149, "click 1"));
            ASSERT_EQ(editor.controlEvents(30).size(), 30u);
            ASSERT_TRUE(editor.waitFor([&] { return editor.strip(kProgramName) != before; }));
        }
        stepped = editor.strip(kProgramName);
    }

    Editor editor(960, 640);
    ASSERT_TRUE(editor.opened);
    ASSERT_NE(editor.strip(kProgramName), stepped) << "program 0 and program 2 look alike";
    ASSERT_TRUE(editor.host.loadState(stateWithProgram(2)));
    EXPECT_TRUE(editor.waitFor([&] { return editor.strip(kProgramName) == stepped; }))
        << "the bar does not show \"03 - Suave e intima\" after the host restored program 2";
    // Nothing went back to the host, and the editor took the state's values: the main knob
    // steps on from program 2's 35.
    ASSERT_TRUE(editor.input(250, 291, "click 4"));
    EXPECT_EQ(editor.controlEvents(3), gesture(kParameterFront, 36.0f));
}

TEST(EditorLooks, MetersFollowTheProcessorsLevels)
{
    Editor editor(960, 640);
    ASSERT_TRUE(editor.opened);
    // Silence: the level bars 1 unit wide at -90 dB, the reduction bars at 0 dB.
    EXPECT_TRUE(near(editor.at(440, 502), kMeterTrack)) << describe(editor.at(440, 502));
    EXPECT_TRUE(near(editor.at(300, 550), kMeterTrack)) << describe(editor.at(300, 550));

    // A full-scale sine: input peak at 0 dBFS fills the input meter in the warning colour, and
    // the compressor reduction bar grows in the accent colour.
    editor.host.setInputPeak(1.0f);
    EXPECT_TRUE(editor.waitFor([&] { return near(editor.at(440, 502), kWarning); }))
        << "input meter at full scale: " << describe(editor.at(440, 502));
    EXPECT_TRUE(editor.waitFor([&] { return near(editor.at(275, 550), kAccent); }))
        << "compressor reduction: " << describe(editor.at(275, 550));

    editor.host.setInputPeak(0.0f);
    EXPECT_TRUE(editor.waitFor([&] { return near(editor.at(440, 502), kMeterTrack); }))
        << "input meter after silence: " << describe(editor.at(440, 502));
    editor.host.setInputPeak(0.5f);  // -6 dBFS, for a look at the meters moving
}

// ---------------------------------------------------------------------------------------------
// What the user does

// One input at a canvas point and the control events it must bring; an input that must send
// nothing has no events of its own, and the next step's events show that nothing came between.
struct InputStep {
    float x, y;
    const char* action;
    std::vector<std::string> events;
};

void expectSteps(Editor& editor, const std::vector<InputStep>& steps)
{
    for (const InputStep& step : steps) {
        ASSERT_TRUE(editor.input(step.x, step.y, step.action));
        if (!step.events.empty())
            EXPECT_EQ(editor.controlEvents(step.events.size()), step.events)
                << step.action << " at " << step.x << ", " << step.y;
    }
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EditorInput, ProgramBarSendsTheNextProgramParameterByParameter)
{
    Editor editor(960, 640);
    ASSERT_TRUE(editor.opened);
    expectSteps(editor, {
        { 300, 149, "click 1", programEdits(1) },
        { 700, 140, "click 1", programEdits(2) },
        { 723, 149, "click 1", {} },  // the gap between bar and button is neither
        { 300, 149, "click 3", {} },  // only the left button steps
        { 823, 149, "click 1", gesture(kParameterBypass, 1.0f) },
    });
}

TEST(EditorInput, BypassButtonTogglesAndChangesItsLook)
{
    Editor editor(960, 640);
    ASSERT_TRUE(editor.opened);
    ASSERT_TRUE(editor.input(823, 149, "click 1"));
    EXPECT_EQ(editor.controlEvents(3), gesture(kParameterBypass, 1.0f));
    EXPECT_TRUE(editor.waitFor([&] { return near(editor.at(745, 140), kBypassOn); }))
        << describe(editor.at(745, 140));
    EXPECT_GT(editor.textPixels(kBypassLabel), 10) << "\"BYPASS / ORIGINAL\" in the text colour";
    EXPECT_EQ(editor.accentPixels(kBypassLabel), 0);

    ASSERT_TRUE(editor.input(823, 149, "click 1"));
    EXPECT_EQ(editor.controlEvents(3), gesture(kParameterBypass, 0.0f));
    EXPECT_TRUE(editor.waitFor([&] { return near(editor.at(745, 140), kBypassOff); }));
}

TEST(EditorInput, VerticalDragOnTheMainKnobSpansTheRangeIn180Units)
{
    Editor editor(960, 640);  // window pixels are canvas units here
    ASSERT_TRUE(editor.opened);
    ASSERT_TRUE(editor.input(250, 300, "mousedown 1 mousemove --window %w 250 282 mouseup 1"));
    const std::vector<std::string> events = editor.controlEvents(3);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "begin 1");
    EXPECT_EQ(events[events.size() - 2], valueEvent(kParameterFront, 65.0f));
    EXPECT_EQ(events.back(), "end 1");

    // From 65: 200 units upward would pass the maximum.
    ASSERT_TRUE(editor.input(250, 300, "mousedown 1 mousemove --window %w 250 100 mouseup 1"));
    const std::vector<std::string> clamped = editor.controlEvents(3);
    ASSERT_GE(clamped.size(), 3u);
    EXPECT_EQ(clamped[clamped.size() - 2], valueEvent(kParameterFront, 100.0f));
}

TEST(EditorInput, DragDistanceIsTakenOnTheCanvasAtTheDefaultSize)
{
    Editor editor;  // 780 x 520: 13 window pixels are 16 canvas units
    ASSERT_TRUE(editor.opened);
    editor.host.takeEvents();
    ASSERT_TRUE(editor.host.xdotool("mousemove --window %w 203 240 mousedown 1 mousemove --window %w 203 227 mouseup 1"));
    const std::vector<std::string> events = editor.controlEvents(3);
    ASSERT_GE(events.size(), 3u);
    float value = 0.0f;
    ASSERT_EQ(std::sscanf(events[events.size() - 2].c_str(), "value 1 %f", &value), 1) << events[events.size() - 2];
    EXPECT_NEAR(value, 55.0f + 100.0f * 16.0f / 180.0f, 1e-4f);
}

TEST(EditorInput, WheelNotchMovesAHundredthOfTheRange)
{
    Editor editor(960, 640);
    ASSERT_TRUE(editor.opened);
    expectSteps(editor, {
        { 250, 291, "click 4", gesture(kParameterFront, 56.0f) },
        { 170, 507, "click 4", gesture(kParameterInput, 0.35999998f) },
        { 790, 507, "click 5", gesture(kParameterOutput, -0.35999998f) },
        { 930, 300, "click 4", {} },  // over no knob
        { 250, 291, "click 5", gesture(kParameterFront, 55.0f) },
    });
}

TEST(EditorInput, RightClickResetsAKnobTheMiddleButtonDoesNot)
{
    Editor editor(960, 640);
    ASSERT_TRUE(editor.opened);
    expectSteps(editor, {
        { 788, 375, "click 5", gesture(kParameterMix, 99.0f) },
        { 788, 375, "click 2", {} },
        { 788, 375, "click 3", gesture(kParameterMix, 100.0f) },
        { 170, 507, "click 4 click 3",
          concat(gesture(kParameterInput, 0.35999998f), gesture(kParameterInput, 0.0f)) },
    });
}

TEST(EditorInput, PointerOverAKnobChangesTheHelpLine)
{
    Editor editor(960, 640);
    ASSERT_TRUE(editor.opened);
    ASSERT_TRUE(editor.input(930, 300, ""));
    const std::vector<uint32_t> general = editor.strip(kHelpLine);  // no knob under the pointer

    ASSERT_TRUE(editor.input(250, 291, ""));
    EXPECT_TRUE(editor.waitFor([&] { return editor.strip(kHelpLine) != general; }))
        << "the main knob's help line did not appear";
    // The body knob has no line of its own: the general one comes back.
    ASSERT_TRUE(editor.input(492, 235, ""));
    EXPECT_TRUE(editor.waitFor([&] { return editor.strip(kHelpLine) == general; }));
    // Motion alone edits nothing: the next events are the wheel's.
    ASSERT_TRUE(editor.input(492, 235, "click 4"));
    EXPECT_EQ(editor.controlEvents(3), gesture(kParameterBody, 36.0f));
}

// ---------------------------------------------------------------------------------------------
// Window size

struct SizeCase {
    uint32_t width, height;
    uint32_t wantWidth, wantHeight;
};

TEST(EditorSize, HostSizesKeepTheRatioAndTheMinimum)
{
    Editor editor;
    ASSERT_TRUE(editor.opened);
    const clap_plugin_gui_t* gui = editor.host.gui();
    const clap_plugin_t* plugin = editor.host.instance();
    ASSERT_TRUE(gui->can_resize(plugin));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(plugin, &hints));
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 600u);
    EXPECT_EQ(hints.aspect_ratio_height, 400u);

    const SizeCase cases[] = {
        { 1000, 500, 750, 500 },  // too wide: width follows the height
        { 900, 900, 900, 600 },   // too tall: height follows the width
        { 300, 200, 600, 400 },   // below the minimum
        { 10, 1000, 600, 400 },
        { 1200, 800, 1200, 800 },
    };
    for (const SizeCase& c : cases) {
        uint32_t w = c.width, h = c.height;
        ASSERT_TRUE(gui->adjust_size(plugin, &w, &h));
        EXPECT_EQ(w, c.wantWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.wantHeight) << c.width << " x " << c.height;
    }

    // The adjusted size becomes the window's, and the panel is drawn over it.
    uint32_t w = 1000, h = 900;
    ASSERT_TRUE(gui->adjust_size(plugin, &w, &h));
    ASSERT_TRUE(gui->set_size(plugin, w, h));
    EXPECT_TRUE(editor.waitFor([&] {
        uint32_t xw = 0, xh = 0;
        return editor.host.editorSize(xw, xh) && xw == 1000 && xh == 667 && editor.host.grabbedWidth() == 1000 &&
               near(editor.at(936, 320), kMainPanel) && near(editor.at(948, 320), kBackground) &&
               near(editor.at(705, 158), kProgramBar) && near(editor.at(723, 150), kMainPanel);
    })) << "panel not stretched over 1000 x 667";
}

TEST(EditorSize, ScaleFactorRaisesTheMinimum)
{
    Editor editor(0, 0, 1.25);
    ASSERT_TRUE(editor.opened);
    const clap_plugin_gui_t* gui = editor.host.gui();
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(editor.host.instance(), &hints));
    EXPECT_EQ(hints.aspect_ratio_width, 750u);
    EXPECT_EQ(hints.aspect_ratio_height, 500u);
    uint32_t w = 600, h = 400;
    ASSERT_TRUE(gui->adjust_size(editor.host.instance(), &w, &h));
    EXPECT_EQ(w, 750u);
    EXPECT_EQ(h, 500u);
}

} // namespace
