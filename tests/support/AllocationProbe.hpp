// Counts what goes through the global operator new while a probe is alive, and makes large
// allocations fail on demand. Linked into a test binary, it replaces the global operator new and
// delete of that binary.
#pragma once

#include <cstddef>

class AllocationProbe
{
public:
    AllocationProbe();   // counts from 0
    ~AllocationProbe();  // stops counting and failing

    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // Allocations counted since the probe was made.
    size_t allocations() const;

    // From now on every allocation of at least minBytes throws std::bad_alloc, once `passing` of
    // them have succeeded. The engine's delay lines are the only allocations of that size.
    void failFrom(size_t minBytes, size_t passing = 0);
    void stopFailing();
};

// At 48000 Hz the shortest delay line holds 1873 floats; nothing else the processor allocates
// comes near this.
constexpr size_t kDelayLineBytes = 4096;
