#pragma once

// Gameplay code and scene files use these names; keep their spelling.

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

    bool IsText() const noexcept { return m_Text != nullptr; }
    bool IsBytes() const noexcept { return m_Bytes != nullptr; }
    // The class of the data: std::string or std::vector<uint8_t>; void for a
    // segment over no data.
    const std::type_info& DataType() const noexcept;
    const TextData& Text() const noexcept { return m_Text; }
    const BytesData& Bytes() const noexcept { return m_Bytes; }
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

private:
    const void* Identity() const noexcept {
        return m_Text ? static_cast<const void*>(m_Text.get()) : static_cast<const void*>(m_Bytes.get());
    }

    TextData m_Text;
    BytesData m_Bytes;
    int32_t m_Offset = 0;
    int32_t m_Length = 0;
};

}  // namespace Korvane

template <>
struct std::hash<Korvane::KorvaneDataSegment> {
    size_t operator()(const Korvane::KorvaneDataSegment& segment) const noexcept { return segment.Hash(); }
};
