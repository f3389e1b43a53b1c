#include "framework/version_lists/SortedNameIndex.h"

#include <bit>
#include <functional>

namespace Korvane::Resource {
namespace {

uint32_t HashOf(std::string_view name) noexcept {
    const size_t h = std::hash<std::string_view>()(name);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// The bisection over a table of `count` names where the name sought fills
// positions first..last: every probe left of the run compares less, every
// probe right of it greater, so the answer follows from positions alone.
int32_t BisectRun(int32_t count, int32_t first, int32_t last) noexcept {
    int32_t left = 0;
    int32_t right = count - 1;
    while (left <= right) {
        const int32_t mid = left + (right - left) / 2;
        if (mid < first) {
            left = mid + 1;
        } else if (mid > last) {
            right = mid - 1;
        } else {
            return mid;
        }
    }
    return -1;
}

}  // namespace

SortedNameIndex::SortedNameIndex(std::span<const std::string_view> sorted) {
    const size_t capacity = std::bit_ceil(sorted.size() * 2 + 2);
    m_Slots.resize(capacity);
    m_Mask = capacity - 1;
    m_Answers.resize(sorted.size());
    const auto count = static_cast<int32_t>(sorted.size());
    for (int32_t first = 0; first < count;) {
        int32_t last = first;
        while (last + 1 < count &&
               sorted[static_cast<size_t>(last + 1)] == sorted[static_cast<size_t>(first)])
            ++last;
        const std::string_view name = sorted[static_cast<size_t>(first)];
        const uint32_t hash = HashOf(name);
        const int32_t answer = first == last ? first : BisectRun(count, first, last);
        size_t slot = hash & m_Mask;
        while (m_Slots[slot].answer >= 0) slot = (slot + 1) & m_Mask;
        m_Slots[slot] = {name.data(), static_cast<uint32_t>(name.size()), hash, answer};
        for (int32_t k = first; k <= last; ++k) m_Answers[static_cast<size_t>(k)] = answer;
        first = last + 1;
    }
}

int32_t SortedNameIndex::IndexOf(std::string_view name) const noexcept {
    const uint32_t hash = HashOf(name);
    for (size_t slot = hash & m_Mask;; slot = (slot + 1) & m_Mask) {
        const Slot& entry = m_Slots[slot];
        if (entry.answer < 0) return -1;
        if (entry.hash == hash && std::string_view(entry.name, entry.length) == name) return entry.answer;
    }
}

int32_t SortedNameIndex::Bisect(std::span<const std::string_view> sorted, std::string_view name) noexcept {
    int32_t left = 0;
    int32_t right = static_cast<int32_t>(sorted.size()) - 1;
    while (left <= right) {
        const int32_t mid = left + (right - left) / 2;
        const int comparison = sorted[static_cast<size_t>(mid)].compare(name);
        if (comparison == 0) return mid;
        if (comparison < 0) {
            left = mid + 1;
        } else {
            right = mid - 1;
        }
    }
    return -1;
}

}  // namespace Korvane::Resource
