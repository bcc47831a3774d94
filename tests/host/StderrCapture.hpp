// What is printed to the standard error while one of these lives: file descriptor 2 goes to a
// temporary file, and text() reads back what reached it. The plug-in shares the host's C library,
// so its prints (DPF's assertion lines among them) land there too.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
# include <io.h>
#else
# include <unistd.h>
#endif

namespace stderr_capture {
#ifdef _WIN32
inline int duplicate(int fd) { return _dup(fd); }
inline void redirect(int from, int to) { _dup2(from, to); }
inline void closeFd(int fd) { _close(fd); }
inline int fileFd(std::FILE* f) { return _fileno(f); }
#else
inline int duplicate(int fd) { return dup(fd); }
inline void redirect(int from, int to) { dup2(from, to); }
inline void closeFd(int fd) { close(fd); }
inline int fileFd(std::FILE* f) { return fileno(f); }
#endif
} // namespace stderr_capture

class StderrCapture
{
public:
    StderrCapture()
        : file(std::tmpfile())
    {
        std::fflush(stderr);
        saved = stderr_capture::duplicate(2);
        if (file != nullptr && saved >= 0)
            stderr_capture::redirect(stderr_capture::fileFd(file), 2);
    }

    ~StderrCapture()
    {
        std::fflush(stderr);
        if (saved >= 0) {
            stderr_capture::redirect(saved, 2);
            stderr_capture::closeFd(saved);
        }
        if (file != nullptr)
            std::fclose(file);
    }

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool isCapturing() const { return file != nullptr && saved >= 0; }

    std::string text()
    {
        std::fflush(stderr);
        std::string result;
        if (file == nullptr)
            return result;
        std::rewind(file);
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            result.append(buffer, n);
        std::fseek(file, 0, SEEK_END);
        return result;
    }

private:
    std::FILE* file;
    int saved = -1;
};
