#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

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
// when the module refuses it. Entries added before a failure stay.
template <class Add>
[[nodiscard]] bool ParseText(std::string_view text, const Texts& texts, Add& add) {
    bool ok = true;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view name, value;
        if (!SplitColumns(line, name, value)) {
            KorvaneLog::Warning(texts.badLine, text);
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

// Reads the binary form: pairs to the end of the data. A pair cut off or
// damaged is the exception warning and false.
template <class Add>
[[nodiscard]] bool ParseBinary(std::span<const uint8_t> bytes, const Texts& texts, Add& add) {
    Engine::IO::ByteCursor cursor(bytes);
    std::string nameScratch, valueScratch;
    while (!cursor.AtEnd()) {
        std::string_view name, value;
        Engine::IO::ReadStatus status = cursor.ReadString(nameScratch, name);
        if (status == Engine::IO::ReadStatus::Ok) status = cursor.ReadString(valueScratch, value);
        if (status != Engine::IO::ReadStatus::Ok) {
            KorvaneLog::Warning(texts.exception, Engine::IO::ReadStatusMessage(status, cursor.FailedValue()));
            return false;
        }
        if (!add(name, value)) {
            KorvaneLog::Warning(texts.refused, name);
            return false;
        }
    }
    return true;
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

}  // namespace Korvane::PairFile
