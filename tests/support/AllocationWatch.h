#pragma once

// Replaces the program's allocation functions (link AllocationWatch.cpp into
// one test program only) so a test can see the largest request a piece of
// code makes, or make requests fail.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace TestSupport {

namespace AllocationWatchDetail {
void Begin() noexcept;
size_t End() noexcept;
void SetFailAbove(size_t size) noexcept;
}  // namespace AllocationWatchDetail

// The largest single allocation `run` makes on this thread.
template <class Run>
size_t LargestAllocation(Run&& run) {
    AllocationWatchDetail::Begin();
    try {
        std::forward<Run>(run)();
    } catch (...) {
        AllocationWatchDetail::End();
        throw;
    }
    return AllocationWatchDetail::End();
}

// While it lives, requests on this thread larger than `size` throw
// std::bad_alloc (the non-throwing forms return null).
class RefuseAllocationsAbove {
public:
    explicit RefuseAllocationsAbove(size_t size) noexcept { AllocationWatchDetail::SetFailAbove(size); }
    ~RefuseAllocationsAbove() { AllocationWatchDetail::SetFailAbove(SIZE_MAX); }
    RefuseAllocationsAbove(const RefuseAllocationsAbove&) = delete;
    RefuseAllocationsAbove& operator=(const RefuseAllocationsAbove&) = delete;
};

}  // namespace TestSupport
