#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace Korvane {

// A slice of shared data (a whole text or a byte array) that a data-table
// helper hands to a row. The data is shared, not copied. Construction refuses
// a slice that does not lie inside the data, so the views never read outside
// it. Text offsets and lengths count UTF-8 bytes.
//
// A segment is an offset and a length over one counted owner of the data:
// the rows cut from one table share a single owner, so cutting costs no
// reference count per row, and a row that keeps its segment keeps the data.
class KorvaneDataSegment {
public:
    using TextData = std::shared_ptr<const std::string>;
    using BytesData = std::shared_ptr<const std::vector<uint8_t>>;

    // A segment over no data (only the default value is one).
    KorvaneDataSegment() = default;
    // Checks in this order: "Data is invalid." (missing), "Offset is
    // invalid." (negative or past the end), "Length is invalid." (0 or less,
    // or past the end).
    KorvaneDataSegment(TextData data, int32_t offset, int32_t length);
    KorvaneDataSegment(BytesData data, int32_t offset, int32_t length);

    KorvaneDataSegment(const KorvaneDataSegment& other) noexcept
        : m_Owner(other.m_Owner), m_Offset(other.m_Offset), m_Length(other.m_Length) {
        if (m_Owner) m_Owner->refs.fetch_add(1, std::memory_order_relaxed);
    }
    KorvaneDataSegment(KorvaneDataSegment&& other) noexcept
        : m_Owner(other.m_Owner), m_Offset(other.m_Offset), m_Length(other.m_Length) {
        other.m_Owner = nullptr;
    }
    KorvaneDataSegment& operator=(KorvaneDataSegment other) noexcept {
        std::swap(m_Owner, other.m_Owner);
        m_Offset = other.m_Offset;
        m_Length = other.m_Length;
        return *this;
    }
    ~KorvaneDataSegment() { Release(m_Owner); }

    bool IsText() const noexcept { return m_Owner && m_Owner->text; }
    bool IsBytes() const noexcept { return m_Owner && m_Owner->bytes; }
    // The class of the data: std::string or std::vector<uint8_t>; void for a
    // segment over no data.
    const std::type_info& DataType() const noexcept;
    const TextData& Text() const noexcept;
    const BytesData& Bytes() const noexcept;
    int32_t Offset() const noexcept { return m_Offset; }
    int32_t Length() const noexcept { return m_Length; }

    // The slice itself; "Data is invalid." when the data is of the other kind.
    std::string_view TextView() const;
    std::span<const uint8_t> BytesView() const;

    // Same data object (identity, not content), offset and length.
    bool operator==(const KorvaneDataSegment& other) const noexcept {
        return Identity() == other.Identity() && m_Offset == other.m_Offset && m_Length == other.m_Length;
    }
    size_t Hash() const noexcept {
        return std::hash<const void*>()(Identity()) ^ static_cast<size_t>(m_Offset) ^
               static_cast<size_t>(m_Length);
    }

    // Empties `segments`, giving up their holds on the data with one count
    // change per run of segments over the same owner rather than one each.
    static void ReleaseAll(std::vector<KorvaneDataSegment>& segments) noexcept;

    // Cuts many segments out of one data object under a single owner:
    // `cut(add)` calls add(offset, length) for every slice, in order, and
    // the segments come back in that order. The checks and messages are
    // the constructor's.
    class Cutter;

private:
    struct Owner {
        TextData text;
        BytesData bytes;
        // The data's first byte and size, read once.
        const char* begin = nullptr;
        size_t size = 0;
        std::atomic<int64_t> refs{1};
    };

    static void Release(Owner* owner) noexcept {
        // The last holder need not write the count: nobody else can see it.
        if (owner && (owner->refs.load(std::memory_order_acquire) == 1 ||
                      owner->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)) {
            delete owner;
        }
    }
    static Owner* MakeOwner(TextData text);
    static Owner* MakeOwner(BytesData bytes);
    // The slice checked before the owner is made, so a bad one leaks nothing.
    template <class Data>
    static Owner* MakeOwner(Data data, int32_t offset, int32_t length);
    // Throws the constructor's message for a slice outside the data.
    [[noreturn]] static void ThrowBadSlice(size_t size, int32_t offset);
    static void CheckSlice(size_t size, int32_t offset, int32_t length) {
        if (offset < 0 || static_cast<size_t>(offset) > size || length <= 0 ||
            size - static_cast<size_t>(offset) < static_cast<size_t>(length)) {
            ThrowBadSlice(size, offset);
        }
    }
    // Takes a reference that the caller already counted.
    KorvaneDataSegment(Owner* owner, int32_t offset, int32_t length) noexcept
        : m_Owner(owner), m_Offset(offset), m_Length(length) {}

    const void* Identity() const noexcept {
        if (!m_Owner) return nullptr;
        return m_Owner->text ? static_cast<const void*>(m_Owner->text.get())
                             : static_cast<const void*>(m_Owner->bytes.get());
    }

    Owner* m_Owner = nullptr;
    int32_t m_Offset = 0;
    int32_t m_Length = 0;
};

// Builds the segments of one cut. Until Take() the owner is this cutter's
// alone (no other thread can reach it), so the new segments' holds are
// counted all at once, when they are handed out or dropped.
class KorvaneDataSegment::Cutter {
public:
    // "Data is invalid." for missing data.
    explicit Cutter(TextData data);
    explicit Cutter(BytesData data);
    Cutter(const Cutter&) = delete;
    Cutter& operator=(const Cutter&) = delete;
    ~Cutter() {
        Count();
        m_Segments.clear();
        Release(m_Owner);
    }

    // Room for `count` segments in all.
    void Reserve(size_t count) {
        if (count > m_Room) {
            m_Segments.resize(count);
            m_Room = count;
        }
    }
    // The constructor's checks and messages.
    void Add(int32_t offset, int32_t length) {
        CheckSlice(m_Owner->size, offset, length);
        if (m_Added == m_Room) Grow();
        // The room is made of segments over no data: filling one in place
        // cannot throw, so no segment is ever dropped uncounted.
        KorvaneDataSegment& segment = m_Segments[m_Added++];
        segment.m_Owner = m_Owner;
        segment.m_Offset = offset;
        segment.m_Length = length;
    }
    std::vector<KorvaneDataSegment> Take() {
        Count();
        m_Segments.resize(m_Added);
        m_Added = m_Counted = m_Room = 0;
        std::vector<KorvaneDataSegment> segments;
        segments.swap(m_Segments);
        return segments;
    }

private:
    // Counts the holds of the segments added since the last count.
    void Count() noexcept {
        m_Owner->refs.store(
            m_Owner->refs.load(std::memory_order_relaxed) + static_cast<int64_t>(m_Added - m_Counted),
            std::memory_order_relaxed);
        m_Counted = m_Added;
    }
    void Grow();

    Owner* m_Owner;
    std::vector<KorvaneDataSegment> m_Segments;
    // The segments filled in, and those made so far (the rest are empty).
    size_t m_Added = 0;
    size_t m_Room = 0;
    size_t m_Counted = 0;
};

}  // namespace Korvane

template <>
struct std::hash<Korvane::KorvaneDataSegment> {
    size_t operator()(const Korvane::KorvaneDataSegment& segment) const noexcept { return segment.Hash(); }
};
