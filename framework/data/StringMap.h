#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// A map from ordinal, case-sensitive text keys, looked up without making a
// string. Entries lie in one array, found through a second array of slots
// (open addressing, linear probing) that holds each key's hash, so loading a
// file costs no allocation per entry beyond the texts and no probe reads a
// key whose hash differs. Clear keeps both arrays for the next file.
template <class Value>
class StringMap {
public:
    size_t size() const noexcept { return m_Entries.size(); }

    const Value* Find(std::string_view key) const noexcept {
        const size_t slot = FindSlot(key, Hash(key));
        return slot == None ? nullptr : &m_Entries[m_Slots[slot].entry].value;
    }

    // Adds the key with a value made from `args`; false, changing nothing,
    // when the key is stored.
    template <class... Args>
    bool TryEmplace(std::string_view key, Args&&... args) {
        const size_t hash = Hash(key);
        if (FindSlot(key, hash) != None) return false;
        if ((m_Entries.size() + 1) * 4 > m_Slots.size() * 3)
            Rehash(m_Slots.empty() ? 16 : m_Slots.size() * 2);
        m_Entries.push_back(Entry{std::string(key), Value(std::forward<Args>(args)...), hash});
        Place(hash, static_cast<uint32_t>(m_Entries.size() - 1));
        return true;
    }

    // False when the key is not stored.
    bool Erase(std::string_view key) {
        const size_t slot = FindSlot(key, Hash(key));
        if (slot == None) return false;
        const uint32_t entry = m_Slots[slot].entry;
        RemoveSlot(slot);
        // The last entry fills the gap, and its slot follows it.
        const uint32_t last = static_cast<uint32_t>(m_Entries.size() - 1);
        if (entry != last) {
            m_Slots[SlotOfEntry(last)].entry = entry;
            m_Entries[entry] = std::move(m_Entries[last]);
        }
        m_Entries.pop_back();
        return true;
    }

    void Clear() noexcept {
        m_Entries.clear();
        for (Slot& slot : m_Slots) slot.entry = Empty;
    }

private:
    static constexpr uint32_t Empty = UINT32_MAX;
    static constexpr size_t None = SIZE_MAX;

    struct Entry {
        std::string key;
        Value value;
        size_t hash;
    };
    struct Slot {
        uint32_t hash = 0;  // the low half of the key's hash
        uint32_t entry = Empty;
    };

    static size_t Hash(std::string_view key) noexcept { return std::hash<std::string_view>()(key); }
    // The home slot mixes both halves of the hash; the slot's check is the
    // low half.
    size_t Home(size_t hash) const noexcept { return (hash >> 32 ^ hash) & (m_Slots.size() - 1); }
    size_t Next(size_t i) const noexcept { return (i + 1) & (m_Slots.size() - 1); }

    size_t FindSlot(std::string_view key, size_t hash) const noexcept {
        if (m_Slots.empty()) return None;
        for (size_t i = Home(hash);; i = Next(i)) {
            const Slot& slot = m_Slots[i];
            if (slot.entry == Empty) return None;
            if (slot.hash == static_cast<uint32_t>(hash) && m_Entries[slot.entry].key == key) return i;
        }
    }
    size_t SlotOfEntry(uint32_t entry) const noexcept {
        size_t i = Home(m_Entries[entry].hash);
        while (m_Slots[i].entry != entry) i = Next(i);
        return i;
    }
    void Place(size_t hash, uint32_t entry) noexcept {
        size_t i = Home(hash);
        while (m_Slots[i].entry != Empty) i = Next(i);
        m_Slots[i] = Slot{static_cast<uint32_t>(hash), entry};
    }
    // Moves later slots of the same probe run back into the gap.
    void RemoveSlot(size_t gap) noexcept {
        for (size_t j = Next(gap);; j = Next(j)) {
            if (m_Slots[j].entry == Empty) break;
            const size_t home = Home(m_Entries[m_Slots[j].entry].hash);
            if (((j - home) & (m_Slots.size() - 1)) >= ((j - gap) & (m_Slots.size() - 1))) {
                m_Slots[gap] = m_Slots[j];
                gap = j;
            }
        }
        m_Slots[gap].entry = Empty;
    }
    void Rehash(size_t slotCount) {
        m_Slots.assign(slotCount, Slot{});
        for (uint32_t i = 0; i < m_Entries.size(); ++i) Place(m_Entries[i].hash, i);
    }

    std::vector<Entry> m_Entries;
    std::vector<Slot> m_Slots;  // a power of two of them, at most three quarters used
};

}  // namespace Korvane
