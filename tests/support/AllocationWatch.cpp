/*
 * Replaces the global new and delete operators with versions over malloc and free that can measure
 * and refuse requests. The replaced forms of new go through Allocate, which consults the calling
 * thread's state; Begin, End and SetFailAbove change that state for their own thread only.
 * Measuring and refusing are independent of each other.
 */
#include "tests/support/AllocationWatch.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

thread_local bool t_Watching = false;
thread_local size_t t_Largest = 0;
thread_local size_t t_FailAbove = SIZE_MAX;

void* Allocate(size_t size) {
    // Recorded before the limit is checked, so a refused request still counts as the largest.
    if (t_Watching) t_Largest = std::max(t_Largest, size);
    // The limit itself is allowed: with 1000 set, 1000 bytes pass and 1001 throw.
    if (size > t_FailAbove) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failure, while new must return a real
    // pointer even for size 0.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* AllocateOrNull(size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace TestSupport::AllocationWatchDetail {
void Begin() noexcept {
    t_Largest = 0;
    t_Watching = true;
}
size_t End() noexcept {
    t_Watching = false;
    return t_Largest;
}
void SetFailAbove(size_t size) noexcept {
    t_FailAbove = size;
}
}  // namespace TestSupport::AllocationWatchDetail

// Every form the library may pair with another, so the sanitizers see
// matching allocation and release functions (its temporary buffers use the
// non-throwing ones).
void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
