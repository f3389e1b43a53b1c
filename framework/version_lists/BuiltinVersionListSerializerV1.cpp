// Format version 1 bodies: counts, indexes and lengths 7-bit encoded, one
// asset table with dependencies by index, every string scrambled with the
// file key, and the usual extension stored as no text.

#include <algorithm>

#include "framework/version_lists/BodyReading.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/VersionListBody.h"

namespace Korvane::Resource {
namespace {

using Body = VersionListBody;
using Engine::IO::BinaryReader;
using Engine::IO::BinaryWriter;

// Smallest sizes of the entries, for the count checks.
constexpr int64_t MinAssetBytes = 1 + 1;
// A name's length byte and an index count byte: the least a group can take, with an empty name and
// no indexes.
constexpr int64_t MinGroupBytes = 1 + 1;
// Three text length bytes, the load type, a one-byte length and the four-byte hash make 9 bytes.
// With 20 bytes left in the body, at most 2 such records can follow.
constexpr int64_t MinLocalResourceBytes = 1 + 1 + 1 + 1 + 1 + 4;
// The local fields plus an index count give 10 bytes, and the zip length and zip hash raise that
// to 15 where IsUpdatable holds. These sums must not exceed what the writer can produce, or valid
// short files would fail the count check.
template <class List>
constexpr int64_t MinResourceBytes = 1 + 1 + 1 + 1 + 1 + 4 + (Body::IsUpdatable<List> ? 1 + 4 : 0) + 1;

// Records are written straight into the stream's buffer: the room for a
// record's fields and the start of its index array is taken at once, the
// rest of a long array in bounded runs.
constexpr size_t MaxTextBytes = Body::MaxTextBytes;
constexpr size_t MaxNumberBytes = BinaryExtension::Max7BitEncodedInt32Bytes;
// Limits how many indexes one WriteInPlace call makes room for, so the room needed does not grow
// with the array.
constexpr size_t IndexRun = 256;
// An upper bound for WriteResourceFields plus the zip fields: three texts, the load type byte, the
// length and the hash. A field added to the record must be added here too, or the lambda could
// write past the room it asked for.
template <class List>
constexpr size_t MaxResourceFieldBytes = 3 * MaxTextBytes + 1 + MaxNumberBytes + 4 +
                                         (Body::IsUpdatable<List> ? MaxNumberBytes + 4 : 0);

// Returns the position after the last byte written, so that calls can be chained within one
// reserved block.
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
    // Empty for a record without indexes; the count is still written below, as 0.
    const std::span<const int32_t> first = items.first(std::min(items.size(), IndexRun));
    writer.WriteInPlace(fieldBytes + MaxNumberBytes * (1 + first.size()), [&](uint8_t* out) {
        out = writeFields(out);
        // This is the count of the whole array, not of the first run. The split into runs leaves
        // no trace in the file, so the reader sees one count followed by its items.
        out = WriteNumber(out, Body::Count(items.size()));
        return WriteNumbers(out, first);
    });
    // With 600 indexes the first block holds 256, and this loop writes 256 from position 256 and
    // 88 from position 512. Arrays of up to 256 indexes skip it.
    for (size_t done = first.size(); done < items.size(); done += IndexRun) {
        const std::span<const int32_t> run = items.subspan(done, std::min(items.size() - done, IndexRun));
        writer.WriteInPlace(MaxNumberBytes * run.size(),
                            [&](uint8_t* out) { return WriteNumbers(out, run); });
    }
}

uint8_t* WriteExtension(uint8_t* out, TextView extension, const Body::Key& key) {
    // A single 0 byte stands for the usual extension, and ReadExtension turns it back. A resource
    // whose extension is missing therefore reads back with DefaultExtension.
    if (extension && *extension == BuiltinVersionListSerializer::DefaultExtension) {
        *out = 0;
        return out + 1;
    }
    return Body::WriteText(out, extension, key);
}

// The fields every resource kind stores in the same way.
template <class Resource>
uint8_t* WriteResourceFields(uint8_t* out, const Resource& resource, const Body::Key& key) {
    // ReadResourceFields reads these fields in the same order; nothing in the file marks them, so
    // both functions must change together.
    out = Body::WriteText(out, resource.Name(), key);
    out = Body::WriteText(out, resource.Variant(), key);
    out = WriteExtension(out, resource.Extension(), key);
    *out++ = resource.LoadType();
    out = WriteNumber(out, resource.Length());
    // The hash has a fixed four bytes because its values may use all 32 bits, for which the 7-bit
    // form would need five.
    return Body::WriteInt32(out, resource.HashCode());
}

// Writes the file key, the game version, the internal version, then assets, resources and groups,
// each section led by its count. An invalid list returns false before any of the body is written,
// but KorvaneSerializer::Serialize has already put out the header and version byte by then.
template <class List>
bool WriteAssetList(BinaryWriter& writer, const List& versionList) {
    if (!versionList.IsValid()) return false;
    // A local object, so its destructor runs on an exception from the writing below as well as on
    // a normal return.
    Body::ClearKeyOnExit clearKey;
    Body::WriteFileKey(writer);
    const Body::Key& key = Body::CachedHashBytes();
    const auto assets = Body::Items(versionList.GetAssets());
    const auto resources = Body::Items(versionList.GetResources());
    const auto groups = Body::Items(versionList.GetResourceGroups());

    // The asset count shares this block with the two version fields, hence room for one text and
    // two numbers.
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
        // Takes the number of records finished so far, hence i + 1.
        assetBytes.After(i + 1);
    }
    BinaryExtension::Write7BitEncodedInt32(writer, Body::Count(resources.size()));
    Body::SizeForecast resourceBytes(writer, resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        const auto& resource = resources[i];
        WriteRecord(writer, MaxResourceFieldBytes<List>, resource.GetAssetIndexes(), [&](uint8_t* out) {
            out = WriteResourceFields(out, resource, key);
            // The zip fields sit between the common fields and the index count, where
            // ReadAssetList expects them. As this is if constexpr, a Resource of another list kind
            // need not have these methods.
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

using namespace BodyReading;

// A missing name fails where it is read.
void CheckName(const TextView& name, bool mayBeEmpty) {
    // The test for a missing name comes first because the second test dereferences it.
    if (!name || (!mayBeEmpty && name->empty())) VersionListDetail::ThrowNameInvalid();
}

// The usual extension is stored as no text.
TextView ReadExtension(BodyCursor& in, Chunks<char>& texts, uint64_t keyWord) {
    const TextView extension = in.Text(texts, keyWord);
    // Only a missing text is replaced; one that is present but empty stays empty.
    return extension ? extension : TextView(BuiltinVersionListSerializer::DefaultExtension);
}

// The fields every resource kind starts with.
struct ResourceFields {
    // The texts are views that own no characters, so the storage they were read into must outlive
    // them.
    TextView name;
    TextView variant;
    TextView extension;
    uint8_t loadType;
    int32_t length;
    int32_t hashCode;
};

ResourceFields ReadResourceFields(BodyCursor& in, Chunks<char>& texts, uint64_t keyWord) {
    ResourceFields fields;
    fields.name = in.Text(texts, keyWord);
    fields.variant = in.Text(texts, keyWord);
    fields.extension = ReadExtension(in, texts, keyWord);
    fields.loadType = in.Byte();
    fields.length = in.Number();
    fields.hashCode = in.Int32();
    // Checking last means that a failure while reading the fields is reported before a bad name.
    CheckName(fields.name, false);  // after the fields every resource kind has
    return fields;
}

// Mirrors WriteAssetList. The key and game version come through the reader; the rest is taken as
// one block of bytes and walked with a cursor, so BodyBytes must be created after those two reads.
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
    BodyCursor in(body.Bytes());
    const uint64_t keyWord = BodyCursor::KeyWord(key);
    const int32_t internalResourceVersion = in.Number();
    // Held by a shared pointer because the records of all three sections and the returned list
    // draw on the same storage.
    const auto storage = std::make_shared<ListStorage<Asset, Resource, ResourceGroup>>(in.Remaining());
    Chunks<char>& texts = storage->texts;
    Chunks<int32_t>& indexes = storage->indexes;

    // The minimum size lets the count be checked against the bytes left: 10 bytes can hold at most
    // 5 assets of 2 bytes.
    ReadRecords<Asset>(*storage, in, in.Count(MinAssetBytes), [&](Owner owner) {
        const TextView name = in.Text(texts, keyWord);
        CheckName(name, false);
        // Only one cursor read may stand among these arguments, since C++ does not fix the order
        // in which arguments are evaluated. The name is read in its own statement for that reason.
        return Access::Make<Asset>(std::move(owner), name, in.Indexes(indexes));
    });
    ReadRecords<Resource>(*storage, in, in.Count(MinResourceBytes<List>), [&](Owner owner) {
        const ResourceFields f = ReadResourceFields(in, texts, keyWord);
        // Both stay 0 for lists without zip fields, as Make is given them in either case.
        int32_t zipLength = 0;
        int32_t zipHashCode = 0;
        if constexpr (Body::IsUpdatable<List>) {
            zipLength = in.Number();
            zipHashCode = in.Int32();
        }
        return Access::Make<Resource>(std::move(owner), f.name, f.variant, f.extension, f.loadType, f.length,
                                      f.hashCode, zipLength, zipHashCode, in.Indexes(indexes));
    });
    ReadRecords<ResourceGroup>(*storage, in, in.Count(MinGroupBytes), [&](Owner owner) {
        const TextView name = in.Text(texts, keyWord);
        // Groups may have an empty name, unlike assets and resources, but not a missing one.
        CheckName(name, true);
        return Access::Make<ResourceGroup>(std::move(owner), name, in.Indexes(indexes));
    });
    // Must follow the last section, when Used covers the whole body.
    body.Done(in.Used());
    return List(std::move(applicableGameVersion), internalResourceVersion, ShareRecords<Asset>(storage),
                ShareRecords<Resource>(storage), ShareRecords<ResourceGroup>(storage));
}

}  // namespace

bool BuiltinVersionListSerializer::SerializePackageVersionListCallback_V1(
    BinaryWriter& writer, const PackageVersionList& versionList) {
    return WriteAssetList(writer, versionList);
}

// The list type is named explicitly because it cannot be deduced from the reader.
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

// A local list stores just the key, a count and the common resource fields. Its records have no
// index array, so they are written directly instead of through WriteRecord.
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
    // No game version precedes the block here, so the cursor starts at the resource count.
    BodyBytes body(reader);
    BodyCursor in(body.Bytes());
    const uint64_t keyWord = BodyCursor::KeyWord(key);
    const auto storage = std::make_shared<ListStorage<Resource>>(in.Remaining());
    Chunks<char>& texts = storage->texts;
    ReadRecords<Resource>(*storage, in, in.Count(MinLocalResourceBytes), [&](VersionListDetail::Owner owner) {
        const ResourceFields f = ReadResourceFields(in, texts, keyWord);
        return VersionListDetail::RecordAccess::Make<Resource>(std::move(owner), f.name, f.variant,
                                                               f.extension, f.loadType, f.length, f.hashCode);
    });
    body.Done(in.Used());
    return LocalVersionList(ShareRecords<Resource>(storage));
}

}  // namespace Korvane::Resource
