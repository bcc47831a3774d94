/*
 * Replaces the global operator new and delete of the test binary so that allocations can be
 * counted and made to fail. Every form of new goes through one allocate helper: it counts the call
 * while a probe is alive, and returns null for allocations at or above a byte threshold once a set
 * number of them have passed. The throwing forms turn that null into std::bad_alloc. Every delete
 * goes to std::free, which releases memory from both malloc and aligned_alloc. The state lives in
 * file-scope atomics shared by all probes, so making a second probe resets the first one's count.
 */
#include "AllocationProbe.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{ false };
std::atomic<size_t> count{ 0 };
std::atomic<size_t> failFromBytes{ SIZE_MAX };
// Signed, so fetch_sub can run below zero without wrapping. With failFrom(4096, 2), large
// allocations see 2 and 1 and pass, then see 0, -1, … and fail.
std::atomic<long> passingLeft{ 0 };

void* allocate(size_t size, size_t alignment) noexcept
{
    if (counting.load())
        ++count;
    // The size test comes first, so small allocations never use up passingLeft. A failed
    // allocation has already been counted.
    if (size >= failFromBytes.load() && passingLeft.fetch_sub(1) <= 0)
        return nullptr;
    // malloc(0) may return null, which would read as a failure.
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 becomes 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow(size_t size, size_t alignment)
{
    if (void* p = allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace

AllocationProbe::AllocationProbe()
{
    count = 0;
    counting = true;
}

AllocationProbe::~AllocationProbe()
{
    counting = false;
    stopFailing();
}

size_t AllocationProbe::allocations() const { return count.load(); }

void AllocationProbe::failFrom(size_t minBytes, size_t passing)
{
    // The counter is stored before the threshold. An allocation between the two stores then cannot
    // meet the new threshold with a stale counter.
    passingLeft = static_cast<long>(passing);
    failFromBytes = minBytes;
}

void AllocationProbe::stopFailing() { failFromBytes = SIZE_MAX; }

// An alignment of 0 takes the plain malloc path.
void* operator new(size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](size_t size) { return allocateOrThrow(size, 0); }
void* operator new(size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<size_t>(a)); }
void* operator new[](size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<size_t>(a)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, static_cast<size_t>(a)); }
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, static_cast<size_t>(a)); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
