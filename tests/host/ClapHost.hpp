// A small CLAP host: loads a .clap file through clap_entry, creates the plug-in with the host
// interfaces DPF asks for (clap.params), and drives it: activation, parameter events, process,
// output events and state. Kept free of test code so that other hosts (the editor's) can reuse it.
#pragma once

#include "DynamicLibrary.hpp"
#include "HostedPlugin.hpp"

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "clap/process.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The plug-in file: dlopen/LoadLibrary, then clap_entry->init with the file's path; deinit on destruction.
class ClapModule
{
public:
    explicit ClapModule(const std::string& path);
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    bool isLoaded() const { return entry != nullptr && factory != nullptr; }
    const std::string& error() const { return errorText; }
    // The file stays mapped after deinit (for plug-ins whose editor libraries do not survive an unload).
    void keepLoaded() { library.keepLoaded(); }

    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

private:
    DynamicLibrary library;
    bool initialised = false;
    std::string errorText;
};

// One plug-in instance with its host.
class ClapPlugin : public HostedPlugin
{
public:
    // Creates the factory's first plug-in (or the one with `pluginId`) and calls init.
    explicit ClapPlugin(const ClapModule& module, const char* pluginId = nullptr);
    ~ClapPlugin() override;
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    bool isCreated() const { return plugin != nullptr; }

    template <class T> const T* extension(const char* id) const
    {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    // HostedPlugin
    std::vector<HostParameter> parameters() override;
    bool activate(double sampleRate, uint32_t maxFrames) override;
    void deactivate() override;
    void queueParameter(uint32_t index, double value) override;
    void queueRawParameter(uint32_t id, double value, uint32_t offset = 0) override;
    bool process(const float* const* inputs, float* const* outputs, uint32_t frames) override;
    double parameterValue(uint32_t index) override;
    bool textToValue(uint32_t index, const char* text, double& value) override;
    std::string valueToText(uint32_t index, double value) override;
    bool selectProgram(uint32_t program) override;
    bool saveState(std::vector<uint8_t>& state, size_t chunk = std::numeric_limits<size_t>::max()) override;
    bool loadState(const std::vector<uint8_t>& state, size_t chunk = std::numeric_limits<size_t>::max()) override;

    // A parameter-value event of the core event space, as queueRawParameter sends it.
    static clap_event_param_value_t parameterEvent(uint32_t id, double value, uint32_t offset = 0);
    // Any event for the next process call or flush, exactly as given.
    void queueEvent(const clap_event_param_value_t& event) { pendingEvents.push_back(event); }
    // params.flush with the queued events, as a host calls it between process calls.
    void flushParameters();

    // Host extensions beyond clap.params, for hosts that offer more (clap.gui, clap.timer-support);
    // their callbacks find the embedding host through fromHost(host)->owner.
    std::function<const void*(const char*)> extraHostExtension;
    void* owner = nullptr;
    static ClapPlugin* fromHost(const clap_host_t* host) { return static_cast<ClapPlugin*>(host->host_data); }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;

    // What the plug-in sent in the last process call, and how often it asked for a rescan.
    std::vector<clap_event_param_value_t> outputEvents;
    std::vector<uint32_t> rescanFlags;
    bool active = false;

private:
    static const void* hostGetExtension(const clap_host_t* host, const char* id);
    static void hostRescan(const clap_host_t* host, clap_param_rescan_flags flags);

    clap_host_t host;
    std::vector<clap_event_param_value_t> pendingEvents;
    int64_t steadyTime = 0;
};
