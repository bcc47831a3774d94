// A library to preload (LD_PRELOAD) into a host that loads our plug-in: every formatted print the
// C library is asked for still goes where it was going, and each one made from inside a plug-in
// module (a file whose path contains NUVAREK_PROBE_MODULE) is also appended to the file
// NUVAREK_PROBE_LOG, one line each: the message, a tab, and the call stack's frames that lie in
// plug-in modules, as "file+0xoffset" separated by spaces. DPF prints every message, its assertions
// included, through vfprintf. audio-thread-output.sh tells from the stacks which prints came from a
// host's audio-thread entry points.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool inPluginModule(const void* address, Dl_info& info)
{
    static const char* const module = std::getenv("NUVAREK_PROBE_MODULE");
    return module != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr
        && std::strstr(info.dli_fname, module) != nullptr;
}

void record(const char* format, va_list args)
{
    const char* const path = std::getenv("NUVAREK_PROBE_LOG");
    if (path == nullptr)
        return;
    char line[4096];
    int used = std::vsnprintf(line, 1024, format, args);
    used = used < 0 ? 0 : used > 1023 ? 1023 : used;
    for (int i = 0; i < used; ++i)
        if (line[i] == '\n' || line[i] == '\t')
            line[i] = ' ';
    line[used++] = '\t';

    void* frames[64];
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        if (!inPluginModule(frames[i], info))
            continue;
        const unsigned long offset = static_cast<unsigned long>(
            static_cast<const char*>(frames[i]) - static_cast<const char*>(info.dli_fbase));
        const int n = std::snprintf(line + used, sizeof(line) - used - 1, "%s+0x%lx ", info.dli_fname, offset);
        if (n < 0 || used + n >= static_cast<int>(sizeof(line)) - 1)
            break;
        used += n;
    }
    line[used++] = '\n';

    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, line, static_cast<size_t>(used));
    (void)written;
    close(fd);
}

template <class Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void recordIfFromPlugin(const void* caller, const char* format, va_list args)
{
    Dl_info info;
    if (!inPluginModule(caller, info))
        return;
    va_list copy;
    va_copy(copy, args);
    record(format, copy);
    va_end(copy);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int vfprintf(FILE* stream, const char* format, va_list args)
{
    static const auto real = next<int (*)(FILE*, const char*, va_list)>("vfprintf");
    recordIfFromPlugin(__builtin_return_address(0), format, args);
    return real(stream, format, args);
}

__attribute__((visibility("default"))) int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list args)
{
    static const auto real = next<int (*)(FILE*, int, const char*, va_list)>("__vfprintf_chk");
    recordIfFromPlugin(__builtin_return_address(0), format, args);
    return real(stream, flag, format, args);
}

} // extern "C"
