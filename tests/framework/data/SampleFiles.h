/*
 * Supplies sample files for the data tests, in text and in binary form, and a row type that reads
 * one weapon from either. The builders and the row parser share one layout: the order of the
 * columns, the 7-bit integers and the name kept as an index, so a change on one side needs the
 * same change on the other. A binary row can be parsed only with the table's strings passed along
 * as user data.
 */
#pragma once

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/data/DataTable.h"
#include "framework/data/DataTableFile.h"

// A row class as gameplay code writes one. Text rows are
// "id<TAB>attack<TAB>speed<TAB>name"; binary rows are the 7-bit encoded id,
// attack and speed and the index of the name in the table's string table.
class WeaponRow final : public Korvane::DataTable::IDataRow {
    KORVANE_CLASS_INLINE(WeaponRow, "Samples.WeaponRow", Korvane::DataTable::IDataRow)
public:
    using StringTable = Korvane::DataTable::DataTableFile::StringTable;

    int32_t Id() const override { return m_Id; }
    int32_t attack = 0;
    int32_t speed = 0;
    std::string name;

    // Fields are stored as they are read, so after a false result or an exception the row may be
    // partly filled.
    bool ParseDataRow(const Korvane::KorvaneDataSegment& segment, const std::any& userData) override {
        if (segment.IsText()) return ParseText(segment.TextView());
        auto bytes = segment.BytesView();
        size_t at = 0;
        // Null when the user data is of another type; that is checked below, once the four numbers
        // have been read.
        const auto* strings = std::any_cast<StringTable>(&userData);
        int32_t index = 0;
        // The order is the file's order: each read moves `at` past its number, and || stops at the
        // first failure.
        if (!Read(bytes, at, m_Id) || !Read(bytes, at, attack) || !Read(bytes, at, speed) ||
            !Read(bytes, at, index))
            return false;
        // The index is signed and comes from the data, so both ends of its range are tested before
        // it is used.
        if (!strings || index < 0 || static_cast<size_t>(index) >= (*strings)->size()) return false;
        name = (**strings)[static_cast<size_t>(index)];
        return true;
    }

private:
    // A missing tab answers false, while a column that is not a number throws, so both kinds of
    // failure can be produced.
    bool ParseText(std::string_view line) {
        int32_t* numbers[] = {&m_Id, &attack, &speed};
        for (int32_t* number : numbers) {
            const size_t tab = line.find('\t');
            if (tab == std::string_view::npos) return false;
            const auto result = std::from_chars(line.data(), line.data() + tab, *number);
            // The number has to end at the tab: "12x" is refused although from_chars reads 12 from
            // it.
            if (result.ec != std::errc() || result.ptr != line.data() + tab)
                throw std::invalid_argument("not a number");
            line.remove_prefix(tab + 1);
        }
        // Whatever follows the third tab is the name, further tabs included; it may be empty.
        name = std::string(line);
        return true;
    }
    // Takes seven bits per byte, lowest first, until a byte without the high bit: 0x96 0x01 is 22
    // + 128 = 150. Fails when the bytes run out or a fifth byte still asks for more, leaving
    // `value` as it was.
    static bool Read(std::span<const uint8_t> bytes, size_t& at, int32_t& value) {
        uint32_t result = 0;
        for (int shift = 0; shift < 35 && at < bytes.size(); shift += 7) {
            const uint8_t b = bytes[at++];
            result |= static_cast<uint32_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                value = static_cast<int32_t>(result);
                return true;
            }
        }
        return false;
    }

    int32_t m_Id = 0;
};

// Appends the 7-bit encoding of `value`.
inline void Append7Bit(std::vector<uint8_t>& out, uint32_t value) {
    // The narrowing cast keeps the low seven bits plus the flag for more to come. Zero skips the
    // loop and still takes one byte.
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// A config or dictionary file in the binary form: length-prefixed strings,
// name and value by turns.
inline std::vector<uint8_t> PairFileBytes(std::initializer_list<std::string> texts) {
    // Sizes count bytes and the content is not checked, so a test can put in malformed UTF-8, or
    // an odd number of texts to end the file after a name.
    std::vector<uint8_t> out;
    for (const auto& text : texts) {
        Append7Bit(out, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

struct WeaponData {
    int32_t id, attack, speed;
    std::string name;
};

// The binary form of a weapon table, names in its string table.
inline std::vector<uint8_t> WeaponTableBytes(const std::vector<WeaponData>& weapons) {
    // The rows are built first because the file starts with the offset of the string table, which
    // depends on their size.
    std::vector<uint8_t> index;
    Append7Bit(index, static_cast<uint32_t>(weapons.size()));
    for (size_t i = 0; i < weapons.size(); ++i) {
        std::vector<uint8_t> row;
        Append7Bit(row, static_cast<uint32_t>(weapons[i].id));
        Append7Bit(row, static_cast<uint32_t>(weapons[i].attack));
        Append7Bit(row, static_cast<uint32_t>(weapons[i].speed));
        // Names are written in row order, so a row's own position is its string index; equal names
        // are stored twice.
        Append7Bit(row, static_cast<uint32_t>(i));
        Append7Bit(index, static_cast<uint32_t>(row.size()));
        index.insert(index.end(), row.begin(), row.end());
    }
    // Counted from the start of the file, hence the 4 for the offset itself, stored low byte
    // first. One weapon with numbers below 128 has a row of 4 bytes, an index of 6 and so an
    // offset of 10.
    const uint32_t offset = static_cast<uint32_t>(4 + index.size());
    std::vector<uint8_t> out = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
    out.insert(out.end(), index.begin(), index.end());
    Append7Bit(out, static_cast<uint32_t>(weapons.size()));
    for (const auto& w : weapons) {
        Append7Bit(out, static_cast<uint32_t>(w.name.size()));
        out.insert(out.end(), w.name.begin(), w.name.end());
    }
    return out;
}

inline std::string WeaponTableText(const std::vector<WeaponData>& weapons) {
    // Each weapon is one line, so a name must not contain a line break.
    std::string text = "#id\tattack\tspeed\tname\n";
    for (const auto& w : weapons)
        text += std::to_string(w.id) + "\t" + std::to_string(w.attack) + "\t" + std::to_string(w.speed) +
                "\t" + w.name + "\n";
    return text;
}
