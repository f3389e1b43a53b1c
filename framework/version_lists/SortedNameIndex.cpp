#include "framework/version_lists/SortedNameIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <numeric>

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

// Eight bytes of `text` from `offset` as a number that orders like the bytes
// (zero past the end).
uint64_t OrderedWord(std::string_view text, size_t offset) noexcept {
    uint8_t bytes[8] = {};
    if (offset < text.size())
        std::memcpy(bytes, text.data() + offset, std::min<size_t>(8, text.size() - offset));
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    // The first byte most significant.
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

}  // namespace

std::vector<int32_t> SortedNameIndex::OrdinalOrder(std::span<const std::string_view> names) {
    std::vector<int32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    if (std::is_sorted(names.begin(), names.end())) return order;

    // Names of one list share long prefixes: sorting on the sixteen bytes
    // after the prefix all names share settles most comparisons without
    // touching the names; only names equal that far are compared in full.
    size_t shared = names[0].size();
    for (const std::string_view name : names) {
        if (name.size() >= shared && std::memcmp(name.data(), names[0].data(), shared) == 0) continue;
        const size_t limit = std::min(shared, name.size());
        shared = static_cast<size_t>(
            std::mismatch(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(limit), names[0].begin())
                .first -
            name.begin());
    }
    struct Keyed {
        uint64_t high;
        uint64_t low;
        int32_t position;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        keyed.push_back(
            {OrderedWord(names[i], shared), OrderedWord(names[i], shared + 8), static_cast<int32_t>(i)});
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        const int comparison = names[static_cast<size_t>(a.position)].substr(shared).compare(
            names[static_cast<size_t>(b.position)].substr(shared));
        return comparison != 0 ? comparison < 0 : a.position < b.position;
    });
    for (size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].position;
    return order;
}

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
