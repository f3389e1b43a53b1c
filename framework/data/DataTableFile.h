#pragma once

#include <algorithm>
#include <any>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ByteCursor.h"
#include "framework/core/KorvaneDataSegment.h"
#include "framework/core/KorvaneException.h"
#include "framework/data/DataFile.h"

// Data-table files: the text form (one row per line) and the binary form
// (string-table offset, row index, rows, string table). Rows are cut out as
// (offset, length) slices; what a row holds is its row class's business.
namespace Korvane::DataTable::DataTableFile {

// The strings of a binary table, as views into the table's bytes, which the
// table keeps alive. A string that is not valid UTF-8 is repaired into a copy
// of its own, which the view then refers to. Each string is kept as a 32-bit
// offset and length (half a view's size); a copy's length is marked and its
// offset numbers the copy.
class StringArray {
public:
    struct Entry {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    static constexpr uint32_t kCopied = 0x80000000u;

    using value_type = std::string_view;
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const noexcept { return (*m_Array)[m_Index]; }
        std::string_view operator[](difference_type n) const noexcept { return *(*this + n); }
        const_iterator& operator++() noexcept { return *this += 1; }
        const_iterator operator++(int) noexcept { return std::exchange(*this, *this + 1); }
        const_iterator& operator--() noexcept { return *this -= 1; }
        const_iterator operator--(int) noexcept { return std::exchange(*this, *this - 1); }
        const_iterator& operator+=(difference_type n) noexcept {
            m_Index = static_cast<size_t>(static_cast<difference_type>(m_Index) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) noexcept { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) noexcept { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) noexcept { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept {
            return static_cast<difference_type>(a.m_Index) - static_cast<difference_type>(b.m_Index);
        }
        bool operator==(const const_iterator& other) const noexcept { return m_Index == other.m_Index; }
        auto operator<=>(const const_iterator& other) const noexcept { return m_Index <=> other.m_Index; }

    private:
        friend class StringArray;
        const_iterator(const StringArray* array, size_t index) noexcept : m_Array(array), m_Index(index) {}
        const StringArray* m_Array = nullptr;
        size_t m_Index = 0;
    };
    using iterator = const_iterator;

    StringArray() = default;
    // `entries` offsets count from the first byte of `bytes`.
    StringArray(std::shared_ptr<const std::vector<uint8_t>> bytes, std::vector<Entry> entries,
                std::vector<std::unique_ptr<std::string>> copies)
        : m_Bytes(std::move(bytes)),
          m_Base(reinterpret_cast<const char*>(m_Bytes->data())),
          m_Entries(std::move(entries)),
          m_Copies(std::move(copies)) {}

    size_t size() const noexcept { return m_Entries.size(); }
    bool empty() const noexcept { return m_Entries.empty(); }
    std::string_view operator[](size_t index) const noexcept {
        const Entry e = m_Entries[index];
        if (e.length & kCopied) [[unlikely]]
            return *m_Copies[e.offset];
        return {m_Base + e.offset, e.length};
    }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, m_Entries.size()}; }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_Bytes;
    const char* m_Base = nullptr;
    std::vector<Entry> m_Entries;
    std::vector<std::unique_ptr<std::string>> m_Copies;
};
using StringTable = std::shared_ptr<const StringArray>;

// The one shared string table of every binary file without strings.
const StringTable& EmptyStringArray();

// Calls `at(position)` for every CR and LF in the text, in order: sixteen
// bytes at a time where the processor has the instructions for it.
template <class At>
void ForEachLineBreak(std::string_view text, At&& at) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; text.size() - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        auto found = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
        for (; found; found &= found - 1) at(i + static_cast<size_t>(std::countr_zero(found)));
    }
#endif
    for (; i < text.size(); ++i)
        if (text[i] == '\n' || text[i] == '\r') at(i);
}

// The numbers of CRs and of LFs in the text.
struct LineBreaks {
    size_t crs = 0;
    size_t lfs = 0;
};
inline LineBreaks CountLineBreaks(std::string_view text) {
    LineBreaks breaks;
    size_t i = 0;
#if defined(__SSE2__)
    // Byte counters per lane (a match is -1, subtracted), summed up before
    // they can overflow.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
    const auto sum = [&](__m128i counts) {
        const __m128i sums = _mm_sad_epu8(counts, zero);
        return static_cast<size_t>(_mm_cvtsi128_si64(sums) +
                                   _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    while (text.size() - i >= 16) {
        __m128i crCounts = zero, lfCounts = zero;
        for (int block = 0; block < 255 && text.size() - i >= 16; ++block, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            crCounts = _mm_sub_epi8(crCounts, _mm_cmpeq_epi8(bytes, cr));
            lfCounts = _mm_sub_epi8(lfCounts, _mm_cmpeq_epi8(bytes, lf));
        }
        breaks.crs += sum(crCounts);
        breaks.lfs += sum(lfCounts);
    }
#endif
    for (; i < text.size(); ++i) {
        breaks.crs += text[i] == '\r';
        breaks.lfs += text[i] == '\n';
    }
    return breaks;
}

// Calls `row(offset, length)` for every line of the text that is not empty
// and does not start with "#", in order. Line breaks are CR, LF and CR LF;
// offsets and lengths count bytes.
template <class Row>
void ForEachTextRow(std::string_view text, Row&& row) {
    size_t start = 0;
    const auto line = [&](size_t end) {
        if (end > start && text[start] != '#') {
            row(static_cast<int32_t>(start), static_cast<int32_t>(end - start));
        }
        start = end + 1;
    };
    ForEachLineBreak(text, line);
    if (start < text.size()) line(text.size());
}

// Room for `count` items read from the data, but for no more than the
// remaining bytes would hold: a damaged count then never asks for many times
// the file's size before the read fails; a true one grows the rest.
template <class T>
void ReserveAtMostRemaining(std::vector<T>& items, int32_t count, size_t remaining) {
    items.reserve(std::min(static_cast<size_t>(count), remaining / sizeof(T)));
}

// Reads the row index of a binary table: reserve(count) once with the most
// rows the data can hold, then row(offset, length) for every row in file
// order (`row` refuses a length below 1; it may throw). False, with the
// reason in `error`, when the rows do not end exactly at the string table
// ("Verification failure.") and for a count, length or number cut off by the
// end of the data or damaged.
template <class Reserve, class Row>
[[nodiscard]] bool ForEachBinaryRow(std::span<const uint8_t> bytes, Reserve&& reserve, Row&& row,
                                    std::string& error) {
    using Engine::IO::ReadStatus;
    Engine::IO::ByteCursor cursor(bytes);
    const auto fail = [&](ReadStatus status) {
        error = Engine::IO::ReadStatusMessage(status, cursor.FailedValue());
        return false;
    };
    int32_t stringTableOffset = 0;
    int32_t rowCount = 0;
    // Each row takes a length byte and at least one row byte.
    if (ReadStatus s = cursor.ReadInt32(stringTableOffset); s != ReadStatus::Ok) return fail(s);
    if (ReadStatus s = cursor.ReadCount(2, rowCount); s != ReadStatus::Ok) return fail(s);
    reserve(static_cast<size_t>(rowCount));
    // Most rows are shorter than 128 bytes: a one-byte length that fits is
    // read here, anything else by the cursor, with its checks and messages.
    const uint8_t* const data = bytes.data();
    size_t position = cursor.Position();
    for (int32_t i = 0; i < rowCount; ++i) {
        int32_t length = 0;
        if (position < bytes.size() && data[position] < 0x80) {
            length = data[position++];
        } else {
            static_cast<void>(cursor.Seek(static_cast<int64_t>(position)));
            if (ReadStatus s = cursor.Read7BitEncodedInt32(length); s != ReadStatus::Ok) return fail(s);
            position = cursor.Position();
        }
        row(static_cast<int32_t>(position), length);
        if (length >= 0 && static_cast<size_t>(length) <= bytes.size() - position) {
            position += static_cast<size_t>(length);
        } else {
            static_cast<void>(cursor.Seek(static_cast<int64_t>(position)));
            if (ReadStatus s = cursor.Skip(length); s != ReadStatus::Ok) return fail(s);
            position = cursor.Position();
        }
    }
    static_cast<void>(cursor.Seek(static_cast<int64_t>(position)));
    if (static_cast<int64_t>(cursor.Position()) != stringTableOffset) {
        error = "Verification failure.";
        return false;
    }
    return true;
}

// Reads the row index of a binary table and returns make(offset, length) for
// every row in file order, or nothing as ForEachBinaryRow fails.
template <class Make>
[[nodiscard]] auto BinaryRows(std::span<const uint8_t> bytes, Make&& make, std::string& error)
    -> std::optional<std::vector<decltype(make(int32_t{}, int32_t{}))>> {
    std::vector<decltype(make(int32_t{}, int32_t{}))> rows;
    if (!ForEachBinaryRow(
            bytes,
            [&](size_t count) { ReserveAtMostRemaining(rows, static_cast<int32_t>(count), bytes.size()); },
            [&](int32_t offset, int32_t length) { rows.push_back(make(offset, length)); }, error)) {
        return std::nullopt;
    }
    return rows;
}

// The default data-table helper's cutting of table data (a text or a byte
// array): one segment per row over the shared data, or nothing when the data
// cannot be cut. Bad data is a warning through KorvaneLog, never a throw.
[[nodiscard]] std::optional<std::vector<KorvaneDataSegment>> GetDataRowSegments(
    const std::any& dataTableData);
// The string table of binary table data; nothing for text, and nothing with
// a warning when it cannot be read.
std::any GetDataTableUserData(const std::any& dataTableData);

// The string table of a binary table: the strings at the offset that the
// file's first four bytes give, viewing into the bytes. Null, with the reason
// in `error`, for an offset outside the data or a string cut off.
[[nodiscard]] StringTable ReadStringTable(const std::shared_ptr<const std::vector<uint8_t>>& bytes,
                                          std::string& error);
// The same over a copy of the bytes.
[[nodiscard]] StringTable ReadStringTable(std::span<const uint8_t> bytes, std::string& error);

}  // namespace Korvane::DataTable::DataTableFile
