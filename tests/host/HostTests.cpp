// Host-level tests: the built CLAP and VST3 deliverables loaded and driven as a host drives them.
// The deliverables are named by NUVAREK_CLAP_PLUGIN (the .clap file) and NUVAREK_VST3_PLUGIN (the
// .vst3 bundle or its module). NUVAREK_HOST_SHORT=1 shortens the renders (for valgrind).
#include "PluginFile.hpp"
#include "Render.hpp"
#include "StderrCapture.hpp"

#include "clap/ext/gui.h"
#include "clap/ext/timer-support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// What the plug-in declares, as a host must see it.

struct ExpectedParameter {
    const char* name;
    const char* symbol;
    const char* unit;
    double min, max, def;
};

const ExpectedParameter kExpected[14] = {
    { "Entrada", "input", "dB", -18, 18, 0 },
    { "Ostrala", "front", "%", 0, 100, 55 },
    { "Cuerpo", "body", "%", 0, 100, 35 },
    { "Claridad", "clarity", "%", 0, 100, 35 },
    { "Compresion", "control", "%", 0, 100, 40 },
    { "Suavizar eses", "deess", "%", 0, 100, 40 },
    { "Ambiente", "space", "%", 0, 100, 0 },
    { "Mezcla", "mix", "%", 0, 100, 100 },
    { "Salida", "output", "dB", -24, 12, 0 },
    { "Bypass", "bypass", "", 0, 1, 0 },
    { "Entrada pico", "in_peak", "dB", -90, 12, -90 },
    { "Salida pico", "out_peak", "dB", -90, 12, -90 },
    { "Reduccion compresor", "comp_gr", "dB", 0, 30, 0 },
    { "Reduccion eses", "ess_gr", "dB", 0, 12, 0 },
};

const char* const kProgramNames[5] = {
    "01 - Voz natural", "02 - Urbano al frente", "03 - Suave e intima",
    "04 - Cadena ya procesada", "05 - Referencia original",
};

const double kProgramValues[5][10] = {
    { 0, 55, 35, 35, 40, 40, 0, 100, 0, 0 },
    { 0, 75, 45, 50, 65, 60, 5, 100, -1, 0 },
    { 0, 35, 50, 15, 30, 45, 15, 100, 0, 0 },
    { 0, 25, 15, 20, 0, 0, 0, 100, 0, 0 },
    { 0, 0, 0, 0, 0, 0, 0, 100, 0, 1 },
};

constexpr uint32_t kControls = 10;
enum { kInput, kFront, kBody, kClarity, kControl, kDeess, kSpace, kMix, kOutput, kBypass };
enum { kInPeak, kOutPeak, kCompGr, kEssGr };

// The meter level of digital silence: 20 log10 of the float floor, just above -90.
const float kFloorLevel = 20.0f * std::log10(3.16228e-5f);

bool shortRuns()
{
    const char* s = std::getenv("NUVAREK_HOST_SHORT");
    return s != nullptr && s[0] == '1';
}

// ---------------------------------------------------------------------------------------------
// The deliverables, each loaded once per run, as a host keeps a plug-in file open.

const char* formatName(PluginFormat f) { return f == PluginFormat::Clap ? "clap" : "vst3"; }

std::map<PluginFormat, std::unique_ptr<PluginFile>> gFiles;

// A host unloads its plug-in files before it exits: the files' own static objects go at exit.
struct UnloadPluginFiles : ::testing::Environment {
    void TearDown() override { gFiles.clear(); }
};
::testing::Environment* const gUnload = ::testing::AddGlobalTestEnvironment(new UnloadPluginFiles);

const PluginFile& pluginFile(PluginFormat format)
{
    std::unique_ptr<PluginFile>& file = gFiles[format];
    if (!file) {
        const char* path = std::getenv(format == PluginFormat::Clap ? "NUVAREK_CLAP_PLUGIN" : "NUVAREK_VST3_PLUGIN");
        file.reset(new PluginFile(format, path != nullptr ? path : ""));
    }
    return *file;
}

const ClapModule& clapModule() { return *pluginFile(PluginFormat::Clap).clap; }
const Vst3Module& vst3Module() { return *pluginFile(PluginFormat::Vst3).vst3; }

class Host : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        const PluginFile& file = pluginFile(GetParam());
        ASSERT_TRUE(file.isLoaded()) << formatName(GetParam()) << ": " << file.error();
    }

    std::unique_ptr<HostedPlugin> create()
    {
        std::unique_ptr<HostedPlugin> p = pluginFile(GetParam()).create();
        EXPECT_TRUE(p != nullptr);
        return p;
    }

    // A fresh instance, activated.
    std::unique_ptr<HostedPlugin> active(double rate = 48000.0, uint32_t maxFrames = 4096)
    {
        std::unique_ptr<HostedPlugin> p = create();
        if (p)
            EXPECT_TRUE(p->activate(rate, maxFrames));
        return p;
    }

    // An instance that got one parameter change the way a host sends it, with a first block, and
    // was deactivated again.
    std::unique_ptr<HostedPlugin> withChange(uint32_t index, double value)
    {
        std::unique_ptr<HostedPlugin> p = active(48000, 64);
        if (p) {
            p->queueParameter(index, value);
            EXPECT_TRUE(render(*p, makeSilence(64), 64).ok);
            p->deactivate();
        }
        return p;
    }

    // Half a second of voice at 48 kHz through two fresh instances: as it is, and with one change.
    struct Comparison { Signal input; RenderResult plain, changed; };
    Comparison renderPlainAndChanged(uint32_t block, const ParameterChange& change)
    {
        Comparison c { makeVoiceSignal(48000, 48000 / 2), {}, {} };
        auto a = active();
        auto b = active();
        if (a && b) {
            c.plain = render(*a, c.input, block);
            c.changed = render(*b, c.input, block, { change });
        }
        return c;
    }

    uint32_t voiceFrames(double rate, double seconds) const
    {
        return static_cast<uint32_t>(rate * (shortRuns() ? std::min(seconds, 0.1) : seconds));
    }
};

std::string paramName(const ::testing::TestParamInfo<PluginFormat>& info) { return formatName(info.param); }

INSTANTIATE_TEST_SUITE_P(Formats, Host, ::testing::Values(PluginFormat::Clap, PluginFormat::Vst3), paramName);

void expectControlsEqual(HostedPlugin& p, const double* values, const char* what)
{
    for (uint32_t i = 0; i < kControls; ++i)
        EXPECT_FLOAT_EQ(p.parameterValue(i), values[i]) << what << ": parameter " << kExpected[i].symbol;
}

std::vector<double> controlValues(HostedPlugin& p)
{
    std::vector<double> v;
    for (uint32_t i = 0; i < kControls; ++i)
        v.push_back(p.parameterValue(i));
    return v;
}

// The saved state split at its NUL separators.
std::vector<std::string> tokens(const std::vector<uint8_t>& state)
{
    std::vector<std::string> t(1);
    for (uint8_t c : state) {
        if (c == 0)
            t.emplace_back();
        else
            t.back() += static_cast<char>(c);
    }
    return t;
}

// The control values the processor holds, as its saved state tells them (symbol to value).
std::map<std::string, double> savedValues(HostedPlugin& p)
{
    std::vector<uint8_t> state;
    EXPECT_TRUE(p.saveState(state));
    const std::vector<std::string> t = tokens(state);
    std::map<std::string, double> values;
    for (size_t i = 3; i + 1 < t.size() && t[i] != "__dpf_parameters_end__"; i += 2)
        values[t[i]] = std::atof(t[i + 1].c_str());
    return values;
}

// A saved state of program 0, made to name program `program` (0 to 9) over the same values.
std::vector<uint8_t> namingProgram(std::vector<uint8_t> state, uint32_t program)
{
    state[std::string("__dpf_program__").size() + 1] = static_cast<uint8_t>('0' + program);  // after the marker's NUL
    return state;
}

// ---------------------------------------------------------------------------------------------
// Identity

TEST(ClapIdentity, EntryAndDescriptor)
{
    const ClapModule& m = clapModule();
    ASSERT_TRUE(m.isLoaded()) << m.error();
    EXPECT_EQ(m.entry->clap_version.major, 1u);
    EXPECT_EQ(m.entry->clap_version.minor, 1u);
    EXPECT_EQ(m.entry->clap_version.revision, 1u);
    EXPECT_EQ(m.entry->get_factory("no.such.factory"), nullptr);

    ASSERT_EQ(m.factory->get_plugin_count(m.factory), 1u);
    const clap_plugin_descriptor_t* d = m.factory->get_plugin_descriptor(m.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "audio.nuvarek.ostrala");
    EXPECT_STREQ(d->name, "Nuvarek Ostrala");
    EXPECT_STREQ(d->vendor, "Nuvarek");
    EXPECT_STREQ(d->description,
                 "Nuvarek Ostrala: stereo-linked vocal presence, tone, dynamics, de-essing and subtle ambience. 0.2.1 beta.");
    for (const char* s : { d->url, d->manual_url, d->support_url, d->version })
        EXPECT_STREQ(s, "");
    std::vector<std::string> features;
    for (const char* const* f = d->features; *f != nullptr; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string> { "audio-effect", "compressor", "equalizer", "stereo" }));
    EXPECT_EQ(m.factory->get_plugin_descriptor(m.factory, 1), nullptr);
}

TEST(ClapIdentity, ExtensionsAndAudioPorts)
{
    ClapPlugin p(clapModule());
    ASSERT_TRUE(p.isCreated());
    EXPECT_NE(p.params, nullptr);
    EXPECT_NE(p.state, nullptr);
    ASSERT_NE(p.audioPorts, nullptr);
    EXPECT_EQ(p.extension<void>("clap.gui") != nullptr, NUVAREK_WITH_UI != 0);
#if NUVAREK_WITH_UI
    // The editor embeds in the host's window of the platform: win32 on Windows, X11 on Linux (where
    // DPF also asks the host for timers; on Windows it runs its own).
# ifdef _WIN32
    const char* const api = CLAP_WINDOW_API_WIN32;
    const char* const other = CLAP_WINDOW_API_X11;
    const bool hostTimer = false;
# else
    const char* const api = CLAP_WINDOW_API_X11;
    const char* const other = CLAP_WINDOW_API_WIN32;
    const bool hostTimer = true;
# endif
    const auto* gui = p.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->is_api_supported(p.plugin, api, false));
    EXPECT_FALSE(gui->is_api_supported(p.plugin, other, false));
    EXPECT_FALSE(gui->is_api_supported(p.plugin, CLAP_WINDOW_API_COCOA, false));
    const char* preferred = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p.plugin, &preferred, &floating));
    EXPECT_STREQ(preferred, api);
    EXPECT_FALSE(floating);
    EXPECT_EQ(p.extension<void>(CLAP_EXT_TIMER_SUPPORT) != nullptr, hostTimer);
#endif
    EXPECT_EQ(p.extension<void>("clap.note-ports"), nullptr);
    EXPECT_EQ(p.extension<void>("clap.latency"), nullptr);

    for (bool input : { true, false }) {
        ASSERT_EQ(p.audioPorts->count(p.plugin, input), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE(p.audioPorts->get(p.plugin, 0, input, &info));
        EXPECT_STREQ(info.name, input ? "Audio Input" : "Audio Output");
        EXPECT_EQ(info.channel_count, 2u);
        // DPF 1.7 offsets the port's group id before it looks the port type up, so a stereo
        // group never gets CLAP_PORT_STEREO: hosts see no port type.
        EXPECT_EQ(info.port_type, nullptr);
        EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ(info.in_place_pair, info.id);
        EXPECT_FALSE(p.audioPorts->get(p.plugin, 1, input, &info));
    }
}

// A host that offers no extensions, for calls straight to the factory.
clap_host_t bareHost(clap_version_t version)
{
    clap_host_t host {};
    host.clap_version = version;
    host.name = host.vendor = host.url = host.version = "";
    host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
    return host;
}

TEST(ClapIdentity, RefusesAnIncompatibleHost)
{
    // A host that announces CLAP 0.x is refused at init (DPF checks the version there).
    const ClapModule& m = clapModule();
    const clap_host_t host = bareHost({ 0, 9, 0 });
    const clap_plugin_t* p = m.factory->create_plugin(m.factory, &host, "audio.nuvarek.ostrala");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->init(p));
    p->destroy(p);
}

TEST(ClapIdentity, CreatesOnlyItsOwnId)
{
    // DPF's factory created the plug-in whatever id it was asked for, until our patch
    // (patches/dpf/08-clap-factory-plugin-id.patch).
    const ClapModule& m = clapModule();
    ASSERT_TRUE(m.isLoaded()) << m.error();
    const clap_host_t host = bareHost(CLAP_VERSION);
    for (const char* id : { "audio.nuvarek.ostralax1", "audio.nuvarek.ostral", "AUDIO.NUVAREK.OSTRALA", "" })
        EXPECT_EQ(m.factory->create_plugin(m.factory, &host, id), nullptr) << '"' << id << '"';
    EXPECT_EQ(m.factory->create_plugin(m.factory, &host, nullptr), nullptr);
    const clap_plugin_t* p = m.factory->create_plugin(m.factory, &host, "audio.nuvarek.ostrala");
    ASSERT_NE(p, nullptr);
    p->destroy(p);
}

// DPF 1.7 builds VST3 class ids from four words: 'DPF ', the class kind, the unique id and 0.
// It has no brand word (the overview's Nvrk does not appear).
std::vector<uint8_t> dpfClassId(const char kind[5])
{
    auto word = [](const char c[4]) {
        return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8)
               | uint32_t(uint8_t(c[3]));
    };
    const uint32_t words[4] = { word("DPF "), word(kind), word("Nvo1"), 0 };
    std::vector<uint8_t> bytes(16);
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[4 * w + b] = uint8_t(words[w] >> (8 * b));  // stored little-endian
    return bytes;
}

v3_plugin_factory_cpp* factoryVtable(void* obj) { return *static_cast<v3_plugin_factory_cpp**>(obj); }

TEST(Vst3Identity, FactoryAndClasses)
{
    const Vst3Module& m = vst3Module();
    ASSERT_TRUE(m.isLoaded()) << m.error();
    v3_plugin_factory_cpp* f = m.vt();
    v3_factory_info fi {};
    ASSERT_EQ(f->v1.get_factory_info(m.factory, &fi), V3_OK);
    EXPECT_STREQ(fi.vendor, "Nuvarek");
    EXPECT_STREQ(fi.url, "");
    EXPECT_EQ(fi.flags, 0x10);  // unicode
    ASSERT_NE(m.factory2, nullptr);
    ASSERT_NE(m.factory3, nullptr);

    // With its editor, DPF builds a separate edit controller class; without one, the component
    // answers the edit controller interface itself and the factory has one class.
    const int32_t classes = f->v1.num_classes(m.factory);
    EXPECT_EQ(classes, NUVAREK_WITH_UI ? 2 : 1);

    struct ClassCase { const char* category; const char* kind; };
    const ClassCase cases[] = { { "Audio Module Class", "clas" }, { "Component Controller Class", "ctrl" } };
    for (int32_t i = 0; i < classes; ++i) {
        SCOPED_TRACE(cases[i].category);
        v3_class_info info {};
        ASSERT_EQ(f->v1.get_class_info(m.factory, i, &info), V3_OK);
        EXPECT_STREQ(info.category, cases[i].category);
        EXPECT_STREQ(info.name, "Nuvarek Ostrala");
        EXPECT_EQ(std::vector<uint8_t>(info.class_id, info.class_id + 16), dpfClassId(cases[i].kind));

        v3_class_info_2 info2 {};
        ASSERT_EQ(factoryVtable(m.factory2)->v2.get_class_info_2(m.factory2, i, &info2), V3_OK);
        EXPECT_STREQ(info2.category, cases[i].category);
        EXPECT_STREQ(info2.name, "Nuvarek Ostrala");
        EXPECT_STREQ(info2.vendor, "Nuvarek");
        EXPECT_STREQ(info2.version, "0.2.2");
        EXPECT_STREQ(info2.sdk_version, "VST 3.7.4");
        EXPECT_STREQ(info2.sub_categories, "Fx|Dynamics|EQ");
        EXPECT_EQ(info2.class_flags, uint32_t(V3_DISTRIBUTABLE));

        v3_class_info_3 info3 {};
        ASSERT_EQ(factoryVtable(m.factory3)->v3.get_class_info_utf16(m.factory3, i, &info3), V3_OK);
        EXPECT_EQ(fromUtf16(info3.name, 64), "Nuvarek Ostrala");
        EXPECT_EQ(fromUtf16(info3.vendor, 64), "Nuvarek");
        EXPECT_EQ(fromUtf16(info3.version, 64), "0.2.2");
        // DPF names the SDK differently in its UTF-16 class info.
        EXPECT_EQ(fromUtf16(info3.sdk_version, 64), "Travesty 3.7.4");
    }

    // An unknown class id creates nothing.
    void* obj = reinterpret_cast<void*>(1);
    const v3_tuid unknown = { 1, 2, 3 };
    EXPECT_NE(f->v1.create_instance(m.factory, unknown, v3_component_iid, &obj), V3_OK);
}

TEST(Vst3Identity, BusesAndSampleSizes)
{
    Vst3Plugin p(vst3Module());
    ASSERT_TRUE(p.isCreated());
    v3_component_cpp* c = p.component();
    EXPECT_EQ(c->comp.get_bus_count(p.componentObj, V3_AUDIO, V3_INPUT), 1);
    EXPECT_EQ(c->comp.get_bus_count(p.componentObj, V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(c->comp.get_bus_count(p.componentObj, V3_EVENT, V3_INPUT), 0);
    EXPECT_EQ(c->comp.get_bus_count(p.componentObj, V3_EVENT, V3_OUTPUT), 0);
    for (int32_t dir : { V3_INPUT, V3_OUTPUT }) {
        v3_bus_info info {};
        ASSERT_EQ(c->comp.get_bus_info(p.componentObj, V3_AUDIO, dir, 0, &info), V3_OK);
        EXPECT_EQ(fromUtf16(info.bus_name, 128), dir == V3_INPUT ? "Audio Input" : "Audio Output");
        EXPECT_EQ(info.channel_count, 2);
        EXPECT_EQ(info.bus_type, V3_MAIN);
        EXPECT_EQ(info.flags, uint32_t(V3_DEFAULT_ACTIVE));
        v3_speaker_arrangement arr = 0;
        ASSERT_EQ(p.audio()->proc.get_bus_arrangement(p.processor, dir, 0, &arr), V3_OK);
        EXPECT_EQ(arr, v3_speaker_arrangement(V3_SPEAKER_L | V3_SPEAKER_R));
        EXPECT_NE(p.audio()->proc.get_bus_arrangement(p.processor, dir, 1, &arr), V3_OK);
    }
    EXPECT_EQ(p.audio()->proc.can_process_sample_size(p.processor, V3_SAMPLE_32), V3_OK);
    EXPECT_NE(p.audio()->proc.can_process_sample_size(p.processor, V3_SAMPLE_64), V3_OK);
    EXPECT_EQ(p.audio()->proc.get_latency_samples(p.processor), 0u);
    EXPECT_EQ(p.audio()->proc.get_tail_samples(p.processor), 0u);

    // Bus layouts: stereo in and out is the only one taken.
    struct Layout { v3_speaker_arrangement in, out; bool accepted; };
    const v3_speaker_arrangement st = V3_SPEAKER_L | V3_SPEAKER_R;
    const Layout layouts[] = { { st, st, true }, { V3_SPEAKER_M, st, false }, { st, V3_SPEAKER_M, false },
                               { V3_SPEAKER_L | V3_SPEAKER_R | V3_SPEAKER_C, st, false } };
    for (const Layout& l : layouts) {
        v3_speaker_arrangement in = l.in, out = l.out;
        EXPECT_EQ(p.audio()->proc.set_bus_arrangements(p.processor, &in, 1, &out, 1) == V3_OK, l.accepted)
            << std::hex << l.in << " -> " << l.out;
    }
    v3_process_setup setup64 { V3_REALTIME, V3_SAMPLE_64, 512, 48000.0 };
    EXPECT_NE(p.audio()->proc.setup_processing(p.processor, &setup64), V3_OK);
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_P(Host, DeclaresTheFourteenParametersInOrder)
{
    auto p = create();
    ASSERT_TRUE(p);
    const std::vector<HostParameter> params = p->parameters();
    ASSERT_EQ(params.size(), 14u);
    for (uint32_t i = 0; i < 14; ++i) {
        const HostParameter& h = params[i];
        const ExpectedParameter& e = kExpected[i];
        SCOPED_TRACE(e.symbol);
        EXPECT_EQ(h.name, e.name);
        if (GetParam() == PluginFormat::Vst3)
            EXPECT_EQ(h.unit, e.unit);
        EXPECT_DOUBLE_EQ(h.min, e.min);
        EXPECT_DOUBLE_EQ(h.max, e.max);
        // VST3 carries defaults normalised, which DPF computes in single precision.
        EXPECT_NEAR(h.def, e.def, 1e-5);
        EXPECT_FALSE(h.hidden);
        EXPECT_NEAR(p->parameterValue(i), e.def, 1e-5);
        const bool meter = i >= kControls;
        // Controls are automatable and writable; meters are read-only and never automatable.
        EXPECT_EQ(h.automatable, !meter);
        EXPECT_EQ(h.readOnly, meter);
        EXPECT_EQ(h.bypass, i == kBypass);
        EXPECT_EQ(h.stepped, i == kBypass);
    }
}

TEST(Vst3Parameters, HiddenParametersAndProgramList)
{
    Vst3Plugin p(vst3Module());
    ASSERT_TRUE(p.isCreated());
    const std::vector<HostParameter> all = p.allParameters();
    // DPF's own parameters stand ahead of the 14: "Buffer Size" and "Sample Rate" only with a
    // separate edit controller (the build with an editor), then "Current Program".
    std::vector<std::string> hidden;
    for (const HostParameter& h : all)
        if (h.hidden)
            hidden.push_back(h.name);
    const std::vector<std::string> expected = NUVAREK_WITH_UI
        ? std::vector<std::string> { "Buffer Size", "Sample Rate", "Current Program" }
        : std::vector<std::string> { "Current Program" };
    EXPECT_EQ(hidden, expected);
    EXPECT_EQ(p.firstPluginParameter, expected.size());
    ASSERT_EQ(all.size(), expected.size() + 14);
    for (uint32_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].id, i);

    ASSERT_EQ(p.programParameter, int32_t(expected.size() - 1));
    EXPECT_EQ(p.programCount, 5u);
    v3_param_info info {};
    ASSERT_EQ(p.edit()->ctrl.get_parameter_info(p.controller, p.programParameter, &info), V3_OK);
    EXPECT_EQ(info.flags, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST | V3_PARAM_PROGRAM_CHANGE | V3_PARAM_IS_HIDDEN);
    EXPECT_EQ(info.step_count, 4);
    for (int prog = 0; prog < 5; ++prog) {
        v3_str_128 text {};
        ASSERT_EQ(p.edit()->ctrl.get_parameter_string_for_value(p.controller, p.programParameter, prog / 4.0, text), V3_OK);
        EXPECT_EQ(fromUtf16(text, 128), kProgramNames[prog]);
        int16_t name16[128] = {};
        for (size_t k = 0; kProgramNames[prog][k] != '\0'; ++k)
            name16[k] = kProgramNames[prog][k];
        double normalised = -1;
        ASSERT_EQ(p.edit()->ctrl.get_parameter_value_for_string(p.controller, p.programParameter, name16, &normalised), V3_OK);
        EXPECT_DOUBLE_EQ(normalised, prog / 4.0);
    }
    for (int prog = 0; prog < 5; ++prog) {
        ASSERT_TRUE(p.selectProgram(prog));
        expectControlsEqual(p, kProgramValues[prog], kProgramNames[prog]);
    }
}

TEST_P(Host, ProgramsSetTheTenControls)
{
    auto p = create();
    ASSERT_TRUE(p);
    for (uint32_t prog : { 1u, 4u, 2u, 3u, 0u }) {
        ASSERT_TRUE(p->selectProgram(prog));
        expectControlsEqual(*p, kProgramValues[prog], kProgramNames[prog]);
    }
}

// A VST3 process call without audio, as a host makes one only to hand over parameter changes.
v3_result changesOnlyCall(Vst3Plugin& p)
{
    v3_process_data data {};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = 0;
    return p.processRaw(data);
}

TEST(Vst3Parameters, AProcessCallWithoutAudioDeliversItsChanges)
{
    // DPF returned from a call of 0 frames before it read the changes, until our patch
    // (patches/dpf/05-vst3-parameter-flush.patch): the SDK validator switches bypass on that way,
    // saves the state and found bypass off after reloading it. A queue's last point counts.
    for (bool outputList : { true, false }) {
        SCOPED_TRACE(outputList ? "with a list for output changes" : "without one");
        Vst3Plugin p(vst3Module());
        ASSERT_TRUE(p.isCreated());
        ASSERT_TRUE(p.activate(48000, 512));
        p.withOutputList = outputList;
        const uint32_t first = p.firstPluginParameter;
        p.queueRawParameter(first + kBypass, 1.0);
        p.queueRawParameter(first + kFront, 0.9);
        p.queueRawParameter(first + kBody, 0.2);
        p.queueRawParameter(first + kBody, 0.8, 3);
        ASSERT_EQ(changesOnlyCall(p), V3_OK);
        std::map<std::string, double> held = savedValues(p);
        EXPECT_DOUBLE_EQ(held["bypass"], 1.0);
        EXPECT_DOUBLE_EQ(held["front"], 90.0);
        EXPECT_DOUBLE_EQ(held["body"], 80.0);

        std::vector<uint8_t> saved;
        ASSERT_TRUE(p.saveState(saved));
        Vst3Plugin reloaded(vst3Module());
        ASSERT_TRUE(reloaded.loadState(saved));
        EXPECT_DOUBLE_EQ(reloaded.parameterValue(kBypass), 1.0);
    }
}

// ---------------------------------------------------------------------------------------------
// VST3 programs: a host selects one through DPF's program parameter, and saves and reloads it.

std::string savedProgram(HostedPlugin& p)
{
    std::vector<uint8_t> state;
    EXPECT_TRUE(p.saveState(state));
    const std::vector<std::string> t = tokens(state);
    return t.size() > 1 && t[0] == "__dpf_program__" ? t[1] : "";
}

void silentBlock(Vst3Plugin& p) { ASSERT_TRUE(render(p, makeSilence(64), 64).ok); }

// A program change among the processor's changes alone, as a normalised value of the program parameter.
void programChange(Vst3Plugin& p, double normalised, uint32_t offset)
{
    p.queueRawParameter(static_cast<uint32_t>(p.programParameter), normalised, offset);
}

TEST(Vst3Programs, TheProcessorTakesTheHostsProgram)
{
    // DPF's processor passed over its own parameters among a block's changes, the program among
    // them, until our patch (patches/dpf/13-vst3-program-from-process.patch): it kept program 0 and
    // saved it, so a reopened project named program 0 over another program's values.
    using Steps = void (*)(Vst3Plugin&);
    struct Case { const char* what; Steps steps; uint32_t program; std::map<uint32_t, double> edited; };
    const Case cases[] = {
        { "selected as a host selects it", [](Vst3Plugin& p) { ASSERT_TRUE(p.selectProgram(3)); silentBlock(p); }, 3, {} },
        { "among the processor's changes alone, in a call without audio",
          [](Vst3Plugin& p) { programChange(p, 0.25, 0); ASSERT_EQ(changesOnlyCall(p), V3_OK); }, 1, {} },
        { "at a later frame, where the queue's last point counts",
          [](Vst3Plugin& p) { programChange(p, 0.25, 0); programChange(p, 1.0, 17); silentBlock(p); }, 4, {} },
        { "with an edit in the same block, which applies over the program",
          [](Vst3Plugin& p) {
              programChange(p, 0.5, 0);
              p.queueRawParameter(p.firstPluginParameter + kFront, 0.2);
              silentBlock(p);
          },
          2, { { kFront, 20.0 } } },
        { "a program, then an edit back to the value it replaced",
          [](Vst3Plugin& p) {
              programChange(p, 0.25, 0);
              silentBlock(p);
              p.queueRawParameter(p.firstPluginParameter + kFront, 0.55);  // the default, before program 1's 75
              silentBlock(p);
          },
          1, { { kFront, 55.0 } } },
        { "a program, an edit, then the same program again, which keeps the edit",
          [](Vst3Plugin& p) {
              programChange(p, 0.5, 0);
              silentBlock(p);
              p.queueRawParameter(p.firstPluginParameter + kFront, 0.8);
              silentBlock(p);
              programChange(p, 0.5, 0);
              ASSERT_EQ(changesOnlyCall(p), V3_OK);
          },
          2, { { kFront, 80.0 } } },
        { "a value outside 0 to 1, which changes nothing",
          [](Vst3Plugin& p) { programChange(p, 1.5, 0); programChange(p, -0.25, 3); silentBlock(p); }, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vst3Plugin p(vst3Module());
        ASSERT_TRUE(p.isCreated());
        ASSERT_TRUE(p.activate(48000, 512));
        c.steps(p);
        EXPECT_EQ(savedProgram(p), std::to_string(c.program));
        std::map<std::string, double> held = savedValues(p);
        for (uint32_t i = 0; i < kControls; ++i) {
            const auto edit = c.edited.find(i);
            const double expected = edit != c.edited.end() ? edit->second : kProgramValues[c.program][i];
            EXPECT_DOUBLE_EQ(held[kExpected[i].symbol], expected) << kExpected[i].symbol;
        }
    }
}

TEST(Vst3Programs, TheControllerReportsTheLoadedProgram)
{
    // After a state was loaded (component, then controller), DPF's controller reported program 0
    // whatever the state named, until our patch (patches/dpf/14-vst3-program-after-state.patch),
    // so the host's program display was wrong after every reload.
    Vst3Plugin source(vst3Module());
    ASSERT_TRUE(source.isCreated());
    std::vector<uint8_t> saved;
    ASSERT_TRUE(source.saveState(saved));
    ASSERT_EQ(tokens(saved)[1], "0");
    for (uint32_t prog : { 2u, 4u, 1u, 0u }) {
        SCOPED_TRACE(kProgramNames[prog]);
        const std::vector<uint8_t> state = namingProgram(saved, prog);
        // A fresh instance, and one whose host had selected another program.
        for (bool selectedBefore : { false, true }) {
            Vst3Plugin p(vst3Module());
            ASSERT_TRUE(p.isCreated());
            if (selectedBefore)
                ASSERT_TRUE(p.selectProgram(3));
            const size_t restarts = p.restartFlags.size();
            ASSERT_TRUE(p.loadState(state));
            // What the controller's program parameter reports to the host: its value and its text.
            const v3_param_id id = static_cast<v3_param_id>(p.programParameter);
            const double normalised = p.edit()->ctrl.get_parameter_normalised(p.controller, id);
            EXPECT_DOUBLE_EQ(p.edit()->ctrl.normalised_parameter_to_plain(p.controller, id, normalised), prog);
            v3_str_128 text {};
            ASSERT_EQ(p.edit()->ctrl.get_parameter_string_for_value(p.controller, id, normalised, text), V3_OK);
            EXPECT_EQ(fromUtf16(text, 128), kProgramNames[prog]);
            // The controller asks the host to read its values again, the program's among them.
            ASSERT_GT(p.restartFlags.size(), restarts);
            EXPECT_TRUE(p.restartFlags.back() & V3_RESTART_PARAM_VALUES_CHANGED);
            EXPECT_EQ(savedProgram(p), std::to_string(prog));
        }
    }
}

TEST(ClapParameters, EventsOfAnotherEventSpaceChangeNothing)
{
    // DPF read every event as a core event, until our patch (patches/dpf/09-clap-event-space.patch):
    // parameter-value events of another space (clap-validator sends 0xb33f) set our parameters,
    // through process and through params.flush alike.
    for (bool flush : { false, true }) {
        SCOPED_TRACE(flush ? "params.flush" : "process");
        ClapPlugin p(clapModule());
        ASSERT_TRUE(p.isCreated());
        ASSERT_TRUE(flush || p.activate(48000, 256));
        auto send = [&](uint16_t space) {
            for (uint32_t i = 0; i < kControls; ++i) {
                clap_event_param_value_t e = ClapPlugin::parameterEvent(i, kExpected[i].max);
                e.header.space_id = space;
                p.queueEvent(e);
            }
            if (flush) {
                p.flushParameters();
            } else {
                Signal silence = makeSilence(256);
                float* io[2] = { silence.left.data(), silence.right.data() };
                ASSERT_TRUE(p.process(io, io, 256));
            }
        };
        send(0xb33f);
        for (uint32_t i = 0; i < kControls; ++i)
            EXPECT_DOUBLE_EQ(p.parameterValue(i), kExpected[i].def) << kExpected[i].symbol;
        if (!flush)  // the meters report the block (the floor level in silence), as they should
            EXPECT_FLOAT_EQ(static_cast<float>(p.parameterValue(10 + kInPeak)), kFloorLevel);
        send(CLAP_CORE_EVENT_SPACE_ID);  // the same events in the core space do set them
        for (uint32_t i = 0; i < kControls; ++i)
            EXPECT_DOUBLE_EQ(p.parameterValue(i), kExpected[i].max) << kExpected[i].symbol;
    }
}

// ---------------------------------------------------------------------------------------------
// Processing

struct RenderCase { double rate; uint32_t block; };

TEST_P(Host, RatesAndBlockSizes)
{
    // The output does not depend on how the host cuts the audio into blocks, nor on whether it
    // processes in place.
    const RenderCase cases[] = { { 44100, 1 }, { 44100, 64 }, { 44100, 4096 }, { 48000, 7 }, { 48000, 256 },
                                 { 48000, 4096 }, { 96000, 32 }, { 96000, 1000 }, { 96000, 4096 } };
    std::map<double, Signal> reference;
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, blocks of " << c.block);
        const Signal in = makeVoiceSignal(c.rate, voiceFrames(c.rate, 0.3));
        for (bool inPlace : { false, true }) {
            auto p = active(c.rate, c.block);
            ASSERT_TRUE(p);
            const RenderResult r = render(*p, in, c.block, {}, inPlace);
            ASSERT_TRUE(r.ok);
            ASSERT_TRUE(allFinite(r.output));
            EXPECT_GT(maxDifference(r.output, in), 1e-3) << "the chain changes the sound";
            EXPECT_GT(peak(r.output), 0.05f);
            if (reference.count(c.rate) == 0)
                reference[c.rate] = r.output;
            else
                EXPECT_EQ(maxDifference(r.output, reference[c.rate]), 0.0) << (inPlace ? "in place" : "");
        }
    }
}

TEST_P(Host, AutomationReachesTheNextBlockAndGlides)
{
    const uint32_t block = 256;
    const Comparison c = renderPlainAndChanged(block, { 10, kOutput, -24.0 });
    const RenderResult& plain = c.plain;
    const RenderResult& cut = c.changed;
    ASSERT_TRUE(plain.ok && cut.ok);
    const uint32_t at = 10 * block;
    Signal head = plain.output, headCut = cut.output;
    head.left.resize(at); head.right.resize(at);
    headCut.left.resize(at); headCut.right.resize(at);
    EXPECT_EQ(maxDifference(head, headCut), 0.0) << "nothing changes before the block that carries the change";
    EXPECT_NE(cut.output.left[at + 20], plain.output.left[at + 20]) << "the change is heard in its block";
    // A 20 ms glide: the first samples are barely lower, 150 ms later the full -24 dB (x 0.063).
    const float early = peak(cut.output, at, at + 48) / peak(plain.output, at, at + 48);
    const float late = peak(cut.output, at + 7200, at + 9600) / peak(plain.output, at + 7200, at + 9600);
    EXPECT_GT(early, 0.8f);
    EXPECT_NEAR(late, 0.0631f, 0.01f);
}

TEST_P(Host, ChangesApplyAtTheStartOfTheirBlockWhateverTheirFrame)
{
    // DPF applies a CLAP event's value before the block (all frames hear it) and a VST3 point after
    // frame 0 only after the block (the next block hears it): neither places a change inside a block.
    const uint32_t block = 512;
    const Signal in = makeVoiceSignal(48000, 4 * block);
    auto a = active();
    auto b = active();
    ASSERT_TRUE(a && b);
    const RenderResult plain = render(*a, in, block);
    std::vector<float> l(in.left.begin(), in.left.end()), r(in.right.begin(), in.right.end());
    Signal out = makeSilence(in.frames());
    for (uint32_t blk = 0; blk < 4; ++blk) {
        if (blk == 1) {
            const uint32_t id = GetParam() == PluginFormat::Vst3 ? static_cast<Vst3Plugin&>(*b).firstPluginParameter + kOutput : kOutput;
            b->queueRawParameter(id, GetParam() == PluginFormat::Vst3 ? 0.0 : -24.0, 300);
        }
        const float* ins[2] = { l.data() + blk * block, r.data() + blk * block };
        float* outs[2] = { out.left.data() + blk * block, out.right.data() + blk * block };
        ASSERT_TRUE(b->process(ins, outs, block));
    }
    const uint32_t firstChanged = [&] {
        for (uint32_t n = 0; n < in.frames(); ++n)
            if (out.left[n] != plain.output.left[n])
                return n;
        return in.frames();
    }();
    EXPECT_EQ(firstChanged, GetParam() == PluginFormat::Clap ? block : 2 * block);
}

TEST_P(Host, MetersFollowTheAudio)
{
    const uint32_t block = 480;
    Signal in = makeVoiceSignal(48000, 48000 / 2);
    for (uint32_t n = 0; n < 4 * block; ++n)
        in.left[n] = in.right[n] = 0.0f;  // starts with silence
    auto p = active();
    ASSERT_TRUE(p);
    const RenderResult r = render(*p, in, block, { { 0, kControl, 100.0 }, { 0, kDeess, 100.0 } });
    ASSERT_TRUE(r.ok);
    bool compressed = false, deessed = false;
    for (uint32_t blk = 0; blk < r.meters.size(); ++blk) {
        SCOPED_TRACE(::testing::Message() << "block " << blk);
        const BlockMeters& m = r.meters[blk];
        float inPeak = peak(in, blk * block, (blk + 1) * block);
        float outPeak = peak(r.output, blk * block, (blk + 1) * block);
        auto level = [](float x) { return std::min(12.0f, std::max(-90.0f, 20.0f * std::log10(std::max(x, 3.16228e-5f)))); };
        EXPECT_NEAR(m[kInPeak], level(inPeak), 1e-4);
        EXPECT_NEAR(m[kOutPeak], level(outPeak), 1e-4);
        EXPECT_GE(m[kCompGr], 0.0f);
        EXPECT_GE(m[kEssGr], 0.0f);
        if (blk < 4) {
            EXPECT_FLOAT_EQ(m[kInPeak], kFloorLevel);
            EXPECT_FLOAT_EQ(m[kOutPeak], kFloorLevel);
            EXPECT_EQ(m[kCompGr], 0.0f);
            EXPECT_EQ(m[kEssGr], 0.0f);
        }
        compressed = compressed || m[kCompGr] > 1.0f;
        deessed = deessed || m[kEssGr] > 0.5f;
        // The host reads back what the plug-in holds.
        if (blk + 1 == r.meters.size())
            for (uint32_t i = 0; i < kHostMeterCount; ++i)
                EXPECT_NEAR(p->parameterValue(10 + i), m[i], 1e-4);
    }
    EXPECT_TRUE(compressed);
    EXPECT_TRUE(deessed);
}

TEST_P(Host, SilenceGivesTheFloorMeters)
{
    auto p = active();
    ASSERT_TRUE(p);
    const RenderResult r = render(*p, makeSilence(4096), 512);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(peak(r.output), 0.0f);
    for (const BlockMeters& m : r.meters) {
        EXPECT_FLOAT_EQ(m[kInPeak], kFloorLevel);
        EXPECT_FLOAT_EQ(m[kOutPeak], kFloorLevel);
        EXPECT_GT(m[kInPeak], -90.0f);
        EXPECT_EQ(m[kCompGr], 0.0f);
        EXPECT_EQ(m[kEssGr], 0.0f);
    }
}

TEST_P(Host, BypassCrossfadesToTheDrySignal)
{
    const uint32_t block = 256;
    const Comparison c = renderPlainAndChanged(block, { 10, kBypass, 1.0 });
    const Signal& in = c.input;
    const RenderResult& processed = c.plain;
    const RenderResult& bypassed = c.changed;
    ASSERT_TRUE(processed.ok && bypassed.ok);
    const uint32_t at = 10 * block;
    // At the switch the output is still the processed sound; it fades, and 200 ms later it is the input.
    EXPECT_NEAR(bypassed.output.left[at], processed.output.left[at], 0.05 * std::fabs(processed.output.left[at]) + 1e-6);
    double largestStep = 0.0;
    for (uint32_t n = at; n < at + 2 * block; ++n)
        largestStep = std::max(largestStep, std::fabs(double(bypassed.output.left[n]) - bypassed.output.left[n - 1]));
    double inputStep = 0.0;
    for (uint32_t n = at; n < at + 2 * block; ++n)
        inputStep = std::max(inputStep, std::fabs(double(in.left[n]) - in.left[n - 1]));
    EXPECT_LT(largestStep, 2.0 * inputStep + 0.05) << "no click at the switch";
    Signal tail = bypassed.output, dry = in;
    tail.left.erase(tail.left.begin(), tail.left.begin() + at + 9600);
    tail.right.erase(tail.right.begin(), tail.right.begin() + at + 9600);
    dry.left.erase(dry.left.begin(), dry.left.begin() + at + 9600);
    dry.right.erase(dry.right.begin(), dry.right.begin() + at + 9600);
    EXPECT_LT(maxDifference(tail, dry), 1e-4);
}

TEST_P(Host, ActivationCyclesAndSampleRateChanges)
{
    // Every activation starts the engine afresh at the host's rate and block size: a reactivated
    // instance renders exactly what a new one renders, whatever it rendered before.
    const RenderCase cycles[] = { { 44100, 512 }, { 96000, 4096 }, { 48000, 64 }, { 48000, 64 }, { 44100, 1000 } };
    // A long ambience tail that must not survive a cycle.
    auto p = withChange(kSpace, 60.0);
    ASSERT_TRUE(p);
    for (const RenderCase& c : cycles) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, blocks of " << c.block);
        const Signal in = makeVoiceSignal(c.rate, voiceFrames(c.rate, 0.2));
        ASSERT_TRUE(p->activate(c.rate, c.block));
        const RenderResult r = render(*p, in, c.block);
        p->deactivate();
        auto fresh = withChange(kSpace, 60.0);
        ASSERT_TRUE(fresh->activate(c.rate, c.block));
        const RenderResult f = render(*fresh, in, c.block);
        ASSERT_TRUE(r.ok && f.ok);
        EXPECT_EQ(maxDifference(r.output, f.output), 0.0);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(p->activate(48000, 64));
        p->deactivate();
    }
}

// ---------------------------------------------------------------------------------------------
// State

TEST_P(Host, StateRestoresIntoAFreshInstance)
{
    auto a = create();
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->selectProgram(2));
    const std::vector<ParameterChange> edits = { { 0, kFront, 80.0 }, { 0, kSpace, 30.0 }, { 0, kOutput, -3.5 } };
    ASSERT_TRUE(a->activate(48000, 256));
    const Signal in = makeVoiceSignal(48000, voiceFrames(48000, 0.3));
    ASSERT_TRUE(render(*a, in, 256, edits).ok);
    a->deactivate();

    std::vector<uint8_t> saved;
    ASSERT_TRUE(a->saveState(saved));
    // The saved bytes hold exactly: the program, then symbol and value of every control. DPF's VST3
    // processor ignored the host's program change, and saved program 0, until our patch
    // (patches/dpf/13-vst3-program-from-process.patch).
    const std::vector<std::string> t = tokens(saved);
    std::vector<std::string> expected = { "__dpf_program__", "2", "__dpf_parameters_begin__" };
    const double values[kControls] = { 0, 80, 50, 15, 30, 45, 30, 100, -3.5, 0 };
    for (uint32_t i = 0; i < kControls; ++i) {
        expected.push_back(kExpected[i].symbol);
        char text[32];
        std::snprintf(text, sizeof(text), "%.12g", values[i]);
        expected.push_back(text);
    }
    expected.push_back("__dpf_parameters_end__");
    expected.push_back("\xfe");  // DPF's terminator, then a last NUL
    expected.push_back("");
    EXPECT_EQ(t, expected);

    // The same bytes whatever the host's stream takes per write: after a short write DPF wrote the
    // start of the state again, until our patch (patches/dpf/10-state-write-in-pieces.patch).
    for (size_t chunk : { size_t(1), size_t(23), size_t(64) }) {
        std::vector<uint8_t> pieces;
        ASSERT_TRUE(a->saveState(pieces, chunk));
        EXPECT_EQ(pieces, saved) << "written " << chunk << " bytes at a time";
    }

    for (size_t chunk : { size_t(1), size_t(7), size_t(64), saved.size() }) {
        SCOPED_TRACE(::testing::Message() << "read " << chunk << " bytes at a time");
        auto b = create();
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->loadState(saved, chunk));
        EXPECT_EQ(controlValues(*b), controlValues(*a));
        std::vector<uint8_t> again;
        ASSERT_TRUE(b->saveState(again));
        EXPECT_EQ(again, saved) << "the program and every value survive";

        auto a2 = create();
        a2->loadState(saved);
        ASSERT_TRUE(a2->activate(48000, 256) && b->activate(48000, 256));
        const RenderResult ra = render(*a2, in, 256), rb = render(*b, in, 256);
        EXPECT_EQ(maxDifference(ra.output, rb.output), 0.0);
    }
}

TEST_P(Host, BadStatesAreRefusedOrIgnored)
{
    auto good = withChange(kFront, 70.0);
    ASSERT_TRUE(good);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(good->saveState(saved));
    // Where every case starts: program 2, with the saved values over it.
    ASSERT_EQ(tokens(saved)[1], "0");
    const std::vector<uint8_t> start = namingProgram(saved, 2);

    std::mt19937 rng(7);
    std::vector<uint8_t> random(300);
    for (uint8_t& b : random)
        b = uint8_t(rng());
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    using namespace std::string_literals;
    // Data that holds none of the state's keys is refused and changes nothing; DPF took an empty or
    // foreign state as loaded until our patch (patches/dpf/11-state-refuse-foreign.patch).
    struct BadState { const char* what; std::vector<uint8_t> bytes; bool accepted; };
    const BadState cases[] = {
        { "empty", {}, false },
        { "random bytes", random, false },
        { "text with none of the keys", text("hello\0world\0" "0.5\0\xfe\0"s), false },
        { "truncated in the program marker", std::vector<uint8_t>(saved.begin(), saved.begin() + 10), false },
        { "markers out of order", text("__dpf_parameters_end__\0__dpf_program__\0" "1\0\xfe"s), false },
        { "truncated in the values", std::vector<uint8_t>(saved.begin(), saved.begin() + saved.size() / 2), true },
        { "without its terminator", std::vector<uint8_t>(saved.begin(), saved.end() - 2), true },
        { "unknown symbol and bad numbers",
          text("__dpf_parameters_begin__\0nosuch\0" "5\0front\0nan\0input\0inf\0output\0-1e30\0__dpf_parameters_end__\0\xfe\0"s),
          true },
        { "another plug-in's parameters", text("__dpf_parameters_begin__\0gain\0" "0.5\0__dpf_parameters_end__\0\xfe\0"s), true },
        { "program out of range", text("__dpf_program__\0" "99\0\xfe\0"s), true },
        { "negative program", text("__dpf_program__\0-1\0\xfe\0"s), true },
        { "a program alone", text("__dpf_program__\0" "1\0\xfe"s), true },
    };
    for (const BadState& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = create();
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->loadState(start));
        std::vector<uint8_t> before;
        ASSERT_TRUE(p->saveState(before));
        ASSERT_EQ(tokens(before)[1], "2");

        EXPECT_EQ(p->loadState(c.bytes), c.accepted);
        std::vector<uint8_t> after;
        ASSERT_TRUE(p->saveState(after));
        if (!c.accepted)
            EXPECT_EQ(after, before) << "every parameter and the program as they were";
        if (std::string(c.what) == "program out of range")  // DPF keeps the index it could not load, and saves it again
            EXPECT_EQ(tokens(after)[1], "99");
        // Either way the instance stays sound.
        for (uint32_t i = 0; i < kControls; ++i) {
            const double v = p->parameterValue(i);
            EXPECT_TRUE(v >= kExpected[i].min && v <= kExpected[i].max) << kExpected[i].symbol << " = " << v;
        }
        ASSERT_TRUE(p->activate(48000, 256));
        const RenderResult r = render(*p, makeVoiceSignal(48000, 2048), 256);
        EXPECT_TRUE(r.ok && allFinite(r.output));
        p->deactivate();
        // A good state still restores afterwards.
        ASSERT_TRUE(p->loadState(saved));
        EXPECT_DOUBLE_EQ(p->parameterValue(kFront), 70.0);
        EXPECT_DOUBLE_EQ(p->parameterValue(kOutput), 0.0);
    }
}

// The host process's numeric locale, while one of these lives: a decimal-comma one (Spanish), as on
// many of our users' machines. On Linux the host tests' fixture generates es_ES.UTF-8 under LOCPATH.
class CommaLocale
{
public:
    CommaLocale()
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        previous = current != nullptr ? current : "C";
        for (const char* name : { "es_ES.UTF-8", "Spanish_Spain.1252" })
            if (std::setlocale(LC_NUMERIC, name) != nullptr)
                break;
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }
    static bool hasComma() { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

private:
    std::string previous;
};

TEST_P(Host, NumbersMeanTheSameInAnyLocale)
{
    // DPF read saved values and the host's text with the C library in the host's numeric locale:
    // with a decimal comma an input gain of 3.5 dB came back as 3, until our patch
    // (patches/dpf/12-numbers-in-any-locale.patch). Text for the host has a decimal point too.
    auto a = active(48000, 64);
    ASSERT_TRUE(a);
    a->queueParameter(kInput, 3.5);
    a->queueParameter(kOutput, -3.25);
    ASSERT_TRUE(render(*a, makeSilence(64), 64).ok);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(a->saveState(saved));

    const CommaLocale comma;
    ASSERT_TRUE(CommaLocale::hasComma()) << "no Spanish locale here (run through ctest, whose host-locale fixture makes one)";
    auto b = create();
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->loadState(saved));
    EXPECT_DOUBLE_EQ(b->parameterValue(kInput), 3.5);
    EXPECT_DOUBLE_EQ(b->parameterValue(kOutput), -3.25);
    std::vector<uint8_t> again;
    ASSERT_TRUE(b->saveState(again));
    EXPECT_EQ(again, saved);

    // VST3 carries the value normalised, in single precision inside DPF.
    const double tolerance = GetParam() == PluginFormat::Vst3 ? 1e-5 : 0.0;
    const std::pair<const char*, double> readings[] = { { "3.5", 3.5 }, { "-7.75", -7.75 }, { "12", 12.0 } };
    for (const auto& r : readings) {
        double v = 0.0;
        EXPECT_TRUE(b->textToValue(kOutput, r.first, v));
        EXPECT_NEAR(v, r.second, tolerance) << r.first;
    }
    const std::string text = b->valueToText(kInput, 3.5);
    EXPECT_EQ(text, "3.500000");
    double back = 0.0;
    EXPECT_TRUE(b->textToValue(kInput, text.c_str(), back));
    EXPECT_NEAR(back, 3.5, tolerance);
    EXPECT_TRUE(CommaLocale::hasComma()) << "the host's locale is left as it was";
}

// ---------------------------------------------------------------------------------------------
// Bad input from a host

TEST_P(Host, UnknownParameterIdsAreIgnored)
{
    // DPF's CLAP wrapper stores an event's value in its own arrays at the event's param_id: ids
    // 14 and 4000000000 wrote outside them until our patch (patches/dpf/01-clap-param-id-range.patch).
    auto p = active();
    ASSERT_TRUE(p);
    const bool vst3 = GetParam() == PluginFormat::Vst3;
    const uint32_t first = vst3 ? static_cast<Vst3Plugin&>(*p).firstPluginParameter : 0;
    for (uint32_t id : { first + 14, first + 15, 4000000000u, 0xFFFFFFFFu })
        p->queueRawParameter(id, vst3 ? 1.0 : 5.0);
    const RenderResult r = render(*p, makeVoiceSignal(48000, 1024), 512);
    EXPECT_TRUE(r.ok && allFinite(r.output));
    for (uint32_t i = 0; i < kControls; ++i)
        EXPECT_DOUBLE_EQ(p->parameterValue(i), kExpected[i].def) << kExpected[i].symbol;
    if (!vst3) {
        // DPF answers for an unknown CLAP id as if it existed: value 0, a nameless parameter.
        auto& c = static_cast<ClapPlugin&>(*p);
        double v = 123.0;
        EXPECT_TRUE(c.params->get_value(c.plugin, 14, &v));
        EXPECT_EQ(v, 0.0);
        clap_param_info_t info {};
        EXPECT_TRUE(c.params->get_info(c.plugin, 14, &info));
        EXPECT_EQ(info.id, 14u);
        EXPECT_STREQ(info.name, "");
        char text[64];
        EXPECT_TRUE(c.params->value_to_text(c.plugin, 4000000000u, 1.0, text, sizeof(text)));
        EXPECT_TRUE(c.params->text_to_value(c.plugin, 4000000000u, "1", &v));
    }
}

TEST(Vst3BadInput, UnknownIdsAtTheController)
{
    // The edit controller checks every id and value it is given.
    Vst3Plugin p(vst3Module());
    ASSERT_TRUE(p.isCreated());
    v3_edit_controller_cpp* c = p.edit();
    const int32_t count = c->ctrl.get_parameter_count(p.controller);
    v3_param_info info {};
    for (int32_t index : { count, count + 1, -1, 0x7FFFFFFF })
        EXPECT_NE(c->ctrl.get_parameter_info(p.controller, index, &info), V3_OK) << index;
    v3_str_128 text {};
    for (v3_param_id id : { v3_param_id(count), 4000000000u }) {
        EXPECT_NE(c->ctrl.set_parameter_normalised(p.controller, id, 0.5), V3_OK);
        EXPECT_EQ(c->ctrl.get_parameter_normalised(p.controller, id), 0.0);
        EXPECT_EQ(c->ctrl.normalised_parameter_to_plain(p.controller, id, 0.5), 0.0);
        EXPECT_NE(c->ctrl.get_parameter_string_for_value(p.controller, id, 0.5, text), V3_OK);
    }
    const v3_param_id front = p.firstPluginParameter + kFront;
    for (double bad : { -0.1, 1.5, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_NE(c->ctrl.set_parameter_normalised(p.controller, front, bad), V3_OK) << bad;
    EXPECT_DOUBLE_EQ(p.parameterValue(kFront), 55.0);
}

TEST(Vst3BadInput, AnUnknownIdIsSkippedAlone)
{
    // DPF stopped reading a block's changes at the first id it did not declare, printing an
    // assertion line on the audio thread, until our patch (patches/dpf/07-vst3-unknown-parameter-id.patch).
    // The SDK validator sends 0xFFFFFFFF. Changes at frame 0 apply before the block, later ones after it.
    Vst3Plugin p(vst3Module());
    ASSERT_TRUE(p.isCreated());
    ASSERT_TRUE(p.activate(48000, 256));
    const uint32_t first = p.firstPluginParameter;
    p.queueRawParameter(0xFFFFFFFFu, 0.5);
    p.queueRawParameter(first + kFront, 0.9);
    p.queueRawParameter(4000000000u, 0.5, 100);
    p.queueRawParameter(first + kBody, 0.9, 100);
    p.queueRawParameter(first + 14, 0.5);  // one past the last
    p.queueRawParameter(first + kClarity, 0.9);
    std::vector<float> l(256), r(256);
    float* io[2] = { l.data(), r.data() };
    StderrCapture err;
    ASSERT_TRUE(err.isCapturing());
    ASSERT_TRUE(p.process(io, io, 256));
    EXPECT_EQ(err.text(), "");
    std::map<std::string, double> held = savedValues(p);
    EXPECT_DOUBLE_EQ(held["front"], 90.0);
    EXPECT_DOUBLE_EQ(held["body"], 90.0);
    EXPECT_DOUBLE_EQ(held["clarity"], 90.0);
}

TEST(Vst3BadInput, NoListForOutputChangesPrintsNothing)
{
    // A host may give no list for output changes (the SDK validator does). DPF printed an assertion
    // line on the audio thread for every such block, until our patch
    // (patches/dpf/06-vst3-no-output-changes.patch). The meters are then not reported for the block;
    // the next list carries them.
    Vst3Plugin p(vst3Module());
    ASSERT_TRUE(p.isCreated());
    ASSERT_TRUE(p.activate(48000, 256));
    Signal in = makeSilence(256);
    std::fill(in.left.begin(), in.left.end(), 0.5f);
    std::fill(in.right.begin(), in.right.end(), 0.5f);
    Signal out = makeSilence(256);
    const float* ins[2] = { in.left.data(), in.right.data() };
    float* outs[2] = { out.left.data(), out.right.data() };
    p.withOutputList = false;
    {
        StderrCapture err;
        ASSERT_TRUE(err.isCapturing());
        for (int block = 0; block < 20; ++block)
            ASSERT_TRUE(p.process(ins, outs, 256));
        EXPECT_EQ(changesOnlyCall(p), V3_OK);
        EXPECT_EQ(err.text(), "");
    }
    EXPECT_TRUE(p.outputChanges.empty());
    EXPECT_EQ(p.meters()[kInPeak], -90.0f);
    p.withOutputList = true;
    ASSERT_TRUE(p.process(ins, outs, 256));
    EXPECT_NEAR(p.meters()[kInPeak], 20.0f * std::log10(0.5f), 1e-4);
}

TEST_P(Host, OutOfRangeAndNonFiniteParameterValues)
{
    const bool vst3 = GetParam() == PluginFormat::Vst3;
    auto p = active();
    ASSERT_TRUE(p);
    const uint32_t first = vst3 ? static_cast<Vst3Plugin&>(*p).firstPluginParameter : 0;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { uint32_t index; double value; double expected; };
    // CLAP carries display values (the processor clamps them); VST3 carries normalised values,
    // which DPF maps into the range (anything above 1 is the maximum, below 0 the minimum).
    const std::vector<Case> cases = vst3
        ? std::vector<Case> { { kFront, 2.5, 100 }, { kInput, -1.0, -18 }, { kOutput, inf, 12 },
                              { kBody, -inf, 0 }, { kClarity, nan, 35 }, { kBypass, 0.7, 1 } }
        : std::vector<Case> { { kFront, 250, 100 }, { kInput, -40, -18 }, { kOutput, 20, 12 }, { kBypass, 0.5, 0.5 },
                              { kBody, nan, 35 }, { kClarity, inf, 35 }, { kDeess, -inf, 40 }, { 12, 5.0, 0 } };
    for (const Case& c : cases)
        p->queueRawParameter(first + c.index, c.value);
    const RenderResult r = render(*p, makeVoiceSignal(48000, 2048), 256);
    EXPECT_TRUE(r.ok && allFinite(r.output));
    std::map<std::string, double> held = savedValues(*p);
    for (const Case& c : cases)
        if (c.index < kControls)
            EXPECT_DOUBLE_EQ(held[kExpected[c.index].symbol], c.expected) << kExpected[c.index].symbol << " <- " << c.value;
    if (!vst3)
        for (const Case& c : cases)
            if (c.index < kControls)
                EXPECT_DOUBLE_EQ(p->parameterValue(c.index), c.expected) << kExpected[c.index].symbol;
}

TEST_P(Host, ParameterFuzzing)
{
    // Random changes every block: any id (most in range, some just past it, some huge), any value
    // (in range, far outside, NaN, infinite). The sound stays finite and every control in range.
    const bool vst3 = GetParam() == PluginFormat::Vst3;
    auto p = active(48000, 64);
    ASSERT_TRUE(p);
    const uint32_t first = vst3 ? static_cast<Vst3Plugin&>(*p).firstPluginParameter : 0;
    std::mt19937 rng(11);
    const double specials[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1e300, -1e300 };
    const Signal in = makeVoiceSignal(48000, 64);
    Signal out = makeSilence(64);
    const float* ins[2] = { in.left.data(), in.right.data() };
    float* outs[2] = { out.left.data(), out.right.data() };
    const int blocks = shortRuns() ? 100 : 1000;
    for (int blk = 0; blk < blocks; ++blk) {
        for (uint32_t n = rng() % 4; n > 0; --n) {
            const uint32_t r = rng() % 100;
            const uint32_t id = r < 90 ? first + rng() % 14 : r < 97 ? first + 14 + rng() % 3 : 4000000000u + rng() % 1000;
            const uint32_t kind = rng() % 10;
            const double value = kind < 6 ? (vst3 ? (rng() % 1001) / 1000.0 : -30.0 + (rng() % 1601) / 10.0)
                               : kind < 8 ? (static_cast<double>(rng() % 2001) - 1000.0) : specials[rng() % 5];
            p->queueRawParameter(id, value, rng() % 64);
        }
        ASSERT_TRUE(p->process(ins, outs, 64));
        ASSERT_TRUE(allFinite(out)) << "block " << blk;
    }
    std::map<std::string, double> held = savedValues(*p);
    for (uint32_t i = 0; i < kControls; ++i) {
        const double v = held[kExpected[i].symbol];
        EXPECT_TRUE(v >= kExpected[i].min && v <= kExpected[i].max) << kExpected[i].symbol << " = " << v;
    }
}

TEST_P(Host, NonFiniteAndHugeSamples)
{
    auto p = active();
    ASSERT_TRUE(p);
    Signal in = makeVoiceSignal(48000, 4096);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 1e-45f };
    for (uint32_t n = 0; n < in.frames(); n += 97)
        in.left[n] = bad[(n / 97) % 6], in.right[n + 1 < in.frames() ? n + 1 : n] = bad[(n / 97 + 3) % 6];
    const RenderResult r = render(*p, in, 256);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(allFinite(r.output));
    EXPECT_LT(peak(r.output), 20.0f);
    for (const BlockMeters& m : r.meters)
        for (float v : m)
            EXPECT_TRUE(std::isfinite(v));
}

TEST_P(Host, ProgramIndicesOutOfRangeChangeNothing)
{
    auto p = withChange(kFront, 66.0);
    ASSERT_TRUE(p);
    for (uint32_t prog : { 5u, 99u, 0x7FFFFFFFu })
        p->selectProgram(prog);
    EXPECT_DOUBLE_EQ(p->parameterValue(kFront), 66.0);
    EXPECT_DOUBLE_EQ(p->parameterValue(kDeess), 40.0);
}

TEST_P(Host, HugeBlocks)
{
    // More frames than the host announced at activation: CLAP processes them (nothing in DPF or the
    // processor depends on the announced size); DPF's VST3 wrapper refuses them since our patch
    // (patches/dpf/02-vst3-block-size.patch) instead of overrunning its scratch buffer.
    auto p = active(48000, 512);
    ASSERT_TRUE(p);
    const Signal in = makeVoiceSignal(48000, 65536);
    Signal out = makeSilence(in.frames());
    const float* ins[2] = { in.left.data(), in.right.data() };
    float* outs[2] = { out.left.data(), out.right.data() };
    const bool processed = p->process(ins, outs, in.frames());
    EXPECT_EQ(processed, GetParam() == PluginFormat::Clap);
    EXPECT_TRUE(allFinite(out));
    if (processed)
        EXPECT_GT(peak(out), 0.05f);
    // And the instance goes on normally.
    const RenderResult r = render(*p, makeVoiceSignal(48000, 2048), 512);
    EXPECT_TRUE(r.ok && allFinite(r.output) && peak(r.output) > 0.05f);

    // An empty block is taken and changes nothing: no output written, the meters stay.
    const float before = p->meters()[kInPeak];
    out.left[0] = out.right[0] = 123.0f;
    EXPECT_TRUE(p->process(ins, outs, 0));
    EXPECT_EQ(out.left[0], 123.0f);
    EXPECT_EQ(p->meters()[kInPeak], before);
}

TEST(Vst3BadInput, ProcessBeforeSetupIsRefused)
{
    // A host that processes before setup_processing: DPF's scratch buffer does not exist yet.
    Vst3Plugin p(vst3Module());
    ASSERT_TRUE(p.isCreated());
    std::vector<float> l(64, 0.1f), r(64, 0.1f);
    float* io[2] = { l.data(), r.data() };
    EXPECT_FALSE(p.process(io, io, 64));
}

// ---------------------------------------------------------------------------------------------
// Concurrency

TEST_P(Host, ParametersSetAndReadFromSeveralThreads)
{
    auto p = active(48000, 128);
    ASSERT_TRUE(p);
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    // Readers on two other threads while the audio thread processes automation.
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (uint32_t i = 0; i < 14; ++i) {
                    const double v = p->parameterValue(i);
                    if (!(v >= kExpected[i].min && v <= kExpected[i].max))
                        ++bad;
                }
            }
        });
    std::mt19937 rng(3);
    const Signal in = makeVoiceSignal(48000, 128);
    Signal out = makeSilence(128);
    const float* ins[2] = { in.left.data(), in.right.data() };
    float* outs[2] = { out.left.data(), out.right.data() };
    for (int blk = 0; blk < 2000; ++blk) {
        const uint32_t i = rng() % kControls;
        const ExpectedParameter& e = kExpected[i];
        p->queueParameter(i, e.min + (e.max - e.min) * (rng() % 1000) / 999.0);
        if (!p->process(ins, outs, 128) || !allFinite(out))
            ++bad;
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
