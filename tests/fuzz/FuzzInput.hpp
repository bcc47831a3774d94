// What the fuzz harnesses share: a reader that decodes the fuzz input into values, and the check
// that stops the run (libFuzzer keeps the input that tripped it).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Takes values from the front of the input; once it is used up every value reads as zero bytes.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool empty() const { return pos >= size; }

    template <typename T>
    T take()
    {
        unsigned char bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && pos < size; ++i)
            bytes[i] = data[pos++];
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    uint8_t byte() { return take<uint8_t>(); }

    // A float of any bit pattern: NaNs, infinities and subnormals included.
    float anyFloat() { return take<float>(); }

    // Mostly a small index near the valid ones, sometimes any 32-bit number.
    uint32_t index(uint32_t around)
    {
        const uint8_t b = byte();
        return b == 0xff ? take<uint32_t>() : b % (around + 2u);
    }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// The fuzz runs close stderr (-close_fd_mask=2) to silence DPF's assertion messages; the
// harness's own failures go to the copy taken before that.
inline int& failureFd()
{
    static int fd = 2;
    return fd;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    failureFd() = dup(2);
    return 0;
}

[[noreturn]] inline void fuzzFailure(const char* what, const char* file, int line)
{
    dprintf(failureFd(), "fuzz check failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : fuzzFailure(#cond, __FILE__, __LINE__))

inline bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
