/*
 * Hosts one CLAP plug-in from a shared library for the tests and the render tool. ClapModule opens
 * the file, looks up clap_entry, initialises it and takes its plug-in factory. ClapPlugin then
 * creates an instance with a host table whose host_data points back at the ClapPlugin, so the
 * static host callbacks reach it through fromHost. Parameter events collect in pendingEvents and
 * go to the plug-in through small adapter callbacks at the next process or flushParameters call,
 * after which the queue is emptied; what the plug-in pushes back lands in outputEvents. State
 * travels through stream adapters that move at most a given chunk per call, so a plug-in's
 * handling of short reads and writes is exercised.
 */
#include "ClapHost.hpp"

#include <algorithm>
#include <cstring>

ClapModule::ClapModule(const std::string& path)
    : library(path)
{
    // Each failure step leaves entry and factory null, so isLoaded reports false and error()
    // carries the reason.
    if (!library.isOpen()) {
        errorText = library.lastError();
        return;
    }
    const auto* e = static_cast<const clap_plugin_entry_t*>(library.symbol("clap_entry"));
    if (e == nullptr) {
        errorText = "no clap_entry in " + path;
        return;
    }
    // The version is checked before init, and the || short-circuits, so init is never called for
    // an incompatible entry.
    if (!clap_version_is_compatible(e->clap_version) || !e->init(path.c_str())) {
        errorText = "clap_entry refused to initialise";
        return;
    }
    // Set only after init succeeded, so the destructor calls deinit exactly when init was
    // accepted, even if the factory lookup below fails.
    initialised = true;
    entry = e;
    factory = static_cast<const clap_plugin_factory_t*>(e->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        errorText = "no plug-in factory";
}

ClapModule::~ClapModule()
{
    if (initialised)
        entry->deinit();
}

namespace {

// The event lists' ctx is a void pointer; this wrapper gives inSize and inGet a typed view of the
// queued events without copying them.
struct EventList {
    const std::vector<clap_event_param_value_t>* events;
};

uint32_t inSize(const clap_input_events_t* list)
{
    return static_cast<uint32_t>(static_cast<const EventList*>(list->ctx)->events->size());
}

const clap_event_header_t* inGet(const clap_input_events_t* list, uint32_t index)
{
    const auto& events = *static_cast<const EventList*>(list->ctx)->events;
    // An index past the end yields null rather than reading outside the vector.
    return index < events.size() ? &events[index].header : nullptr;
}

// Copies at most the size of a parameter-value event, so a shorter event keeps zeros in the rest
// of the copy and a longer one is cut to that size; every push is accepted.
bool outPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto* events = static_cast<std::vector<clap_event_param_value_t>*>(list->ctx);
    clap_event_param_value_t copy {};
    std::memcpy(&copy, event, std::min<size_t>(event->size, sizeof(copy)));
    events->push_back(copy);
    return true;
}

// chunk caps how many bytes one read hands over, so a plug-in meets the short reads a real host's
// stream may give.
struct ReadStream {
    const std::vector<uint8_t>* bytes;
    size_t pos;
    size_t chunk;
};

struct WriteStream {
    std::vector<uint8_t>* bytes;
    size_t chunk;
};

int64_t streamRead(const clap_istream_t* stream, void* buffer, uint64_t size)
{
    auto* s = static_cast<ReadStream*>(stream->ctx);
    // n is the smallest of the request, the chunk and the bytes left, so pos never passes the end
    // and a read at the end returns 0; for example 10 bytes read in chunks of 7 give 7, then 3,
    // then 0.
    const size_t n = std::min<size_t>({ static_cast<size_t>(size), s->chunk, s->bytes->size() - s->pos });
    if (n > 0)  // an empty state has no data() to copy from
        std::memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return static_cast<int64_t>(n);
}

int64_t streamWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size)
{
    auto* s = static_cast<WriteStream*>(stream->ctx);
    // Takes at most chunk bytes per call and reports how many, so the plug-in must loop until its
    // whole state is written.
    const size_t n = std::min<size_t>(static_cast<size_t>(size), s->chunk);
    const auto* p = static_cast<const uint8_t*>(buffer);
    s->bytes->insert(s->bytes->end(), p, p + n);
    return static_cast<int64_t>(n);
}

// Callbacks the tests have no use for: requests and clears are accepted and ignored.
void hostNoop(const clap_host_t*) {}
void hostClear(const clap_host_t*, clap_id, clap_param_clear_flags) {}

} // namespace

ClapPlugin::ClapPlugin(const ClapModule& module, const char* pluginId)
{
    // Zero-fills every field first, so any member not set below is null rather than indeterminate.
    host = {};
    host.clap_version = CLAP_VERSION;
    // The static host callbacks recover this object from host_data, which is why the host table
    // lives inside the ClapPlugin.
    host.host_data = this;
    host.name = "Nuvarek test host";
    host.vendor = "Nuvarek";
    host.url = "";
    host.version = "1";
    host.get_extension = hostGetExtension;
    host.request_restart = hostNoop;
    host.request_process = hostNoop;
    host.request_callback = hostNoop;

    // On any failure below, plugin stays null and isCreated reports false.
    if (!module.isLoaded() || module.factory->get_plugin_count(module.factory) == 0)
        return;
    const char* id = pluginId;
    // With no id given, the factory's first descriptor is used.
    if (id == nullptr)
        id = module.factory->get_plugin_descriptor(module.factory, 0)->id;
    const clap_plugin_t* p = module.factory->create_plugin(module.factory, &host, id);
    if (p == nullptr)
        return;
    if (!p->init(p)) {
        // A plug-in that refuses init is destroyed here, since the destructor only handles a
        // stored plugin.
        p->destroy(p);
        return;
    }
    // Must be set before the extension queries, because extension() calls through this pointer;
    // any extension the plug-in lacks stays null.
    plugin = p;
    params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    audioPorts = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
}

ClapPlugin::~ClapPlugin()
{
    if (plugin == nullptr)
        return;
    // Deactivating first keeps the CLAP order of stop_processing, deactivate, then destroy.
    deactivate();
    plugin->destroy(plugin);
}

const void* ClapPlugin::hostGetExtension(const clap_host_t* host, const char* id)
{
    // One table shared by all instances: rescan records the flags, clear and request_flush do
    // nothing.
    static const clap_host_params_t hostParams = { hostRescan, hostClear, hostNoop };
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &hostParams;
    ClapPlugin* self = fromHost(host);
    // Every other extension is left to the embedding host's hook, or refused when it is not set.
    return self->extraHostExtension ? self->extraHostExtension(id) : nullptr;
}

void ClapPlugin::hostRescan(const clap_host_t* host, clap_param_rescan_flags flags)
{
    // Each request appends its flags, so tests can count requests and check what they asked for.
    fromHost(host)->rescanFlags.push_back(flags);
}

std::vector<HostParameter> ClapPlugin::parameters()
{
    std::vector<HostParameter> result;
    for (uint32_t i = 0, n = params->count(plugin); i < n; ++i) {
        clap_param_info_t info {};
        // A parameter whose info cannot be read is skipped, so the result may hold fewer entries
        // than count reports.
        if (!params->get_info(plugin, i, &info))
            continue;
        HostParameter p;
        p.id = info.id;
        p.name = info.name;
        p.min = info.min_value;
        p.max = info.max_value;
        p.def = info.default_value;
        p.automatable = (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
        p.readOnly = (info.flags & CLAP_PARAM_IS_READONLY) != 0;
        p.bypass = (info.flags & CLAP_PARAM_IS_BYPASS) != 0;
        p.hidden = (info.flags & CLAP_PARAM_IS_HIDDEN) != 0;
        p.stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
        result.push_back(p);
    }
    return result;
}

bool ClapPlugin::activate(double sampleRate, uint32_t maxFrames)
{
    // A second activate while active is a no-op that reports success.
    if (active)
        return true;
    if (!plugin->activate(plugin, sampleRate, 1, maxFrames))
        return false;
    // Marked active once activation succeeded, even if start_processing fails, so deactivate still
    // undoes the activation.
    active = true;
    return plugin->start_processing(plugin);
}

void ClapPlugin::deactivate()
{
    if (!active)
        return;
    // Processing is stopped before deactivation, as CLAP requires.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    active = false;
}

void ClapPlugin::queueParameter(uint32_t index, double value)
{
    queueRawParameter(index, value);  // DPF's CLAP ids are the parameter indices
}

void ClapPlugin::queueRawParameter(uint32_t id, double value, uint32_t offset)
{
    queueEvent(parameterEvent(id, value, offset));
}

clap_event_param_value_t ClapPlugin::parameterEvent(uint32_t id, double value, uint32_t offset)
{
    clap_event_param_value_t e {};
    e.header.size = sizeof(e);
    // The offset is the event's frame within the next processed block.
    e.header.time = offset;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = id;
    e.cookie = nullptr;
    // -1 in these four fields leaves the change unbound to any note, port, channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

void ClapPlugin::flushParameters()
{
    EventList inList { &pendingEvents };
    const clap_input_events_t inEvents = { &inList, inSize, inGet };
    // Cleared first so outputEvents holds only what this flush produced.
    outputEvents.clear();
    const clap_output_events_t outEvents = { &outputEvents, outPush };
    params->flush(plugin, &inEvents, &outEvents);
    // The queue is emptied whatever the plug-in read of it.
    pendingEvents.clear();
}

bool ClapPlugin::process(const float* const* inputs, float* const* outputs, uint32_t frames)
{
    clap_audio_buffer_t in {}, out {};
    // Always one stereo 32-bit port each way; inputs and outputs may be the same buffers for
    // in-place processing.
    in.data32 = const_cast<float**>(inputs);
    in.channel_count = 2;
    out.data32 = const_cast<float**>(outputs);
    out.channel_count = 2;

    EventList inList { &pendingEvents };
    const clap_input_events_t inEvents = { &inList, inSize, inGet };
    outputEvents.clear();
    const clap_output_events_t outEvents = { &outputEvents, outPush };

    clap_process_t p {};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.transport = nullptr;
    p.audio_inputs = &in;
    p.audio_outputs = &out;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &inEvents;
    p.out_events = &outEvents;
    const clap_process_status status = plugin->process(plugin, &p);
    // The steady time advances by the block length even when the plug-in reports an error.
    steadyTime += frames;
    pendingEvents.clear();

    // Parameter outputs with ids 10 onward go to the meters: id 12, for example, lands in
    // meterValues[2]; other events are kept only in outputEvents.
    for (const clap_event_param_value_t& e : outputEvents)
        if (e.header.type == CLAP_EVENT_PARAM_VALUE && e.param_id >= 10 && e.param_id < 10 + kHostMeterCount)
            meterValues[e.param_id - 10] = static_cast<float>(e.value);
    // Any status but an error counts as processed.
    return status != CLAP_PROCESS_ERROR;
}

double ClapPlugin::parameterValue(uint32_t index)
{
    double v = 0.0;
    // A value that cannot be read comes back as 0.
    return params->get_value(plugin, index, &v) ? v : 0.0;
}

bool ClapPlugin::textToValue(uint32_t index, const char* text, double& value)
{
    return params->text_to_value(plugin, index, text, &value);
}

std::string ClapPlugin::valueToText(uint32_t index, double value)
{
    char text[CLAP_NAME_SIZE] = {};
    // Text is limited to CLAP_NAME_SIZE bytes; a failed conversion gives an empty string.
    return params->value_to_text(plugin, index, value, text, sizeof(text)) ? text : "";
}

bool ClapPlugin::selectProgram(uint32_t program)
{
    // CLAP shows no programs to the host: the program index travels only in the saved state.
    std::string text = "__dpf_program__";
    // Builds a state naming only the program: for program 3 the bytes are the marker, a NUL, the
    // digit 3, a NUL and the closing byte, handed over in a single read.
    text += '\0';
    text += std::to_string(program);
    text += '\0';
    text += '\xfe';
    return loadState(std::vector<uint8_t>(text.begin(), text.end()), std::numeric_limits<size_t>::max());
}

bool ClapPlugin::saveState(std::vector<uint8_t>& bytes, size_t chunk)
{
    // Cleared first so the result holds only this save; a chunk of 0 is raised to 1 so each write
    // can make progress.
    bytes.clear();
    WriteStream ws { &bytes, std::max<size_t>(chunk, 1) };
    const clap_ostream_t stream = { &ws, streamWrite };
    return state->save(plugin, &stream);
}

bool ClapPlugin::loadState(const std::vector<uint8_t>& bytes, size_t chunk)
{
    // Reading starts at the first byte; as in saveState, a chunk of 0 is raised to 1.
    ReadStream rs { &bytes, 0, std::max<size_t>(chunk, 1) };
    const clap_istream_t stream = { &rs, streamRead };
    return state->load(plugin, &stream);
}
