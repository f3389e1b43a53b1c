#include "framework/data/DataTableFile.h"

#include <cstring>

#include "framework/core/KorvaneLog.h"

namespace Korvane::DataTable::DataTableFile {
namespace {

bool IsAscii(const char* text, size_t length) noexcept {
    constexpr uint64_t highs = 0x8080808080808080u;
    if (length >= 8) {
        // Eight bytes at a time, the last eight overlapping the ones before;
        // up to sixteen bytes (most strings) take just the first and last.
        uint64_t bits, word;
        std::memcpy(&bits, text, 8);
        for (size_t i = 8; i + 8 < length; i += 8) {
            std::memcpy(&word, text + i, 8);
            bits |= word;
        }
        std::memcpy(&word, text + length - 8, 8);
        return ((bits | word) & highs) == 0;
    }
    unsigned bits = 0;
    for (size_t i = 0; i < length; ++i) bits |= static_cast<uint8_t>(text[i]);
    return bits < 0x80;
}

// The plain strings from `position` on, as many as come in a row up to
// `count`: a one-byte length, then ASCII bytes inside the first `size` bytes.
// A loop of its own, so that its state stays in registers. Returns how many
// it read, with `position` past them.
size_t ReadPlainStrings(const char* data, size_t size, size_t& position, size_t count,
                        std::vector<StringArray::Entry>& entries) {
    size_t at = position, read = 0;
    for (; read < count && at < size; ++read) {
        const size_t length = static_cast<uint8_t>(data[at]);
        if (length >= 0x80 || length >= size - at || !IsAscii(data + at + 1, length)) break;
        entries.push_back({static_cast<uint32_t>(at + 1), static_cast<uint32_t>(length)});
        at += 1 + length;
    }
    position = at;
    return read;
}

}  // namespace

const StringTable& EmptyStringArray() {
    static const StringTable empty = std::make_shared<const StringArray>();
    return empty;
}

StringTable ReadStringTable(const std::shared_ptr<const std::vector<uint8_t>>& bytes, std::string& error) {
    using Engine::IO::ReadStatus;
    Engine::IO::ByteCursor cursor(*bytes);
    const auto fail = [&](ReadStatus status) {
        error = Engine::IO::ReadStatusMessage(status, cursor.FailedValue());
        return nullptr;
    };
    int32_t offset = 0;
    int32_t count = 0;
    if (ReadStatus s = cursor.ReadInt32(offset); s != ReadStatus::Ok) return fail(s);
    if (ReadStatus s = cursor.Seek(offset); s != ReadStatus::Ok) return fail(s);
    if (ReadStatus s = cursor.Read7BitEncodedInt32(count); s != ReadStatus::Ok) return fail(s);
    if (count <= 0) return EmptyStringArray();
    // Every string takes at least its length byte.
    if (static_cast<size_t>(count) > cursor.Remaining()) return fail(ReadStatus::EndOfData);
    std::vector<StringArray::Entry> entries;
    ReserveAtMostRemaining(entries, count, cursor.Remaining());
    std::vector<std::unique_ptr<std::string>> copies;
    std::string scratch;
    const auto* const data = reinterpret_cast<const char*>(bytes->data());
    // Offsets are 32-bit: the strings of data past that reach are copies.
    const size_t reach = std::min<size_t>(bytes->size(), UINT32_MAX);
    size_t position = cursor.Position();
    for (auto left = static_cast<size_t>(count);;) {
        // Most strings are short ASCII, read here; the next one by the
        // cursor, which repairs bad UTF-8.
        left -= ReadPlainStrings(data, reach, position, left, entries);
        if (left == 0) break;
        --left;
        static_cast<void>(cursor.Seek(static_cast<int64_t>(position)));
        std::string_view text;
        if (ReadStatus s = cursor.ReadString(scratch, text); s != ReadStatus::Ok) return fail(s);
        position = cursor.Position();
        if (text.data() != scratch.data() && position <= reach) {
            entries.push_back(
                {static_cast<uint32_t>(text.data() - data), static_cast<uint32_t>(text.size())});
            continue;
        }
        if (text.data() != scratch.data()) scratch.assign(text);
        entries.push_back({static_cast<uint32_t>(copies.size()), StringArray::kCopied});
        copies.push_back(std::make_unique<std::string>(std::move(scratch)));
        scratch.clear();
    }
    return std::make_shared<const StringArray>(bytes, std::move(entries), std::move(copies));
}

StringTable ReadStringTable(std::span<const uint8_t> bytes, std::string& error) {
    return ReadStringTable(std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()), error);
}

std::optional<std::vector<KorvaneDataSegment>> GetDataRowSegments(const std::any& dataTableData) {
    try {
        if (DataFile::SharedText text = DataFile::SharedTextOf(dataTableData)) {
            KorvaneDataSegment::Cutter cutter(text);
            // Room for about one row per line: the larger of the CR and LF
            // counts, so that CR LF text does not ask for twice its rows.
            const LineBreaks breaks = CountLineBreaks(*text);
            // A row also takes at least one byte that is not a break.
            cutter.Reserve(
                std::min(std::max(breaks.crs, breaks.lfs) + 1, text->size() - breaks.crs - breaks.lfs));
            ForEachTextRow(*text, [&](int32_t offset, int32_t length) { cutter.Add(offset, length); });
            return cutter.Take();
        }
        if (DataFile::SharedBytes bytes = DataFile::SharedBytesOf(dataTableData)) {
            std::string error;
            KorvaneDataSegment::Cutter cutter(bytes);
            // The cutter refuses a length below 1 and a row past the end.
            if (ForEachBinaryRow(
                    *bytes,
                    [&](size_t count) {
                        cutter.Reserve(std::min(count, bytes->size() / sizeof(KorvaneDataSegment)));
                    },
                    [&](int32_t offset, int32_t length) { cutter.Add(offset, length); }, error)) {
                return cutter.Take();
            }
            KorvaneLog::Warning("Can not get data row segments with exception '{0}'.", error);
            return std::nullopt;
        }
        KorvaneLog::Warning("Can not get data row segments which type '{0}' is invalid.",
                            DataFile::TypeNameOf(dataTableData));
    } catch (...) {
        KorvaneLog::Warning("Can not get data row segments with exception '{0}'.",
                            ExceptionText(std::current_exception()));
    }
    return std::nullopt;
}

std::any GetDataTableUserData(const std::any& dataTableData) {
    try {
        if (DataFile::TextOf(dataTableData)) return {};
        if (DataFile::SharedBytes bytes = DataFile::SharedBytesOf(dataTableData)) {
            std::string error;
            if (StringTable strings = ReadStringTable(bytes, error)) return strings;
            KorvaneLog::Warning("Can not get data table user data with exception '{0}'.", error);
            return {};
        }
        KorvaneLog::Warning("Can not get data table user data which type '{0}' is invalid.",
                            DataFile::TypeNameOf(dataTableData));
    } catch (...) {
        KorvaneLog::Warning("Can not get data table user data with exception '{0}'.",
                            ExceptionText(std::current_exception()));
    }
    return {};
}

}  // namespace Korvane::DataTable::DataTableFile
