// Flushes subnormal numbers to zero for the life of the object (SSE FTZ and DAZ) and restores the
// caller's floating-point mode afterwards.
#pragma once

#include <xmmintrin.h>

class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned int kFlushToZero = 0x8000;      // MXCSR bit 15
    static constexpr unsigned int kDenormalsAreZero = 0x0040; // MXCSR bit 6
    const unsigned int saved;
};
