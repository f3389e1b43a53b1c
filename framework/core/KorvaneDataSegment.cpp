#include "framework/core/KorvaneDataSegment.h"

#include <utility>

#include "framework/core/KorvaneException.h"

namespace Korvane {
namespace {

void CheckSlice(bool present, size_t size, int32_t offset, int32_t length) {
    if (!present) throw KorvaneException("Data is invalid.");
    if (offset < 0 || static_cast<size_t>(offset) > size) throw KorvaneException("Offset is invalid.");
    if (length <= 0 || size - static_cast<size_t>(offset) < static_cast<size_t>(length)) {
        throw KorvaneException("Length is invalid.");
    }
}

}  // namespace

KorvaneDataSegment::KorvaneDataSegment(TextData data, int32_t offset, int32_t length)
    : m_Text(std::move(data)), m_Offset(offset), m_Length(length) {
    CheckSlice(m_Text != nullptr, m_Text ? m_Text->size() : 0, offset, length);
}

KorvaneDataSegment::KorvaneDataSegment(BytesData data, int32_t offset, int32_t length)
    : m_Bytes(std::move(data)), m_Offset(offset), m_Length(length) {
    CheckSlice(m_Bytes != nullptr, m_Bytes ? m_Bytes->size() : 0, offset, length);
}

const std::type_info& KorvaneDataSegment::DataType() const noexcept {
    if (m_Text) return typeid(std::string);
    if (m_Bytes) return typeid(std::vector<uint8_t>);
    return typeid(void);
}

std::string_view KorvaneDataSegment::TextView() const {
    if (!m_Text) throw KorvaneException("Data is invalid.");
    return std::string_view(*m_Text).substr(static_cast<size_t>(m_Offset), static_cast<size_t>(m_Length));
}

std::span<const uint8_t> KorvaneDataSegment::BytesView() const {
    if (!m_Bytes) throw KorvaneException("Data is invalid.");
    return std::span<const uint8_t>(*m_Bytes).subspan(static_cast<size_t>(m_Offset),
                                                      static_cast<size_t>(m_Length));
}

}  // namespace Korvane
