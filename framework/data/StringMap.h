#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// A map from ordinal, case-sensitive text keys, looked up without making a
// string. Entries lie in one array, found through a second array of slots
// (open addressing, linear probing) that holds each key's hash, so no probe
// reads a key whose hash differs. Keys, and the texts a value views, lie in
// blocks the map owns: one block per TryEmplaceAll call, one per entry added
// alone. A block lives as long as any of its entries, so removing or
// replacing entries never moves the texts of others. Clear keeps both arrays
// for the next file.
template <class Value>
class StringMap {
public:
    StringMap() = default;
    // Entries view the map's own blocks; a copy would view the same ones.
    StringMap(const StringMap&) = delete;
    StringMap& operator=(const StringMap&) = delete;

    size_t size() const noexcept { return m_Entries.size(); }

    const Value* Find(std::string_view key) const noexcept {
        const size_t slot = FindSlot(key, Hash(key));
        return slot == None ? nullptr : &m_Entries[m_Slots[slot].entry].value;
    }

    // Adds the key with a value made from `args`; false, changing nothing,
    // when the key is stored.
    template <class... Args>
    bool TryEmplace(std::string_view key, Args&&... args) {
        return TryEmplaceWith(key, {}, [&](std::string_view) { return Value(std::forward<Args>(args)...); });
    }

    // Adds the key with the value `make(stored)` returns, `stored` being a
    // copy of `text` that lives as long as the entry.
    template <class Make>
    bool TryEmplaceWith(std::string_view key, std::string_view text, Make&& make) {
        const size_t hash = Hash(key);
        if (FindSlot(key, hash) != None) return false;
        Reserve(m_Entries.size() + 1);
        const uint32_t block = NewBlock(key.size() + text.size());
        try {
            Add(hash, key, text, block, make);
        } catch (...) {
            ReleaseIfUnused(block);
            throw;
        }
        return true;
    }

    // Adds the items in order, each as TryEmplaceWith(keyOf(item),
    // textOf(item), make(item, stored)) would, and stops at the first whose
    // key is stored or that `accept` refuses; the number added. The table is
    // sized once and all texts share one block.
    template <class Item, class Accept, class KeyOf, class TextOf, class Make>
    size_t TryEmplaceAll(std::span<const Item> items, Accept&& accept, KeyOf&& keyOf, TextOf&& textOf,
                         Make&& make) {
        size_t bytes = 0, count = 0;
        for (; count < items.size() && accept(items[count]); ++count)
            bytes += keyOf(items[count]).size() + textOf(items[count]).size();
        items = items.first(count);
        if (items.empty()) return 0;
        Reserve(m_Entries.size() + items.size());
        const uint32_t block = NewBlock(bytes);
        // Each key's home slot is a cache miss in a large table: the hashes
        // run ahead of the inserts, so the slots are on their way in.
        constexpr size_t Ahead = 16;
        size_t hashes[Ahead] = {};
        const size_t first = std::min(Ahead, items.size());
        for (size_t i = 0; i < first; ++i) Prefetch(hashes[i] = Hash(keyOf(items[i])));
        size_t added = 0;
        try {
            for (; added < items.size(); ++added) {
                const Item& item = items[added];
                const size_t hash = hashes[added % Ahead];
                if (added + Ahead < items.size())
                    Prefetch(hashes[added % Ahead] = Hash(keyOf(items[added + Ahead])));
                const std::string_view key = keyOf(item);
                // One probe: it ends at the key's slot or at the empty one
                // the new entry takes, and nothing moves the slots between.
                bool stored = false;
                const size_t slot = Probe(key, hash, stored);
                if (stored) break;
                Add(
                    hash, key, textOf(item), block,
                    [&](std::string_view storedText) { return make(item, storedText); }, slot);
            }
        } catch (...) {
            ReleaseIfUnused(block);
            throw;
        }
        ReleaseIfUnused(block);
        return added;
    }

    // False when the key is not stored.
    bool Erase(std::string_view key) {
        const size_t slot = FindSlot(key, Hash(key));
        if (slot == None) return false;
        const uint32_t entry = m_Slots[slot].entry;
        RemoveSlot(slot);
        Release(m_Entries[entry].block);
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
        m_Blocks.clear();
        m_FreeBlocks.clear();
    }

private:
    static constexpr uint32_t Empty = UINT32_MAX;
    static constexpr size_t None = SIZE_MAX;

    struct Entry {
        std::string_view key;
        Value value;
        uint32_t hash;  // the low half of the key's hash, all that is used
        uint32_t block;
    };
    struct Slot {
        uint32_t hash = 0;  // the low half of the key's hash
        uint32_t entry = Empty;
    };
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t used = 0;
        uint32_t live = 0;  // entries whose texts lie here
    };

    // Keys are short: eight bytes at a time, each word folded in by a full
    // 64 x 64-bit product, inline, where the library's hash is a call that
    // goes a byte at a time through the tail.
    static size_t Hash(std::string_view key) noexcept {
        const char* p = key.data();
        size_t n = key.size();
        uint64_t h = Mix(n, 0x9E3779B97F4A7C15u);
        for (; n > 8; p += 8, n -= 8) h = Mix(h ^ Word(p), 0xA0761D6478BD642Fu);
        // The last one to eight bytes; a key of eight or more reads its last
        // word whole, overlapping the one before.
        uint64_t tail = 0;
        if (key.size() >= 8) {
            tail = Word(key.data() + key.size() - 8);
        } else if (n >= 4) {
            tail = uint64_t{Half(p)} << 32 | Half(p + n - 4);
        } else if (n > 0) {
            tail = uint64_t{static_cast<uint8_t>(p[0])} << 16 |
                   uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 | static_cast<uint8_t>(p[n - 1]);
        }
        return Mix(h ^ tail, 0xE7037ED1A0B428DBu);
    }
    static uint64_t Mix(uint64_t a, uint64_t b) noexcept {
        __extension__ using Wide = unsigned __int128;
        const Wide product = Wide{a} * b;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }
    static uint64_t Word(const char* p) noexcept {
        uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    static uint32_t Half(const char* p) noexcept {
        uint32_t half;
        std::memcpy(&half, p, 4);
        return half;
    }
    // The low half of the hash picks the home slot and is the slot's check:
    // the hash mixes every bit of the key into it, and keeping only that
    // half keeps the entries small.
    size_t Home(size_t hash) const noexcept { return static_cast<uint32_t>(hash) & (m_Slots.size() - 1); }
    size_t Next(size_t i) const noexcept { return (i + 1) & (m_Slots.size() - 1); }
    // Inlined by force: the compiler takes a call whose only effect is a
    // prefetch for one without effect and drops it.
    [[gnu::always_inline]] void Prefetch(size_t hash) const noexcept {
        __builtin_prefetch(&m_Slots[Home(hash)]);
    }

    size_t FindSlot(std::string_view key, size_t hash) const noexcept {
        if (m_Slots.empty()) return None;
        for (size_t i = Home(hash);; i = Next(i)) {
            const Slot& slot = m_Slots[i];
            if (slot.entry == Empty) return None;
            if (slot.hash == static_cast<uint32_t>(hash) && m_Entries[slot.entry].key == key) return i;
        }
    }
    // The key's slot (`found`), or else the empty slot that ends its probe
    // run. The slots must not be empty.
    size_t Probe(std::string_view key, size_t hash, bool& found) const noexcept {
        for (size_t i = Home(hash);; i = Next(i)) {
            const Slot& slot = m_Slots[i];
            if (slot.entry == Empty) return i;
            if (slot.hash == static_cast<uint32_t>(hash) && m_Entries[slot.entry].key == key) {
                found = true;
                return i;
            }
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
    // Room for `count` entries at most three quarters of the slots used.
    void Reserve(size_t count) {
        if (count * 4 <= m_Slots.size() * 3) return;
        size_t slotCount = m_Slots.empty() ? 16 : m_Slots.size() * 2;
        while (count * 4 > slotCount * 3) slotCount *= 2;
        m_Slots.assign(slotCount, Slot{});
        for (uint32_t i = 0; i < m_Entries.size(); ++i) Place(m_Entries[i].hash, i);
        if (count > m_Entries.capacity()) m_Entries.reserve(std::max(count, m_Entries.capacity() * 2));
    }

    // Texts are copied in, the entry made and placed (in `emptySlot` when
    // the caller found it); the block counts it.
    template <class Make>
    void Add(size_t hash, std::string_view key, std::string_view text, uint32_t block, Make&& make,
             size_t emptySlot = None) {
        Block& b = m_Blocks[block];
        char* const at = b.bytes.get() + b.used;
        if (!key.empty()) std::memcpy(at, key.data(), key.size());
        if (!text.empty()) std::memcpy(at + key.size(), text.data(), text.size());
        const std::string_view storedKey(at, key.size()), storedText(at + key.size(), text.size());
        m_Entries.push_back(Entry{storedKey, make(storedText), static_cast<uint32_t>(hash), block});
        // Counted once the entry stands, so that a throwing `make` leaves the
        // block as it was.
        b.used += key.size() + text.size();
        ++b.live;
        const auto entry = static_cast<uint32_t>(m_Entries.size() - 1);
        if (emptySlot == None)
            Place(hash, entry);
        else
            m_Slots[emptySlot] = Slot{static_cast<uint32_t>(hash), entry};
    }
    uint32_t NewBlock(size_t bytes) {
        uint32_t index;
        if (m_FreeBlocks.empty()) {
            index = static_cast<uint32_t>(m_Blocks.size());
            m_Blocks.emplace_back();
        } else {
            index = m_FreeBlocks.back();
            m_FreeBlocks.pop_back();
        }
        // An empty block still has a place for its views to point at.
        m_Blocks[index].bytes.reset(new char[bytes ? bytes : 1]);
        return index;
    }
    void Release(uint32_t block) {
        --m_Blocks[block].live;
        ReleaseIfUnused(block);
    }
    void ReleaseIfUnused(uint32_t block) {
        Block& b = m_Blocks[block];
        if (b.live != 0) return;
        b = Block{};
        m_FreeBlocks.push_back(block);
    }

    std::vector<Entry> m_Entries;
    std::vector<Slot> m_Slots;  // a power of two of them, at most three quarters used
    std::vector<Block> m_Blocks;
    std::vector<uint32_t> m_FreeBlocks;  // blocks in m_Blocks that hold nothing
};

}  // namespace Korvane
