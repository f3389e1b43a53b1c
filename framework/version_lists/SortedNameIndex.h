#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Korvane::Resource {

// Finds names in an ordinally sorted table by hash, with exactly the answers
// a bisection over the table gives: the position of a unique name, for a
// name that the table holds several times the position the bisection meets
// first, and -1 for an absent name. Built once per table, so that a read
// that looks up every reference stays linear. The views must outlive it.
class SortedNameIndex {
public:
    explicit SortedNameIndex(std::span<const std::string_view> sorted);

    int32_t IndexOf(std::string_view name) const noexcept;
    // The answer for the name at `position` of the table, without hashing.
    int32_t IndexAt(size_t position) const noexcept { return m_Answers[position]; }

    // The positions of `names` in ordinal order, names that compare equal in
    // their given order: what a stable ordinal sort gives. Names already in
    // order take one pass.
    static std::vector<int32_t> OrdinalOrder(std::span<const std::string_view> names);

    // The bisection itself: the reference answers.
    static int32_t Bisect(std::span<const std::string_view> sorted, std::string_view name) noexcept;

private:
    // The name itself, so that a look-up touches the slot and the name only.
    struct Slot {
        const char* name = nullptr;
        uint32_t length = 0;
        uint32_t hash = 0;
        int32_t answer = -1;  // -1: empty
    };

    std::vector<Slot> m_Slots;
    std::vector<int32_t> m_Answers;  // per position
    size_t m_Mask = 0;
};

}  // namespace Korvane::Resource
