// A small VST3 host on DPF's travesty headers (the VST3 C ABI): loads a bundle's module, calls its
// entry (ModuleEntry on Linux, InitDll on Windows) before GetPluginFactory, creates the audio
// component and its edit controller, and drives them the way a host does: bus arrangement, process
// set-up, activation, parameter changes through the process call, output parameter changes
// (the meters), programs through DPF's program parameter, and component state.
#pragma once

#include "DynamicLibrary.hpp"
#include "HostedPlugin.hpp"

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"

#include <memory>
#include <string>
#include <vector>

// The path of the module inside a bundle (or the path itself when it names a file).
std::string vst3ModulePath(const std::string& bundle);

class Vst3Module
{
public:
    explicit Vst3Module(const std::string& bundlePath);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    bool isLoaded() const { return factory != nullptr; }
    const std::string& error() const { return errorText; }

    v3_plugin_factory_cpp* vt() const { return *reinterpret_cast<v3_plugin_factory_cpp**>(factory); }
    v3_plugin_factory** factory = nullptr;
    v3_plugin_factory_2** factory2 = nullptr;  // null when the factory does not offer it
    v3_plugin_factory_3** factory3 = nullptr;

private:
    DynamicLibrary library;
    bool entered = false;
    std::string errorText;
};

// A plain text from a VST3 UTF-16 field (ASCII only).
std::string fromUtf16(const int16_t* text, size_t size);

class Vst3Plugin : public HostedPlugin
{
public:
    explicit Vst3Plugin(const Vst3Module& module);
    ~Vst3Plugin() override;
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    bool isCreated() const { return processor != nullptr && controller != nullptr; }

    // Every parameter the controller declares, DPF's hidden ones included.
    std::vector<HostParameter> allParameters();
    // HostedPlugin
    std::vector<HostParameter> parameters() override;
    bool activate(double sampleRate, uint32_t maxFrames) override;
    void deactivate() override;
    void queueParameter(uint32_t index, double value) override;
    void queueRawParameter(uint32_t id, double normalised, uint32_t offset = 0) override;
    bool process(const float* const* inputs, float* const* outputs, uint32_t frames) override;
    double parameterValue(uint32_t index) override;
    bool textToValue(uint32_t index, const char* text, double& value) override;
    std::string valueToText(uint32_t index, double value) override;
    bool selectProgram(uint32_t program) override;
    bool saveState(std::vector<uint8_t>& state, size_t chunk = std::numeric_limits<size_t>::max()) override;
    bool loadState(const std::vector<uint8_t>& state, size_t chunk = std::numeric_limits<size_t>::max()) override;

    v3_component_cpp* component() const { return *reinterpret_cast<v3_component_cpp**>(componentObj); }
    v3_audio_processor_cpp* audio() const { return *reinterpret_cast<v3_audio_processor_cpp**>(processor); }
    v3_edit_controller_cpp* edit() const { return *reinterpret_cast<v3_edit_controller_cpp**>(controller); }

    v3_component** componentObj = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    bool separateController = false;  // created from the factory's second class
    uint32_t firstPluginParameter = 0;  // DPF's hidden parameters come first
    int32_t programParameter = -1;
    uint32_t programCount = 0;
    std::vector<int32_t> restartFlags;  // what the plug-in asked of the component handler
    bool active = false;
    // What the last process call returned: the result code and the output parameter changes.
    v3_result lastResult = V3_OK;
    std::vector<std::pair<v3_param_id, double>> outputChanges;

    // Calls process with a caller-made v3_process_data (frames and buffers); the queued changes and
    // a list for the output changes are filled in here.
    v3_result processRaw(v3_process_data& data);
    // Whether process calls come with a list for output changes (hosts may give none).
    bool withOutputList = true;

private:
    struct Point { v3_param_id id; double value; uint32_t offset; };
    std::vector<Point> pending;
    struct HandlerObject;
    std::unique_ptr<HandlerObject> handler;
};
