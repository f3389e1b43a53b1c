/*
 * Implements the checked construction, typed access and bulk release of slices that share one
 * counted owner. Every public constructor goes through MakeOwner, which caches the data's first
 * byte and size, so later views are plain pointer arithmetic on that cache. A slice is checked
 * once, when it is made; the views only check that the data is of the kind asked for.
 */
#include "framework/core/KorvaneDataSegment.h"

#include <algorithm>
#include <utility>

#include "framework/core/KorvaneException.h"

namespace Korvane {

void KorvaneDataSegment::ThrowBadSlice(size_t size, int32_t offset) {
    // An offset equal to the size passes this test, so for 10 bytes, offset 10 with length 1 is
    // reported as a bad length, while offset 11 is a bad offset.
    if (offset < 0 || static_cast<size_t>(offset) > size) throw KorvaneException("Offset is invalid.");
    throw KorvaneException("Length is invalid.");
}

KorvaneDataSegment::Owner* KorvaneDataSegment::MakeOwner(TextData text) {
    if (!text) throw KorvaneException("Data is invalid.");
    auto* owner = new Owner;
    // The cached pointer survives the move below, because moving a shared_ptr hands over the same
    // string object. The new owner starts with a count of 1, which belongs to the caller.
    owner->begin = text->data();
    owner->size = text->size();
    owner->text = std::move(text);
    return owner;
}

KorvaneDataSegment::Owner* KorvaneDataSegment::MakeOwner(BytesData bytes) {
    if (!bytes) throw KorvaneException("Data is invalid.");
    auto* owner = new Owner;
    owner->begin = reinterpret_cast<const char*>(bytes->data());
    owner->size = bytes->size();
    owner->bytes = std::move(bytes);
    return owner;
}

template <class Data>
KorvaneDataSegment::Owner* KorvaneDataSegment::MakeOwner(Data data, int32_t offset, int32_t length) {
    if (!data) throw KorvaneException("Data is invalid.");
    CheckSlice(data->size(), offset, length);
    return MakeOwner(std::move(data));
}

KorvaneDataSegment::KorvaneDataSegment(TextData data, int32_t offset, int32_t length)
    : m_Owner(MakeOwner(std::move(data), offset, length)), m_Offset(offset), m_Length(length) {}

KorvaneDataSegment::KorvaneDataSegment(BytesData data, int32_t offset, int32_t length)
    : m_Owner(MakeOwner(std::move(data), offset, length)), m_Offset(offset), m_Length(length) {}

const std::type_info& KorvaneDataSegment::DataType() const noexcept {
    if (IsText()) return typeid(std::string);
    if (IsBytes()) return typeid(std::vector<uint8_t>);
    return typeid(void);
}

const KorvaneDataSegment::TextData& KorvaneDataSegment::Text() const noexcept {
    // Returned by reference when there is no owner, so it has to outlive the call.
    static const TextData none;
    return m_Owner ? m_Owner->text : none;
}

const KorvaneDataSegment::BytesData& KorvaneDataSegment::Bytes() const noexcept {
    static const BytesData none;
    return m_Owner ? m_Owner->bytes : none;
}

std::string_view KorvaneDataSegment::TextView() const {
    if (!IsText()) throw KorvaneException("Data is invalid.");
    return std::string_view(m_Owner->begin + m_Offset, static_cast<size_t>(m_Length));
}

std::span<const uint8_t> KorvaneDataSegment::BytesView() const {
    if (!IsBytes()) throw KorvaneException("Data is invalid.");
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m_Owner->begin) + m_Offset,
                                    static_cast<size_t>(m_Length));
}

// Works on runs of neighbours with the same owner. An owner that turns up again after another one
// simply forms a second run with its own count change, so the order of segments affects only the
// cost.
void KorvaneDataSegment::ReleaseAll(std::vector<KorvaneDataSegment>& segments) noexcept {
    for (size_t i = 0; i < segments.size();) {
        Owner* owner = segments[i].m_Owner;
        // One pass finds the run and takes its holds out of the segments.
        size_t end = i;
        while (end < segments.size() && segments[end].m_Owner == owner) segments[end++].m_Owner = nullptr;
        if (owner) {
            const auto holds = static_cast<int64_t>(end - i);
            // If the count equals the run's holds, nobody else shares the owner and it is deleted
            // without writing the count. Otherwise the run's holds are subtracted at once: with a
            // count of 5 and a run of 3, 2 remain and the owner lives on.
            if (owner->refs.load(std::memory_order_acquire) == holds ||
                owner->refs.fetch_sub(holds, std::memory_order_acq_rel) == holds) {
                delete owner;
            }
        }
        i = end;
    }
    segments.clear();
}

KorvaneDataSegment::Cutter::Cutter(TextData data) : m_Owner(MakeOwner(std::move(data))) {}

KorvaneDataSegment::Cutter::Cutter(BytesData data) : m_Owner(MakeOwner(std::move(data))) {}

void KorvaneDataSegment::Cutter::Grow() {
    // Room goes 0, 16, 32, 64 and so on; the minimum of 16 matters because doubling an empty room
    // would stay at 0.
    Reserve(std::max<size_t>(16, 2 * m_Room));
}

}  // namespace Korvane
