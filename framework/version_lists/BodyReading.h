#pragma once

// What the body readers of both format versions share: the body's bytes in
// memory, a cursor over them, and the storage that a list read from a file
// keeps its texts, index arrays and records in.

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "base/ByteCursor.h"
#include "base/ByteStream.h"
#include "base/Utf8.h"
#include "framework/core/KorvaneException.h"
#include "framework/version_lists/BinaryExtension.h"
#include "framework/version_lists/VersionListBody.h"
#include "framework/version_lists/VersionLists.h"

namespace Korvane::Resource::BodyReading {

// Room handed out in chunks that never move, so that views into what was
// read stay valid while more is read. The first chunk is made on first use.
template <class T>
class Chunks {
public:
    Chunks(size_t firstSize, size_t laterSize) noexcept
        : m_NextSize(std::max(firstSize, size_t{1})), m_LaterSize(laterSize) {}

    // At least `count` free items, not yet in use.
    T* Room(size_t count) {
        if (Free() < count) Add(std::max(count, m_NextSize));
        return m_Next;
    }
    size_t Free() const noexcept { return static_cast<size_t>(m_End - m_Next); }
    void Use(size_t count) noexcept { m_Next += count; }

private:
    void Add(size_t size) {
        m_Chunks.push_back(std::make_unique_for_overwrite<T[]>(size));
        m_Next = m_Chunks.back().get();
        m_End = m_Next + size;
        m_NextSize = m_LaterSize;
    }

    std::vector<std::unique_ptr<T[]>> m_Chunks;
    T* m_Next = nullptr;
    T* m_End = nullptr;
    size_t m_NextSize;
    size_t m_LaterSize;
};

// The texts and index arrays of one list read from a file, and its records,
// which view them and borrow the hold that the list's arrays have on this.
template <class... Records>
struct ListStorage final : VersionListDetail::Storage {
    // Decoded texts are no longer than their bytes in the file, so the
    // first chunk of texts holds them all unless damaged text is repaired.
    // Every index takes a byte or more.
    explicit ListStorage(size_t bodyBytes)
        : texts(bodyBytes, 4096), indexes(std::min(bodyBytes / 4, size_t{1} << 16), size_t{1} << 16) {}
    // For a reader that knows what its list keeps.
    ListStorage(size_t textBytes, size_t indexCount) : texts(textBytes, 4096), indexes(indexCount, 4096) {}

    Chunks<char> texts;
    Chunks<int32_t> indexes;
    std::tuple<std::vector<Records>...> records;
};

// One of a storage's record arrays as a list's array, keeping the storage.
template <class Record, class Storage>
SharedArray<Record> ShareRecords(const std::shared_ptr<Storage>& storage) {
    const std::vector<Record>& records = std::get<std::vector<Record>>(storage->records);
    if (records.empty()) return nullptr;
    return SharedArray<Record>(storage, &records);
}

// The rest of the stream as bytes in memory: the stream's read window when
// it holds all of it (a memory stream), else one copy read at once.
class BodyBytes {
public:
    explicit BodyBytes(Engine::IO::BinaryReader& reader) : m_Stream(reader.BaseStream()) {
        const auto remaining = static_cast<size_t>(reader.RemainingBytes());
        m_Start = m_Stream.Position();
        const std::span<const uint8_t> window = m_Stream.ReadWindow();
        if (window.size() >= remaining) {
            m_Bytes = window.first(remaining);
        } else {
            m_Copy.resize(remaining);
            m_Copy.resize(m_Stream.Read(m_Copy));
            m_Bytes = m_Copy;
        }
    }
    std::span<const uint8_t> Bytes() const noexcept { return m_Bytes; }
    // Leaves the stream right after the `used` bytes, as a reader of the
    // stream would have.
    void Done(size_t used) { m_Stream.Position(m_Start + static_cast<int64_t>(used)); }

private:
    Engine::IO::Stream& m_Stream;
    int64_t m_Start = 0;
    std::span<const uint8_t> m_Bytes;
    std::vector<uint8_t> m_Copy;
};

using BinaryExtensionWords::HighBits;

// Reads a body from bytes in memory with one bounds check per value, or one
// per text or index array. It fails as the stream readers fail: data ending
// early is EndOfStreamException, an overlong number "7 bit encoded int is
// invalid.".
class BodyCursor {
public:
    explicit BodyCursor(std::span<const uint8_t> bytes) noexcept
        : m_Begin(bytes.data()), m_Next(bytes.data()), m_End(bytes.data() + bytes.size()) {}

    // A 4-byte text key twice over, as one word.
    static uint64_t KeyWord(const VersionListBody::Key& key) noexcept {
        return BinaryExtensionWords::KeyWord(key.data());
    }

    size_t Used() const noexcept { return static_cast<size_t>(m_Next - m_Begin); }
    size_t Remaining() const noexcept { return static_cast<size_t>(m_End - m_Next); }

    uint8_t Byte() {
        if (m_Next == m_End) throw Engine::IO::EndOfStreamException();
        return *m_Next++;
    }
    uint16_t UInt16() {
        if (Remaining() < 2) throw Engine::IO::EndOfStreamException();
        const auto value = static_cast<uint16_t>(m_Next[0] | m_Next[1] << 8);
        m_Next += 2;
        return value;
    }
    int32_t Int32() {
        if (Remaining() < 4) throw Engine::IO::EndOfStreamException();
        uint32_t bits;
        std::memcpy(&bits, m_Next, 4);
        m_Next += 4;
        return static_cast<int32_t>(bits);
    }
    int32_t Number() { return static_cast<int32_t>(Remaining() >= 5 ? NumberInBounds() : NumberNearEnd()); }
    // A count of entries that each take at least `minBytes`; negative counts
    // read as none.
    int32_t Count(int64_t minBytes) {
        const int32_t count = std::max(Number(), 0);
        if (static_cast<int64_t>(count) * minBytes > static_cast<int64_t>(Remaining()))
            throw Engine::IO::EndOfStreamException();
        return count;
    }

    // A length byte and that many bytes XORed with the key, decoded
    // straight into `texts`; the length byte 0 is no text. Text that is not
    // valid UTF-8 is repaired with replacement characters.
    TextView Text(Chunks<char>& texts, uint64_t keyWord) {
        const size_t length = Byte();
        if (length == 0) return std::nullopt;
        if (Remaining() < length) throw Engine::IO::EndOfStreamException();
        const uint8_t* in = m_Next;
        m_Next += length;
        char* out = texts.Room(length);
        uint64_t seen =
            BinaryExtensionWords::XorWords(in, reinterpret_cast<uint8_t*>(out), length / 8, keyWord);
        const size_t i = length & ~size_t{7};
        if (i < length) {
            // The last 1 to 7 bytes as one word; the key's phase restarts
            // every 4 bytes, and i is a multiple of 8.
            const size_t rest = length - i;
            uint64_t word = 0;
            if (static_cast<size_t>(m_End - (in + i)) >= 8) {
                std::memcpy(&word, in + i, 8);
                word &= ~uint64_t{0} >> (64 - 8 * rest);
            } else {
                for (size_t k = 0; k < rest; ++k) word |= uint64_t{in[i + k]} << (8 * k);
            }
            word = (word ^ keyWord) & (~uint64_t{0} >> (64 - 8 * rest));
            seen |= word;
            if (texts.Free() >= i + 8) {
                std::memcpy(out + i, &word, 8);
            } else {
                for (size_t k = 0; k < rest; ++k) out[i + k] = static_cast<char>(word >> (8 * k));
            }
        }
        const std::string_view text(out, length);
        if ((seen & HighBits) != 0 && !Engine::Utf8::IsValid(text)) return Repaired(texts, text);
        texts.Use(length);
        return text;
    }

    // A count and that many numbers, stored in `indexes`; negative counts
    // read as no numbers.
    IndexView Indexes(Chunks<int32_t>& indexes) {
        const auto count = static_cast<size_t>(Count(1));
        if (count == 0) return IndexView(VersionListDetail::NoIndexes(), 0);
        int32_t* out = indexes.Room(count);
        if (Remaining() / 5 >= count) {
            for (size_t k = 0; k < count; ++k) out[k] = static_cast<int32_t>(NumberInBounds());
        } else {
            for (size_t k = 0; k < count; ++k) out[k] = Number();
        }
        indexes.Use(count);
        return IndexView(out, count);
    }

private:
    // Five bytes, the longest form, are left.
    uint32_t NumberInBounds() {
        const uint8_t* p = m_Next;
        uint32_t value = p[0];
        if (value < 0x80) {
            m_Next = p + 1;
            return value;
        }
        value &= 0x7F;
        for (int k = 1; k < 4; ++k) {
            value |= uint32_t{p[k] & 0x7Fu} << (7 * k);
            if (p[k] < 0x80) {
                m_Next = p + k + 1;
                return value;
            }
        }
        if (p[4] >= 0x80) ThrowInvalidNumber();
        m_Next = p + 5;
        return value | uint32_t{p[4]} << 28;  // bits past 32 drop, as the stream reader drops them
    }
    uint32_t NumberNearEnd() {
        Engine::IO::ByteCursor cursor(std::span<const uint8_t>(m_Next, Remaining()));
        uint32_t value = 0;
        const Engine::IO::ReadStatus status = cursor.Read7BitEncodedUInt32(value);
        if (status == Engine::IO::ReadStatus::EndOfData) throw Engine::IO::EndOfStreamException();
        if (status != Engine::IO::ReadStatus::Ok) ThrowInvalidNumber();
        m_Next += cursor.Position();
        return value;
    }
    [[noreturn]] static void ThrowInvalidNumber() {
        throw KorvaneException(Engine::IO::ReadStatusMessage(Engine::IO::ReadStatus::Invalid7BitInt));
    }

    static TextView Repaired(Chunks<char>& texts, std::string_view damaged) {
        const std::string repaired = Engine::Utf8::Sanitize(damaged);
        char* out = texts.Room(repaired.size());
        std::memcpy(out, repaired.data(), repaired.size());
        texts.Use(repaired.size());
        return std::string_view(out, repaired.size());
    }

    const uint8_t* m_Begin;
    const uint8_t* m_Next;
    const uint8_t* m_End;
};

// The records of `Record` built by `read` in their storage array, `count`
// of them, reserving no more than the rest of the body could hold.
template <class Record, class Storage, class Read>
void ReadRecords(Storage& storage, const BodyCursor& in, int32_t count, Read read) {
    std::vector<Record>& records = std::get<std::vector<Record>>(storage.records);
    records.reserve(std::min(static_cast<size_t>(count), in.Remaining() / sizeof(Record)));
    for (int32_t i = 0; i < count; ++i) records.push_back(read(VersionListDetail::Owner::Borrowing(storage)));
}

}  // namespace Korvane::Resource::BodyReading
