/*
 * Hosts a VST3 plug-in for the tests. Vst3Module opens the bundle's library, runs its entry
 * function and takes the plug-in factory. Vst3Plugin then creates the audio component and its edit
 * controller, and gives them a static host object, a component handler that records restart
 * requests, and memory streams for state. Parameter changes wait as points and become a fresh
 * input change list on each process call. The output list the plug-in fills is passed on to the
 * controller, and its meter parameters are copied into meterValues.
 */
#include "Vst3Host.hpp"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

// ---------------------------------------------------------------------------------------------
// Module

std::string vst3ModulePath(const std::string& bundle)
{
    // Trailing slashes are stripped, but a lone "/" is kept, so the stat below sees the bundle
    // directory itself.
    std::string path = bundle;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    struct stat st {};
    // A missing path or a plain file is taken to be the module library itself.
    if (stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IFDIR))
        return path;
    // For "/x/Foo.vst3" the name is "Foo", and the Linux result is
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". Without ".vst3" in the name, rfind finds nothing
    // and the whole name is kept.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind(".vst3"));
#ifdef _WIN32
    return path + "\\Contents\\x86_64-win\\" + name + ".vst3";
#else
    return path + "/Contents/x86_64-linux/" + name + ".so";
#endif
}

namespace {

// A VST3 object's first word points to its vtable; this reads that pointer as the wanted vtable
// type.
template <class T> T* vtableOf(void* obj) { return *static_cast<T**>(obj); }

#ifdef _WIN32
using EntryFn = bool (*)();
// The Windows entry function takes no argument; the other branch passes the library's native
// handle.
const char* const kEntryName = "InitDll";
const char* const kExitName = "ExitDll";
#else
using EntryFn = bool (*)(void*);
const char* const kEntryName = "ModuleEntry";
const char* const kExitName = "ModuleExit";
#endif
using ExitFn = bool (*)();
using FactoryFn = const void* (*)();  // as DPF declares it

// The host application object every instance is given: a name and nothing to create.
v3_result V3_API hostQuery(void* self, const v3_tuid iid, void** obj)
{
    // Answers both the base interface and the host application interface with the object itself,
    // and refuses every other.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
// Reference counts are not kept for the host's objects: gHost is global, the handler is owned by
// its Vst3Plugin, and the streams and change lists live on the stack for one call.
uint32_t V3_API staticRef(void*) { return 1; }
v3_result V3_API hostGetName(void*, v3_str_128 name)
{
    // Each ASCII character is widened into the UTF-16 array, then a zero ends it.
    const char* text = "Nuvarek test host";
    size_t i = 0;
    for (; text[i] != '\0'; ++i)
        name[i] = text[i];
    name[i] = 0;
    return V3_OK;
}
v3_result V3_API hostCreateInstance(void*, v3_tuid, v3_tuid, void** obj)
{
    *obj = nullptr;
    // The host creates no objects for the plug-in.
    return V3_NOT_IMPLEMENTED;
}
const v3_host_application_cpp kHostVtable = { { hostQuery, staticRef, staticRef }, { hostGetName, hostCreateInstance } };
struct HostObject { const v3_host_application_cpp* vt; };
// gHost's only member is the vtable pointer, so its address serves as the v3_funknown** that
// hostContext hands to factories, components and controllers.
HostObject gHost = { &kHostVtable };

v3_funknown** hostContext() { return reinterpret_cast<v3_funknown**>(&gHost); }

// Used by queues and change lists, which answer no interface query, not even the base one.
v3_result V3_API noInterface(void*, const v3_tuid, void** obj)
{
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

// A memory stream that hands over, or takes, at most `chunk` bytes per read or write.
struct StreamVtable : v3_funknown { v3_bstream stream; };
struct StreamObject {
    const StreamVtable* vt;
    // Not owned: writes append to it and reads copy from it.
    std::vector<uint8_t>* bytes;
    // The read cursor, moved by reads and seeks; writes ignore it.
    size_t pos;
    // The cap on bytes moved by one read or write.
    size_t chunk;
};
v3_result V3_API streamQuery(void* self, const v3_tuid iid, void** obj)
{
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_bstream_iid)) {
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
v3_result V3_API streamRead(void* self, void* buffer, int32_t size, int32_t* done)
{
    auto* s = static_cast<StreamObject*>(self);
    // Moves the least of the request (a negative request counts as 0), the chunk and what remains.
    // For example, 10 bytes with pos 8 and chunk 4 give 2 for a request of 100. At the end it
    // reports 0 bytes done and still returns V3_OK.
    const size_t n = std::min<size_t>({ static_cast<size_t>(std::max(size, 0)), s->chunk, s->bytes->size() - s->pos });
    if (n > 0)  // an empty state has no data() to copy from
        std::memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    if (done != nullptr)
        *done = static_cast<int32_t>(n);
    return V3_OK;
}
v3_result V3_API streamWrite(void* self, void* buffer, int32_t size, int32_t* done)
{
    auto* s = static_cast<StreamObject*>(self);
    // Writes always append at the end, whatever pos is. A request larger than chunk is cut, and
    // done reports the shorter count.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(size, 0)), s->chunk);
    const auto* p = static_cast<const uint8_t*>(buffer);
    s->bytes->insert(s->bytes->end(), p, p + n);
    if (done != nullptr)
        *done = static_cast<int32_t>(n);
    return V3_OK;
}
v3_result V3_API streamSeek(void* self, int64_t pos, int32_t mode, int64_t* result)
{
    auto* s = static_cast<StreamObject*>(self);
    // Any mode other than SET or CUR counts from the end. A target outside 0 to the size is
    // refused, and pos stays where it was.
    const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? static_cast<int64_t>(s->pos)
                                                                       : static_cast<int64_t>(s->bytes->size());
    const int64_t to = base + pos;
    if (to < 0 || to > static_cast<int64_t>(s->bytes->size()))
        return V3_INVALID_ARG;
    s->pos = static_cast<size_t>(to);
    if (result != nullptr)
        *result = to;
    return V3_OK;
}
v3_result V3_API streamTell(void* self, int64_t* pos)
{
    *pos = static_cast<int64_t>(static_cast<StreamObject*>(self)->pos);
    return V3_OK;
}
const StreamVtable kStreamVtable = { { streamQuery, staticRef, staticRef },
                                     { streamRead, streamWrite, streamSeek, streamTell } };

// Parameter changes of one block: a queue per parameter id.
struct QueueObject {
    const v3_param_value_queue_cpp* vt;
    v3_param_id id;
    // Each point is a frame offset and a normalised value, kept in the order added.
    std::vector<std::pair<int32_t, double>> points;
};
v3_param_id V3_API queueId(void* self) { return static_cast<QueueObject*>(self)->id; }
int32_t V3_API queueCount(void* self) { return static_cast<int32_t>(static_cast<QueueObject*>(self)->points.size()); }
v3_result V3_API queueGet(void* self, int32_t index, int32_t* offset, double* value)
{
    auto* q = static_cast<QueueObject*>(self);
    if (index < 0 || index >= static_cast<int32_t>(q->points.size()))
        return V3_INVALID_ARG;
    *offset = q->points[index].first;
    *value = q->points[index].second;
    return V3_OK;
}
v3_result V3_API queueAdd(void* self, int32_t offset, double value, int32_t* index)
{
    auto* q = static_cast<QueueObject*>(self);
    // Points are appended as given, without sorting by offset or merging.
    q->points.emplace_back(offset, value);
    if (index != nullptr)
        *index = static_cast<int32_t>(q->points.size() - 1);
    return V3_OK;
}
const v3_param_value_queue_cpp kQueueVtable = { { noInterface, staticRef, staticRef },
                                                { queueId, queueCount, queueGet, queueAdd } };

struct ChangesObject {
    const v3_param_changes_cpp* vt;
    std::vector<QueueObject> queues;  // reserved up front: the plug-in keeps pointers into it
};
// The cap on distinct parameter ids per list. Because queues are reserved to this size, push_back
// never reallocates, so pointers handed out earlier stay valid.
constexpr size_t kMaxQueues = 256;
int32_t V3_API changesCount(void* self) { return static_cast<int32_t>(static_cast<ChangesObject*>(self)->queues.size()); }
v3_param_value_queue** V3_API changesGet(void* self, int32_t index)
{
    auto* c = static_cast<ChangesObject*>(self);
    if (index < 0 || index >= static_cast<int32_t>(c->queues.size()))
        return nullptr;
    return reinterpret_cast<v3_param_value_queue**>(&c->queues[index]);
}
v3_param_value_queue** V3_API changesAdd(void* self, v3_param_id* id, int32_t* index)
{
    auto* c = static_cast<ChangesObject*>(self);
    // An id already in the list gets its existing queue back, so each id has at most one queue per
    // block.
    for (size_t i = 0; i < c->queues.size(); ++i)
        if (c->queues[i].id == *id) {
            if (index != nullptr)
                *index = static_cast<int32_t>(i);
            return reinterpret_cast<v3_param_value_queue**>(&c->queues[i]);
        }
    // A full list refuses a new id by returning null.
    if (c->queues.size() == kMaxQueues)
        return nullptr;
    c->queues.push_back(QueueObject { &kQueueVtable, *id, {} });
    if (index != nullptr)
        *index = static_cast<int32_t>(c->queues.size() - 1);
    return reinterpret_cast<v3_param_value_queue**>(&c->queues.back());
}
const v3_param_changes_cpp kChangesVtable = { { noInterface, staticRef, staticRef },
                                              { changesCount, changesGet, changesAdd } };

ChangesObject makeChanges()
{
    ChangesObject c { &kChangesVtable, {} };
    c.queues.reserve(kMaxQueues);
    return c;
}

} // namespace

std::string fromUtf16(const int16_t* text, size_t size)
{
    std::string s;
    // Stops at size or at the first zero unit. Each unit is narrowed to a char, so only ASCII text
    // survives unchanged.
    for (size_t i = 0; i < size && text[i] != 0; ++i)
        s += static_cast<char>(text[i]);
    return s;
}

Vst3Module::Vst3Module(const std::string& bundlePath)
    : library(vst3ModulePath(bundlePath))
{
    // The steps run in order: open the library, find the entry and factory functions, run the
    // entry, take the factory, then query factory versions 2 and 3. The first failure records
    // errorText and ends the constructor.
    if (!library.isOpen()) {
        errorText = library.lastError();
        return;
    }
    auto entry = reinterpret_cast<EntryFn>(library.symbol(kEntryName));
    auto getFactory = reinterpret_cast<FactoryFn>(library.symbol("GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr) {
        errorText = std::string("missing ") + (entry == nullptr ? kEntryName : "GetPluginFactory");
        return;
    }
#ifdef _WIN32
    entered = entry();
#else
    entered = entry(library.nativeHandle());
#endif
    if (!entered) {
        errorText = std::string(kEntryName) + " failed";
        return;
    }
    // The factory function is declared to return const void*, hence the const_cast.
    factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
    if (factory == nullptr) {
        errorText = "GetPluginFactory returned nothing";
        return;
    }
    v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2);
    v3_cpp_obj_query_interface(factory, v3_plugin_factory_3_iid, &factory3);
    // Only the version 3 factory is given the host context.
    if (factory3 != nullptr)
        vtableOf<v3_plugin_factory_cpp>(factory3)->v3.set_host_context(factory3, hostContext());
}

Vst3Module::~Vst3Module()
{
    // Teardown runs in reverse: factory 3 loses the host context, the factory references are
    // released, and the exit function runs only if the entry function had succeeded.
    if (factory3 != nullptr) {
        vtableOf<v3_plugin_factory_cpp>(factory3)->v3.set_host_context(factory3, nullptr);
        v3_cpp_obj_unref(factory3);
    }
    if (factory2 != nullptr)
        v3_cpp_obj_unref(factory2);
    if (factory != nullptr)
        v3_cpp_obj_unref(factory);
    if (entered)
        if (auto exitFn = reinterpret_cast<ExitFn>(library.symbol(kExitName)))
            exitFn();
}

// ---------------------------------------------------------------------------------------------
// Instance

struct HandlerVtable : v3_funknown { v3_component_handler handler; };
// owner lets the restart callback, which receives only this object, append to its Vst3Plugin's
// restartFlags.
struct Vst3Plugin::HandlerObject {
    const HandlerVtable* vt;
    Vst3Plugin* owner;
};

namespace {
v3_result V3_API handlerQuery(void* self, const v3_tuid iid, void** obj)
{
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_component_handler_iid)) {
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
// The begin-edit and end-edit slots both use handlerEdit, and perform edits are ignored, so edits
// coming from the controller are accepted and dropped.
v3_result V3_API handlerEdit(void*, v3_param_id) { return V3_OK; }
v3_result V3_API handlerPerform(void*, v3_param_id, double) { return V3_OK; }
} // namespace

Vst3Plugin::Vst3Plugin(const Vst3Module& module)
{
    static const HandlerVtable kHandlerVtable = {
        { handlerQuery, staticRef, staticRef },
        { handlerEdit, handlerPerform, handlerEdit,
          [](void* self, int32_t flags) -> v3_result {
              // Restart requests are recorded in order, so selectProgram can inspect those raised
              // during its own call.
              static_cast<HandlerObject*>(self)->owner->restartFlags.push_back(flags);
              return V3_OK;
          } },
    };
    // The handler is made before the module check, so every instance owns one.
    handler.reset(new HandlerObject { &kHandlerVtable, this });
    if (!module.isLoaded())
        return;

    v3_plugin_factory_cpp* f = module.vt();
    v3_tuid componentId {}, controllerId {};
    bool haveController = false;
    // Class ids are picked by category; if a category appears twice, the later class wins.
    for (int32_t i = 0, n = f->v1.num_classes(module.factory); i < n; ++i) {
        v3_class_info info {};
        if (f->v1.get_class_info(module.factory, i, &info) != V3_OK)
            continue;
        if (std::strcmp(info.category, "Audio Module Class") == 0)
            std::memcpy(componentId, info.class_id, sizeof(v3_tuid));
        if (std::strcmp(info.category, "Component Controller Class") == 0) {
            std::memcpy(controllerId, info.class_id, sizeof(v3_tuid));
            haveController = true;
        }
    }
    void* obj = nullptr;
    if (f->v1.create_instance(module.factory, componentId, v3_component_iid, &obj) != V3_OK || obj == nullptr)
        return;
    componentObj = static_cast<v3_component**>(obj);
    // On failure componentObj stays set, so the destructor still terminates and releases it.
    if (v3_cpp_obj_initialize(componentObj, hostContext()) != V3_OK)
        return;
    v3_cpp_obj_query_interface(componentObj, v3_audio_processor_iid, &processor);

    // The host asks the component for its controller's class; DPF's single-component build has none
    // and answers the edit controller interface on the component itself.
    v3_tuid askedId {};
    // A separate controller is made only when the component names the same controller class the
    // factory lists. Otherwise the component itself is queried for the edit controller interface.
    if (haveController && component()->comp.get_controller_class_id(componentObj, askedId) == V3_OK
        && v3_tuid_match(askedId, controllerId)) {
        obj = nullptr;
        if (f->v1.create_instance(module.factory, controllerId, v3_edit_controller_iid, &obj) == V3_OK)
            controller = static_cast<v3_edit_controller**>(obj);
        separateController = controller != nullptr;
    } else {
        v3_cpp_obj_query_interface(componentObj, v3_edit_controller_iid, &controller);
    }
    if (controller == nullptr)
        return;
    // The controller is initialised with the host context and given the handler that records
    // restarts.
    v3_cpp_obj_initialize(controller, hostContext());
    edit()->ctrl.set_component_handler(controller, reinterpret_cast<v3_component_handler**>(handler.get()));

    // firstPluginParameter counts the leading run of hidden parameters and stops at the first
    // visible one. With three hidden ones first, plug-in index 0 maps to id 3, since ids are taken
    // to follow list positions.
    for (const HostParameter& p : allParameters()) {
        if (!p.hidden)
            break;
        ++firstPluginParameter;
    }
    for (int32_t i = 0, n = edit()->ctrl.get_parameter_count(controller); i < n; ++i) {
        v3_param_info info {};
        edit()->ctrl.get_parameter_info(controller, i, &info);
        // The program-change parameter's step count gives the program count: 4 steps mean 5
        // programs. If several parameters carry the flag, the last one wins.
        if (info.flags & V3_PARAM_PROGRAM_CHANGE) {
            programParameter = static_cast<int32_t>(info.param_id);
            programCount = static_cast<uint32_t>(info.step_count) + 1;
        }
    }

    // As a host does after creation: the controller learns the component's state.
    std::vector<uint8_t> initial;
    // Only a separate controller is given the state; a component that is its own controller
    // already holds it.
    if (saveState(initial) && separateController) {
        StreamObject s { &kStreamVtable, &initial, 0, initial.size() };
        edit()->ctrl.set_component_state(controller, reinterpret_cast<v3_bstream**>(&s));
    }
}

Vst3Plugin::~Vst3Plugin()
{
    // Processing stops before teardown. The controller is detached from the handler and released
    // before the processor and the component.
    deactivate();
    if (controller != nullptr) {
        edit()->ctrl.set_component_handler(controller, nullptr);
        v3_cpp_obj_terminate(controller);
        v3_cpp_obj_unref(controller);
    }
    if (processor != nullptr)
        v3_cpp_obj_unref(processor);
    if (componentObj != nullptr) {
        v3_cpp_obj_terminate(componentObj);
        v3_cpp_obj_unref(componentObj);
    }
}

std::vector<HostParameter> Vst3Plugin::allParameters()
{
    std::vector<HostParameter> result;
    // Parameters whose info can't be read are skipped.
    for (int32_t i = 0, n = edit()->ctrl.get_parameter_count(controller); i < n; ++i) {
        v3_param_info info {};
        if (edit()->ctrl.get_parameter_info(controller, i, &info) != V3_OK)
            continue;
        HostParameter p;
        p.id = info.param_id;
        p.name = fromUtf16(info.title, 128);
        p.unit = fromUtf16(info.units, 128);
        // The range and default come from mapping normalised 0, 1 and the default through the
        // controller, so they are in display units.
        p.min = edit()->ctrl.normalised_parameter_to_plain(controller, info.param_id, 0.0);
        p.max = edit()->ctrl.normalised_parameter_to_plain(controller, info.param_id, 1.0);
        p.def = edit()->ctrl.normalised_parameter_to_plain(controller, info.param_id, info.default_normalised_value);
        p.automatable = (info.flags & V3_PARAM_CAN_AUTOMATE) != 0;
        p.readOnly = (info.flags & V3_PARAM_READ_ONLY) != 0;
        p.bypass = (info.flags & V3_PARAM_IS_BYPASS) != 0;
        p.hidden = (info.flags & V3_PARAM_IS_HIDDEN) != 0;
        p.stepped = info.step_count > 0;
        result.push_back(p);
    }
    return result;
}

std::vector<HostParameter> Vst3Plugin::parameters()
{
    std::vector<HostParameter> all = allParameters();
    // Only the leading hidden run is removed; the min guards against a list shorter than that
    // count.
    all.erase(all.begin(), all.begin() + std::min<size_t>(firstPluginParameter, all.size()));
    return all;
}

bool Vst3Plugin::activate(double sampleRate, uint32_t maxFrames)
{
    // A second call while active does nothing and succeeds.
    if (active)
        return true;
    v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    v3_speaker_arrangement in = stereo, out = stereo;
    // The order is: stereo bus arrangement, both audio buses on, processing setup, then the
    // component made active and processing turned on. A failure before set_active leaves the
    // plug-in inactive.
    if (audio()->proc.set_bus_arrangements(processor, &in, 1, &out, 1) != V3_OK)
        return false;
    component()->comp.activate_bus(componentObj, V3_AUDIO, V3_INPUT, 0, 1);
    component()->comp.activate_bus(componentObj, V3_AUDIO, V3_OUTPUT, 0, 1);
    v3_process_setup setup { V3_REALTIME, V3_SAMPLE_32, static_cast<int32_t>(maxFrames), sampleRate };
    if (audio()->proc.setup_processing(processor, &setup) != V3_OK)
        return false;
    if (component()->comp.set_active(componentObj, 1) != V3_OK)
        return false;
    // active is set before set_processing, so that even if set_processing fails, deactivate still
    // turns the component off.
    active = true;
    return audio()->proc.set_processing(processor, 1) == V3_OK;
}

void Vst3Plugin::deactivate()
{
    if (!active)
        return;
    // The reverse of activate: processing off first, then the component.
    audio()->proc.set_processing(processor, 0);
    component()->comp.set_active(componentObj, 0);
    active = false;
}

void Vst3Plugin::queueParameter(uint32_t index, double value)
{
    // With three leading hidden parameters, index 2 is id 5. The plain value is normalised by the
    // controller and queued at frame 0.
    const v3_param_id id = firstPluginParameter + index;
    const double normalised = edit()->ctrl.plain_parameter_to_normalised(controller, id, value);
    // A host tells the controller as well as the processor.
    edit()->ctrl.set_parameter_normalised(controller, id, normalised);
    queueRawParameter(id, normalised);
}

void Vst3Plugin::queueRawParameter(uint32_t id, double normalised, uint32_t offset)
{
    // Points wait in pending until the next processRaw; nothing is checked here.
    pending.push_back(Point { id, normalised, offset });
}

v3_result Vst3Plugin::processRaw(v3_process_data& data)
{
    // Fresh lists are built on each call and live only for that call, which is why their objects
    // need no reference counting.
    ChangesObject in = makeChanges(), out = makeChanges();
    for (const Point& p : pending) {
        // One point per parameter and offset: a later change at the same frame replaces it.
        v3_param_id id = p.id;
        QueueObject* q = reinterpret_cast<QueueObject*>(changesAdd(&in, &id, nullptr));
        // Ids beyond the list's 256-queue cap are dropped for this block.
        if (q == nullptr)
            continue;
        if (!q->points.empty() && q->points.back().first == static_cast<int32_t>(p.offset))
            q->points.back().second = p.value;
        else
            q->points.emplace_back(static_cast<int32_t>(p.offset), p.value);
    }
    // pending is cleared whatever process returns, so a failed block doesn't resend its changes.
    pending.clear();
    data.input_params = reinterpret_cast<v3_param_changes**>(&in);
    // withOutputList decides whether the plug-in gets an output list at all.
    data.output_params = withOutputList ? reinterpret_cast<v3_param_changes**>(&out) : nullptr;
    lastResult = audio()->proc.process(processor, &data);

    outputChanges.clear();
    for (const QueueObject& q : out.queues) {
        if (q.points.empty())
            continue;
        // Only the last point of each output queue is kept.
        const double normalised = q.points.back().second;
        outputChanges.emplace_back(q.id, normalised);
        // Output changes go to the controller, as a host passes them on.
        edit()->ctrl.set_parameter_normalised(controller, q.id, normalised);
        const uint32_t index = q.id - firstPluginParameter;
        // The id check comes first because the unsigned subtraction wraps for ids below
        // firstPluginParameter. With firstPluginParameter 3, id 14 is index 11 and goes to
        // meterValues[1] as a plain value.
        if (q.id >= firstPluginParameter && index >= 10 && index < 10 + kHostMeterCount)
            meterValues[index - 10] = static_cast<float>(
                edit()->ctrl.normalised_parameter_to_plain(controller, q.id, normalised));
    }
    return lastResult;
}

bool Vst3Plugin::process(const float* const* inputs, float* const* outputs, uint32_t frames)
{
    v3_audio_bus_buffers inBus {}, outBus {};
    inBus.num_channels = 2;
    // One stereo bus each way. The const_casts fit the bus struct's non-const pointers, and in and
    // out may be the same arrays.
    inBus.channel_buffers_32 = const_cast<float**>(inputs);
    outBus.num_channels = 2;
    outBus.channel_buffers_32 = const_cast<float**>(outputs);
    v3_process_data data {};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = static_cast<int32_t>(frames);
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    // Only V3_OK counts as success.
    return processRaw(data) == V3_OK;
}

double Vst3Plugin::parameterValue(uint32_t index)
{
    const v3_param_id id = firstPluginParameter + index;
    // The value is read from the controller, then mapped to display units.
    return edit()->ctrl.normalised_parameter_to_plain(controller, id,
                                                      edit()->ctrl.get_parameter_normalised(controller, id));
}

bool Vst3Plugin::textToValue(uint32_t index, const char* text, double& value)
{
    const v3_param_id id = firstPluginParameter + index;
    v3_str_128 text16 {};
    // ASCII is widened to UTF-16. At most 127 characters are copied into the zeroed array, so the
    // string always ends in a zero.
    for (size_t i = 0; text[i] != '\0' && i + 1 < 128; ++i)
        text16[i] = static_cast<int16_t>(text[i]);
    double normalised = 0.0;
    if (edit()->ctrl.get_parameter_value_for_string(controller, id, text16, &normalised) != V3_OK)
        return false;
    value = edit()->ctrl.normalised_parameter_to_plain(controller, id, normalised);
    return true;
}

std::string Vst3Plugin::valueToText(uint32_t index, double value)
{
    const v3_param_id id = firstPluginParameter + index;
    v3_str_128 text {};
    const double normalised = edit()->ctrl.plain_parameter_to_normalised(controller, id, value);
    // A failed conversion gives an empty string.
    return edit()->ctrl.get_parameter_string_for_value(controller, id, normalised, text) == V3_OK ? fromUtf16(text, 128) : "";
}

bool Vst3Plugin::selectProgram(uint32_t program)
{
    // Needs a program parameter with at least two programs.
    if (programParameter < 0 || programCount < 2)
        return false;
    // With 5 programs, program 2 gives 2/4 = 0.5.
    const double normalised = static_cast<double>(program) / (programCount - 1);
    // Recording the count first means that only restarts raised by this call are examined below.
    const size_t restarts = restartFlags.size();
    if (edit()->ctrl.set_parameter_normalised(controller, programParameter, normalised) != V3_OK)
        return false;
    // As a host selects a program: on the controller, and for the processor among the next block's
    // changes; then, on the controller's restart request, the processor gets the controller's
    // values with that block too.
    queueRawParameter(static_cast<v3_param_id>(programParameter), normalised, 0);
    const bool valuesChanged = std::any_of(restartFlags.begin() + restarts, restartFlags.end(),
                                           [](int32_t flags) { return (flags & V3_RESTART_PARAM_VALUES_CHANGED) != 0; });
    if (valuesChanged)
        for (uint32_t i = 0; i < 10; ++i) {
            const v3_param_id id = firstPluginParameter + i;
            queueRawParameter(id, edit()->ctrl.get_parameter_normalised(controller, id), 0);
        }
    return true;
}

bool Vst3Plugin::saveState(std::vector<uint8_t>& bytes, size_t chunk)
{
    bytes.clear();
    // bytes is cleared because writes append. A chunk of 0 becomes 1, so each write still moves a
    // byte.
    StreamObject s { &kStreamVtable, &bytes, 0, std::max<size_t>(chunk, 1) };
    return component()->comp.get_state(componentObj, reinterpret_cast<v3_bstream**>(&s)) == V3_OK;
}

bool Vst3Plugin::loadState(const std::vector<uint8_t>& bytes, size_t chunk)
{
    // The stream takes a non-const vector, so a copy is read. The controller gets its own stream,
    // starting again from byte 0.
    std::vector<uint8_t> copy = bytes;
    StreamObject s { &kStreamVtable, &copy, 0, std::max<size_t>(chunk, 1) };
    const bool ok = component()->comp.set_state(componentObj, reinterpret_cast<v3_bstream**>(&s)) == V3_OK;
    if (ok && separateController) {
        StreamObject c { &kStreamVtable, &copy, 0, std::max<size_t>(chunk, 1) };
        edit()->ctrl.set_component_state(controller, reinterpret_cast<v3_bstream**>(&c));
    }
    return ok;
}
