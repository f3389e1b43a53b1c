#pragma once

#include <any>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ByteCursor.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/KorvaneLog.h"
#include "framework/data/DataFile.h"

// Config and dictionary files: name-value pairs in a tab-separated text form
// or a binary form of length-prefixed UTF-8 pairs. The default config and
// localization helpers differ only in their messages and in what they add.
namespace Korvane::PairFile {

// The warnings of one kind of file, each with one placeholder.
struct Texts {
    const char* badLine;      // the whole text
    const char* refused;      // the name
    const char* badDataType;  // the data's class name
    const char* exception;    // the exception's text
};

inline constexpr int32_t ColumnCount = 4;

// Cuts `text` into lines at "\r\n", "\r" or "\n" and hands every line that is
// neither empty nor starts with "#" to `line`, which returns false to stop.
template <class Line>
void ForEachLine(std::string_view text, Line&& line) {
    size_t start = 0;
    for (;;) {
        const size_t end = DataFile::FindLineBreak(text, start);
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty() && piece.front() != '#' && !line(piece)) return;
        if (end == text.size()) return;
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

// The second and fourth of exactly four tab-separated columns.
[[nodiscard]] bool SplitColumns(std::string_view line, std::string_view& name,
                                std::string_view& value) noexcept;

// Reads the text form; `add(name, value)` adds one entry and returns false
// when the module refuses it. Entries added before a failure stay. `stop`
// gets the warning and its argument of a line that cannot be read.
template <class Add, class Stop>
[[nodiscard]] bool ParseText(std::string_view text, const Texts& texts, Add& add, Stop&& stop) {
    bool ok = true;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view name, value;
        if (!SplitColumns(line, name, value)) {
            stop(texts.badLine, text);
            return ok = false;
        }
        if (!add(name, value)) {
            KorvaneLog::Warning(texts.refused, name);
            return ok = false;
        }
        return true;
    });
    return ok;
}
template <class Add>
[[nodiscard]] bool ParseText(std::string_view text, const Texts& texts, Add& add) {
    return ParseText(text, texts, add,
                     [](const char* warning, std::string_view arg) { KorvaneLog::Warning(warning, arg); });
}

inline constexpr uint64_t HighBits = 0x8080808080808080u;

// True when no byte has its high bit set: such a file holds one-byte
// lengths and ASCII texts only, so one check per load spares every text its
// own. Stops at the first block with a high bit.
[[nodiscard]] inline bool IsAscii(std::span<const uint8_t> bytes) noexcept {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    // Sixteen bytes at a time in vector registers, one test per block.
    using Vector = uint64_t __attribute__((vector_size(16)));
    constexpr size_t Block = 256;
    for (; n >= Block; p += Block, n -= Block) {
        Vector any{};
        for (size_t i = 0; i < Block; i += 4 * sizeof(Vector)) {
            Vector a, b, c, d;
            std::memcpy(&a, p + i, sizeof a);
            std::memcpy(&b, p + i + 16, sizeof b);
            std::memcpy(&c, p + i + 32, sizeof c);
            std::memcpy(&d, p + i + 48, sizeof d);
            any |= (a | b) | (c | d);
        }
        if ((any[0] | any[1]) & HighBits) return false;
    }
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & HighBits) return false;
    }
    uint8_t any = 0;
    for (; n > 0; ++p, --n) any |= *p;
    return any < 0x80;
}

// The usual text of a pair, read inline: a one-byte length and ASCII
// (checked eight bytes at a time, unless the whole file is known to be
// ASCII). False, moving nothing, for anything else, which the cursor then
// reads with its checks and messages. Inlined by force: as a call it costs
// a fifth of a binary load.
template <bool KnownAscii>
[[gnu::always_inline]] inline bool ReadPlainText(std::span<const uint8_t> bytes, size_t& at,
                                                 std::string_view& text) noexcept {
    if (at == bytes.size() || (!KnownAscii && bytes[at] >= 0x80) || bytes[at] > bytes.size() - at - 1)
        return false;
    const char* const p = reinterpret_cast<const char*>(bytes.data()) + at + 1;
    const size_t length = bytes[at];
    if constexpr (!KnownAscii) {
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & HighBits) return false;
        }
        for (; i < length; ++i)
            if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    }
    text = std::string_view(p, length);
    at += 1 + length;
    return true;
}

template <bool KnownAscii, class Add, class Stop>
[[nodiscard]] bool ParsePairs(std::span<const uint8_t> bytes, const Texts& texts, Add& add, Stop& stop,
                              std::string& nameScratch, std::string& valueScratch) {
    size_t at = 0;
    while (at != bytes.size()) {
        std::string_view name, value;
        size_t next = at;
        if (!ReadPlainText<KnownAscii>(bytes, next, name) || !ReadPlainText<KnownAscii>(bytes, next, value)) {
            Engine::IO::ByteCursor cursor(bytes);
            static_cast<void>(cursor.Seek(static_cast<int64_t>(at)));
            Engine::IO::ReadStatus status = cursor.ReadString(nameScratch, name);
            if (status == Engine::IO::ReadStatus::Ok) status = cursor.ReadString(valueScratch, value);
            if (status != Engine::IO::ReadStatus::Ok) {
                stop(texts.exception, Engine::IO::ReadStatusMessage(status, cursor.FailedValue()));
                return false;
            }
            next = cursor.Position();
        }
        at = next;
        if (!add(name, value)) {
            KorvaneLog::Warning(texts.refused, name);
            return false;
        }
    }
    return true;
}

// Reads the binary form: pairs to the end of the data. A pair cut off or
// damaged is the exception warning, given to `stop`, and false. The texts
// given to `add` may lie in `nameScratch` and `valueScratch` (repaired
// UTF-8); they change with the next pair.
template <class Add, class Stop>
[[nodiscard]] bool ParseBinary(std::span<const uint8_t> bytes, const Texts& texts, Add& add, Stop&& stop,
                               std::string& nameScratch, std::string& valueScratch) {
    return IsAscii(bytes) ? ParsePairs<true>(bytes, texts, add, stop, nameScratch, valueScratch)
                          : ParsePairs<false>(bytes, texts, add, stop, nameScratch, valueScratch);
}
template <class Add>
[[nodiscard]] bool ParseBinary(std::span<const uint8_t> bytes, const Texts& texts, Add& add) {
    std::string nameScratch, valueScratch;
    return ParseBinary(
        bytes, texts, add,
        [](const char* warning, const std::string& arg) { KorvaneLog::Warning(warning, arg); }, nameScratch,
        valueScratch);
}

// One file in either form: text data is read as text, a byte array in the
// binary form. Bad content never throws: it is a warning and false.
template <class Add>
[[nodiscard]] bool Parse(const std::any& data, const Texts& texts, Add&& add) {
    try {
        if (const std::string* text = DataFile::TextOf(data)) return ParseText(*text, texts, add);
        if (auto bytes = DataFile::BytesOf(data)) return ParseBinary(*bytes, texts, add);
        KorvaneLog::Warning(texts.badDataType, DataFile::TypeNameOf(data));
        return false;
    } catch (...) {
        KorvaneLog::Warning(texts.exception, ExceptionText(std::current_exception()));
        return false;
    }
}

struct Pair {
    std::string_view name;
    std::string_view value;
};

// What ParseAll keeps between files: the entries of the last one and the
// texts that had to be repaired.
template <class Entry>
struct Batch {
    std::vector<Entry> entries;
    std::deque<std::string> repaired;  // stays put as it grows, so views into it hold
};

// The same reading, results and warnings as Parse, but the file is read
// whole first and `addAll(entries)` adds its entries at once, returning how
// many it added before it refused one. `Entry` is a pair of views, made as
// {name, value}.
template <class Entry, class AddAll>
[[nodiscard]] bool ParseAll(const std::any& data, const Texts& texts, Batch<Entry>& batch, AddAll&& addAll) {
    batch.entries.clear();
    batch.repaired.clear();
    // A line or pair that cannot be read is told only when no entry before
    // it is refused, as when the entries are added one by one.
    const char* stopWarning = nullptr;
    std::string stopArgument;
    const auto stop = [&](const char* warning, std::string_view argument) {
        stopWarning = warning;
        stopArgument = argument;
    };
    try {
        if (const std::string* text = DataFile::TextOf(data)) {
            auto collect = [&](std::string_view name, std::string_view value) {
                batch.entries.emplace_back(name, value);
                return true;
            };
            static_cast<void>(ParseText(*text, texts, collect, stop));
        } else if (auto bytes = DataFile::BytesOf(data)) {
            std::string nameScratch, valueScratch;
            const auto keep = [&](std::string_view read, const std::string& scratch) {
                if (read.empty() || read.data() != scratch.data()) return read;
                return std::string_view(batch.repaired.emplace_back(scratch));
            };
            auto collect = [&](std::string_view name, std::string_view value) {
                batch.entries.emplace_back(keep(name, nameScratch), keep(value, valueScratch));
                return true;
            };
            static_cast<void>(ParseBinary(*bytes, texts, collect, stop, nameScratch, valueScratch));
        } else {
            KorvaneLog::Warning(texts.badDataType, DataFile::TypeNameOf(data));
            return false;
        }
        const std::span<const Entry> entries(batch.entries);
        const size_t added = addAll(entries);
        if (added < entries.size()) {
            const auto& [name, value] = entries[added];
            KorvaneLog::Warning(texts.refused, name);
            return false;
        }
    } catch (...) {
        KorvaneLog::Warning(texts.exception, ExceptionText(std::current_exception()));
        return false;
    }
    if (!stopWarning) return true;
    KorvaneLog::Warning(stopWarning, stopArgument);
    return false;
}

}  // namespace Korvane::PairFile
