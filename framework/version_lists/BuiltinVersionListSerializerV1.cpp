// Format version 1 bodies: counts, indexes and lengths 7-bit encoded, one
// asset table with dependencies by index, every string scrambled with the
// file key, and the usual extension stored as no text.

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <tuple>

#include "base/ByteCursor.h"
#include "base/Utf8.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/VersionListBody.h"

namespace Korvane::Resource {
namespace {

using Body = VersionListBody;
using Engine::IO::BinaryReader;
using Engine::IO::BinaryWriter;

// Smallest sizes of the entries, for the count checks.
constexpr int64_t MinAssetBytes = 1 + 1;
constexpr int64_t MinGroupBytes = 1 + 1;
constexpr int64_t MinLocalResourceBytes = 1 + 1 + 1 + 1 + 1 + 4;
template <class List>
constexpr int64_t MinResourceBytes = 1 + 1 + 1 + 1 + 1 + 4 + (Body::IsUpdatable<List> ? 1 + 4 : 0) + 1;

// Records are written straight into the stream's buffer: the room for a
// record's fields and the start of its index array is taken at once, the
// rest of a long array in bounded runs.
constexpr size_t MaxTextBytes = Body::MaxTextBytes;
constexpr size_t MaxNumberBytes = BinaryExtension::Max7BitEncodedInt32Bytes;
constexpr size_t IndexRun = 256;
template <class List>
constexpr size_t MaxResourceFieldBytes = 3 * MaxTextBytes + 1 + MaxNumberBytes + 4 +
                                         (Body::IsUpdatable<List> ? MaxNumberBytes + 4 : 0);

uint8_t* WriteNumber(uint8_t* out, int32_t value) {
    return BinaryExtension::Write7BitEncodedInt32(out, value);
}
uint8_t* WriteNumbers(uint8_t* out, std::span<const int32_t> values) {
    for (const int32_t value : values) out = WriteNumber(out, value);
    return out;
}

// Fields of at most `fieldBytes` bytes written by `writeFields`, then the
// count and items of an index array.
template <class WriteFields>
void WriteRecord(BinaryWriter& writer, size_t fieldBytes, IndexView items, WriteFields writeFields) {
    const std::span<const int32_t> first = items.first(std::min(items.size(), IndexRun));
    writer.WriteInPlace(fieldBytes + MaxNumberBytes * (1 + first.size()), [&](uint8_t* out) {
        out = writeFields(out);
        out = WriteNumber(out, Body::Count(items.size()));
        return WriteNumbers(out, first);
    });
    for (size_t done = first.size(); done < items.size(); done += IndexRun) {
        const std::span<const int32_t> run = items.subspan(done, std::min(items.size() - done, IndexRun));
        writer.WriteInPlace(MaxNumberBytes * run.size(),
                            [&](uint8_t* out) { return WriteNumbers(out, run); });
    }
}

uint8_t* WriteExtension(uint8_t* out, TextView extension, const Body::Key& key) {
    if (extension && *extension == BuiltinVersionListSerializer::DefaultExtension) {
        *out = 0;
        return out + 1;
    }
    return Body::WriteText(out, extension, key);
}

// The fields every resource kind stores in the same way.
template <class Resource>
uint8_t* WriteResourceFields(uint8_t* out, const Resource& resource, const Body::Key& key) {
    out = Body::WriteText(out, resource.Name(), key);
    out = Body::WriteText(out, resource.Variant(), key);
    out = WriteExtension(out, resource.Extension(), key);
    *out++ = resource.LoadType();
    out = WriteNumber(out, resource.Length());
    return Body::WriteInt32(out, resource.HashCode());
}

template <class List>
bool WriteAssetList(BinaryWriter& writer, const List& versionList) {
    if (!versionList.IsValid()) return false;
    Body::ClearKeyOnExit clearKey;
    Body::WriteFileKey(writer);
    const Body::Key& key = Body::CachedHashBytes();
    const auto assets = Body::Items(versionList.GetAssets());
    const auto resources = Body::Items(versionList.GetResources());
    const auto groups = Body::Items(versionList.GetResourceGroups());

    writer.WriteInPlace(MaxTextBytes + 2 * MaxNumberBytes, [&](uint8_t* out) {
        out = Body::WriteText(out, versionList.ApplicableGameVersion(), key);
        out = WriteNumber(out, versionList.InternalResourceVersion());
        return WriteNumber(out, Body::Count(assets.size()));
    });
    Body::SizeForecast assetBytes(writer, assets.size());
    for (size_t i = 0; i < assets.size(); ++i) {
        const auto& asset = assets[i];
        WriteRecord(writer, MaxTextBytes, asset.GetDependencyAssetIndexes(),
                    [&](uint8_t* out) { return Body::WriteText(out, asset.Name(), key); });
        assetBytes.After(i + 1);
    }
    BinaryExtension::Write7BitEncodedInt32(writer, Body::Count(resources.size()));
    Body::SizeForecast resourceBytes(writer, resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        const auto& resource = resources[i];
        WriteRecord(writer, MaxResourceFieldBytes<List>, resource.GetAssetIndexes(), [&](uint8_t* out) {
            out = WriteResourceFields(out, resource, key);
            if constexpr (Body::IsUpdatable<List>) {
                out = WriteNumber(out, resource.ZipLength());
                out = Body::WriteInt32(out, resource.ZipHashCode());
            }
            return out;
        });
        resourceBytes.After(i + 1);
    }
    BinaryExtension::Write7BitEncodedInt32(writer, Body::Count(groups.size()));
    for (const auto& group : groups) {
        WriteRecord(writer, MaxTextBytes, group.GetResourceIndexes(),
                    [&](uint8_t* out) { return Body::WriteText(out, group.Name(), key); });
    }
    return true;
}

// ---- Reading ---------------------------------------------------------------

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
    explicit BodyBytes(BinaryReader& reader) : m_Stream(reader.BaseStream()) {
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

// Words are read and stored in memory order.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t HighBits = 0x8080808080808080ull;

// Reads a body from bytes in memory with one bounds check per value, or one
// per text or index array. It fails as the stream readers fail: data ending
// early is EndOfStreamException, an overlong number "7 bit encoded int is
// invalid.".
class BodyCursor {
public:
    BodyCursor(std::span<const uint8_t> bytes, const Body::Key& key) noexcept
        : m_Begin(bytes.data()), m_Next(bytes.data()), m_End(bytes.data() + bytes.size()) {
        uint8_t doubled[8];
        std::memcpy(doubled, key.data(), 4);
        std::memcpy(doubled + 4, key.data(), 4);
        std::memcpy(&m_KeyWord, doubled, 8);
    }

    size_t Used() const noexcept { return static_cast<size_t>(m_Next - m_Begin); }
    size_t Remaining() const noexcept { return static_cast<size_t>(m_End - m_Next); }

    uint8_t Byte() {
        if (m_Next == m_End) throw Engine::IO::EndOfStreamException();
        return *m_Next++;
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

    // A length byte and that many bytes XORed with the file key, decoded
    // straight into `texts`; the length byte 0 is no text. Text that is not
    // valid UTF-8 is repaired with replacement characters.
    TextView Text(Chunks<char>& texts) {
        const size_t length = Byte();
        if (length == 0) return std::nullopt;
        if (Remaining() < length) throw Engine::IO::EndOfStreamException();
        const uint8_t* in = m_Next;
        m_Next += length;
        char* out = texts.Room(length);
        uint64_t seen = 0;
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            word ^= m_KeyWord;
            seen |= word;
            std::memcpy(out + i, &word, 8);
        }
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
            word = (word ^ m_KeyWord) & (~uint64_t{0} >> (64 - 8 * rest));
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
    uint64_t m_KeyWord = 0;
};

// A missing name fails where it is read.
void CheckName(const TextView& name, bool mayBeEmpty) {
    if (!name || (!mayBeEmpty && name->empty())) VersionListDetail::ThrowNameInvalid();
}

// The usual extension is stored as no text.
TextView ReadExtension(BodyCursor& in, Chunks<char>& texts) {
    const TextView extension = in.Text(texts);
    return extension ? extension : TextView(BuiltinVersionListSerializer::DefaultExtension);
}

// Builds the records of `Record` in its storage array, reserving no more
// than the rest of the body could hold.
template <class Record, class Storage, class Read>
void ReadRecords(Storage& storage, BodyCursor& in, int32_t count, Read read) {
    std::vector<Record>& records = std::get<std::vector<Record>>(storage.records);
    records.reserve(std::min(static_cast<size_t>(count), in.Remaining() / sizeof(Record)));
    for (int32_t i = 0; i < count; ++i) {
        records.push_back(read(VersionListDetail::Owner::Borrowing(storage)));
    }
}

template <class List>
List ReadAssetList(BinaryReader& reader) {
    using Asset = typename List::Asset;
    using Resource = typename List::Resource;
    using ResourceGroup = typename List::ResourceGroup;
    using Access = VersionListDetail::RecordAccess;
    using Owner = VersionListDetail::Owner;

    const Body::Key key = Body::ReadFileKey(reader);
    OptionalText applicableGameVersion = Body::ReadText(reader, key);
    BodyBytes body(reader);
    BodyCursor in(body.Bytes(), key);
    const int32_t internalResourceVersion = in.Number();
    const auto storage = std::make_shared<ListStorage<Asset, Resource, ResourceGroup>>(in.Remaining());
    Chunks<char>& texts = storage->texts;
    Chunks<int32_t>& indexes = storage->indexes;

    ReadRecords<Asset>(*storage, in, in.Count(MinAssetBytes), [&](Owner owner) {
        const TextView name = in.Text(texts);
        CheckName(name, false);
        return Access::Make<Asset>(std::move(owner), name, in.Indexes(indexes));
    });
    ReadRecords<Resource>(*storage, in, in.Count(MinResourceBytes<List>), [&](Owner owner) {
        const TextView name = in.Text(texts);
        const TextView variant = in.Text(texts);
        const TextView extension = ReadExtension(in, texts);
        const uint8_t loadType = in.Byte();
        const int32_t length = in.Number();
        const int32_t hashCode = in.Int32();
        CheckName(name, false);  // after the fields every resource kind has
        int32_t zipLength = 0;
        int32_t zipHashCode = 0;
        if constexpr (Body::IsUpdatable<List>) {
            zipLength = in.Number();
            zipHashCode = in.Int32();
        }
        return Access::Make<Resource>(std::move(owner), name, variant, extension, loadType, length, hashCode,
                                      zipLength, zipHashCode, in.Indexes(indexes));
    });
    ReadRecords<ResourceGroup>(*storage, in, in.Count(MinGroupBytes), [&](Owner owner) {
        const TextView name = in.Text(texts);
        CheckName(name, true);
        return Access::Make<ResourceGroup>(std::move(owner), name, in.Indexes(indexes));
    });
    body.Done(in.Used());
    return List(std::move(applicableGameVersion), internalResourceVersion, ShareRecords<Asset>(storage),
                ShareRecords<Resource>(storage), ShareRecords<ResourceGroup>(storage));
}

}  // namespace

bool BuiltinVersionListSerializer::SerializePackageVersionListCallback_V1(
    BinaryWriter& writer, const PackageVersionList& versionList) {
    return WriteAssetList(writer, versionList);
}

PackageVersionList BuiltinVersionListSerializer::DeserializePackageVersionListCallback_V1(
    BinaryReader& reader) {
    return ReadAssetList<PackageVersionList>(reader);
}

bool BuiltinVersionListSerializer::SerializeUpdatableVersionListCallback_V1(
    BinaryWriter& writer, const UpdatableVersionList& versionList) {
    return WriteAssetList(writer, versionList);
}

UpdatableVersionList BuiltinVersionListSerializer::DeserializeUpdatableVersionListCallback_V1(
    BinaryReader& reader) {
    return ReadAssetList<UpdatableVersionList>(reader);
}

bool BuiltinVersionListSerializer::SerializeLocalVersionListCallback_V1(BinaryWriter& writer,
                                                                        const LocalVersionList& versionList) {
    if (!versionList.IsValid()) return false;
    Body::ClearKeyOnExit clearKey;
    Body::WriteFileKey(writer);
    const Body::Key& key = Body::CachedHashBytes();
    const auto resources = Body::Items(versionList.GetResources());
    BinaryExtension::Write7BitEncodedInt32(writer, Body::Count(resources.size()));
    for (const auto& resource : resources) {
        writer.WriteInPlace(MaxResourceFieldBytes<LocalVersionList>,
                            [&](uint8_t* out) { return WriteResourceFields(out, resource, key); });
    }
    return true;
}

LocalVersionList BuiltinVersionListSerializer::DeserializeLocalVersionListCallback_V1(BinaryReader& reader) {
    using Resource = LocalVersionList::Resource;
    const Body::Key key = Body::ReadFileKey(reader);
    BodyBytes body(reader);
    BodyCursor in(body.Bytes(), key);
    const auto storage = std::make_shared<ListStorage<Resource>>(in.Remaining());
    Chunks<char>& texts = storage->texts;
    ReadRecords<Resource>(*storage, in, in.Count(MinLocalResourceBytes), [&](VersionListDetail::Owner owner) {
        const TextView name = in.Text(texts);
        const TextView variant = in.Text(texts);
        const TextView extension = ReadExtension(in, texts);
        const uint8_t loadType = in.Byte();
        const int32_t length = in.Number();
        const int32_t hashCode = in.Int32();
        CheckName(name, false);  // after the fields every resource kind has
        return VersionListDetail::RecordAccess::Make<Resource>(std::move(owner), name, variant, extension,
                                                               loadType, length, hashCode);
    });
    body.Done(in.Used());
    return LocalVersionList(ShareRecords<Resource>(storage));
}

}  // namespace Korvane::Resource
