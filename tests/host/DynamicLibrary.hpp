// A shared library opened the way a host opens a plug-in file: dlopen on Linux, LoadLibrary on Windows.
#pragma once

#include <string>

#ifdef _WIN32
# include <windows.h>
#else
# include <dlfcn.h>
#endif

class DynamicLibrary
{
public:
    explicit DynamicLibrary(const std::string& path)
    {
#ifdef _WIN32
        handle = LoadLibraryA(path.c_str());
        if (handle == nullptr)
            error = "LoadLibrary failed with error " + std::to_string(GetLastError());
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            error = dlerror();
#endif
    }

    ~DynamicLibrary()
    {
        if (handle == nullptr || stayLoaded)
            return;
#ifdef _WIN32
        FreeLibrary(handle);
#else
        dlclose(handle);
#endif
    }

    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool isOpen() const { return handle != nullptr; }
    void* nativeHandle() const { return reinterpret_cast<void*>(handle); }
    // Never unload: some libraries a plug-in pulls in (X11, OpenGL) do not survive an unload.
    void keepLoaded() { stayLoaded = true; }
    const std::string& lastError() const { return error; }

    void* symbol(const char* name) const
    {
        if (handle == nullptr)
            return nullptr;
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(handle, name));
#else
        return dlsym(handle, name);
#endif
    }

private:
#ifdef _WIN32
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    std::string error;
    bool stayLoaded = false;
};
