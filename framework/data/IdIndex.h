#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvane::DataTable::Detail {

// A hash table from row id to slot number: open addressing with linear
// probing and backward-shift removal, so a table of 100,000 rows is one
// array instead of 100,000 nodes.
class IdIndex {
public:
    static constexpr uint32_t None = UINT32_MAX;

    size_t size() const noexcept { return m_Count; }
    bool empty() const noexcept { return m_Count == 0; }

    uint32_t Find(int32_t id) const noexcept {
        if (m_Entries.empty()) return None;
        for (size_t i = Home(id);; i = (i + 1) & m_Mask) {
            const Entry& e = m_Entries[i];
            if (e.slot == None) return None;
            if (e.id == id) return e.slot;
        }
    }
    // The id must not be stored yet.
    void Insert(int32_t id, uint32_t slot) {
        if ((m_Count + 1) * 4 > m_Entries.size() * 3) Grow(m_Count + 1);
        size_t i = Home(id);
        while (m_Entries[i].slot != None) i = (i + 1) & m_Mask;
        m_Entries[i] = {id, slot};
        ++m_Count;
    }
    // The slot the id had, or None.
    uint32_t Erase(int32_t id) noexcept {
        if (m_Entries.empty()) return None;
        size_t i = Home(id);
        while (m_Entries[i].slot != None && m_Entries[i].id != id) i = (i + 1) & m_Mask;
        const uint32_t slot = m_Entries[i].slot;
        if (slot == None) return None;
        // Move later entries of the same probe run back into the gap.
        for (size_t gap = i, j = (i + 1) & m_Mask;; j = (j + 1) & m_Mask) {
            if (m_Entries[j].slot == None) {
                m_Entries[gap].slot = None;
                break;
            }
            const size_t home = Home(m_Entries[j].id);
            if (((j - home) & m_Mask) >= ((j - gap) & m_Mask)) {
                m_Entries[gap] = m_Entries[j];
                gap = j;
            }
        }
        --m_Count;
        return slot;
    }
    void Reserve(size_t count) {
        if (count * 4 > m_Entries.size() * 3) Grow(count);
    }
    void Clear() noexcept {
        m_Entries.clear();
        m_Mask = 0;
        m_Count = 0;
    }

private:
    struct Entry {
        int32_t id = 0;
        uint32_t slot = None;
    };

    size_t Home(int32_t id) const noexcept {
        // Fibonacci hashing spreads consecutive ids over the table.
        return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(id)) * 0x9E3779B97F4A7C15ull) >> 32) &
               m_Mask;
    }
    void Grow(size_t count) {
        size_t capacity = 16;
        while (capacity * 3 < count * 4) capacity *= 2;
        std::vector<Entry> old;
        old.swap(m_Entries);
        m_Entries.assign(capacity, Entry{});
        m_Mask = capacity - 1;
        for (const Entry& e : old) {
            if (e.slot == None) continue;
            size_t i = Home(e.id);
            while (m_Entries[i].slot != None) i = (i + 1) & m_Mask;
            m_Entries[i] = e;
        }
    }

    std::vector<Entry> m_Entries;
    size_t m_Mask = 0;
    size_t m_Count = 0;
};

}  // namespace Korvane::DataTable::Detail
