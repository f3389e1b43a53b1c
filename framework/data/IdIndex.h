#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvane::DataTable::Detail {

// A hash table from row id to slot number: one array with open addressing,
// linear probing and backward-shift removal. The home of an id is the id
// modulo a prime capacity, so ids that come in order (as rows of a file
// usually do) fill neighbouring entries, and strided ids still spread.
class IdIndex {
public:
    static constexpr uint32_t None = UINT32_MAX;

    size_t size() const noexcept { return m_Count; }

    uint32_t Find(int32_t id) const noexcept {
        if (m_Entries.empty()) return None;
        for (size_t i = Home(id);; i = Next(i)) {
            const Entry& e = m_Entries[i];
            if (e.slot == None) return None;
            if (e.id == id) return e.slot;
        }
    }
    // The id must not be stored yet.
    void Insert(int32_t id, uint32_t slot) {
        assert(Find(id) == None && "id stored twice");
        if (m_Count >= m_GrowAt) Grow(2 * m_Count + 1);
        Place({id, slot});
        ++m_Count;
    }
    // Stores the id unless it is stored already (then false, nothing changed).
    bool TryInsert(int32_t id, uint32_t slot) {
        if (m_Count >= m_GrowAt) Grow(2 * m_Count + 1);
        size_t i = Home(id);
        for (; m_Entries[i].slot != None; i = Next(i)) {
            if (m_Entries[i].id == id) return false;
        }
        m_Entries[i] = {id, slot};
        ++m_Count;
        return true;
    }
    // The slot the id had, or None.
    uint32_t Erase(int32_t id) noexcept {
        if (m_Entries.empty()) return None;
        size_t i = Home(id);
        while (m_Entries[i].slot != None && m_Entries[i].id != id) i = Next(i);
        const uint32_t slot = m_Entries[i].slot;
        if (slot == None) return None;
        // Move later entries of the same probe run back into the gap.
        for (size_t gap = i, j = Next(i);; j = Next(j)) {
            if (m_Entries[j].slot == None) {
                m_Entries[gap].slot = None;
                break;
            }
            if (Distance(Home(m_Entries[j].id), j) >= Distance(gap, j)) {
                m_Entries[gap] = m_Entries[j];
                gap = j;
            }
        }
        --m_Count;
        return slot;
    }
    void Reserve(size_t count) {
        if (count > m_GrowAt) Grow(count);
    }
    // Calls visit(id, slot) for every stored id, in no particular order.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const Entry& e : m_Entries)
            if (e.slot != None) visit(e.id, e.slot);
    }
    void Clear() noexcept {
        m_Entries.clear();
        m_Count = 0;
        m_Capacity = 0;
        m_GrowAt = 0;
    }

private:
    struct Entry {
        int32_t id = 0;
        uint32_t slot = None;
    };

    // A compiler extension, said so for -Wpedantic (which takes it on a typedef only).
    __extension__ typedef unsigned __int128 Wide;  // NOLINT(modernize-use-using)

    // id mod capacity without a division (Lemire's fast remainder).
    size_t Home(int32_t id) const noexcept {
        const uint64_t low = m_Multiplier * static_cast<uint32_t>(id);
        return static_cast<size_t>((static_cast<Wide>(low) * m_Capacity) >> 64);
    }
    size_t Next(size_t i) const noexcept { return i + 1 == m_Capacity ? 0 : i + 1; }
    // Steps from `from` forward to `to`, wrapping around.
    size_t Distance(size_t from, size_t to) const noexcept {
        return to >= from ? to - from : to + m_Capacity - from;
    }
    void Place(const Entry& entry) noexcept {
        size_t i = Home(entry.id);
        while (m_Entries[i].slot != None) i = Next(i);
        m_Entries[i] = entry;
    }
    void Grow(size_t count) {
        const uint32_t capacity = NextPrime(static_cast<uint32_t>(count * 4 / 3 + 16));
        // The new array first: a failed allocation leaves the index whole.
        std::vector<Entry> old(capacity, Entry{});
        old.swap(m_Entries);
        m_Capacity = capacity;
        // At most three entries in four are used.
        m_GrowAt = size_t{capacity} * 3 / 4;
        m_Multiplier = UINT64_MAX / capacity + 1;
        for (const Entry& e : old)
            if (e.slot != None) Place(e);
    }
    static uint32_t NextPrime(uint32_t n) {
        for (n |= 1;; n += 2) {
            bool prime = true;
            for (uint32_t d = 3; d * d <= n; d += 2) {
                if (n % d == 0) {
                    prime = false;
                    break;
                }
            }
            if (prime) return n;
        }
    }

    std::vector<Entry> m_Entries;
    uint64_t m_Multiplier = 0;
    size_t m_Count = 0;
    // m_Entries.size(), and the count at which the next insert grows it.
    size_t m_Capacity = 0;
    size_t m_GrowAt = 0;
};

}  // namespace Korvane::DataTable::Detail
