// Format version 1 bodies: counts, indexes and lengths 7-bit encoded, one
// asset table with dependencies by index, every string scrambled with the
// file key, and the usual extension stored as no text.

#include <algorithm>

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

int32_t ReadNumber(BinaryReader& reader) {
    return BinaryExtension::Read7BitEncodedInt32(reader);
}

// Negative counts read as no entries.
int32_t ReadCount(BinaryReader& reader, int64_t minBytes) {
    return Body::CheckCount(reader, std::max(ReadNumber(reader), 0), minBytes);
}

// Records are written straight into the stream's buffer: the room for a
// record's fields and the start of its index array is taken at once, the
// rest of a long array in bounded runs.
constexpr size_t MaxTextBytes = BinaryExtension::MaxEncryptedStringBytes;
constexpr size_t MaxNumberBytes = BinaryExtension::Max7BitEncodedInt32Bytes;
constexpr size_t IndexRun = 256;
template <class List>
constexpr size_t MaxResourceFieldBytes = 3 * MaxTextBytes + 1 + MaxNumberBytes + 4 +
                                         (Body::IsUpdatable<List> ? MaxNumberBytes + 4 : 0);

uint8_t* WriteNumber(uint8_t* out, int32_t value) {
    return BinaryExtension::Write7BitEncodedInt32(out, value);
}
uint8_t* WriteText(uint8_t* out, TextView text, const Body::Key& key) {
    return BinaryExtension::WriteEncryptedString(out, text, ConstBytes(std::span<const uint8_t>(key)));
}
uint8_t* WriteInt32(uint8_t* out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
    return out;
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
    return WriteText(out, extension, key);
}

// The fields every resource kind stores in the same way.
template <class Resource>
uint8_t* WriteResourceFields(uint8_t* out, const Resource& resource, const Body::Key& key) {
    out = WriteText(out, resource.Name(), key);
    out = WriteText(out, resource.Variant(), key);
    out = WriteExtension(out, resource.Extension(), key);
    *out++ = resource.LoadType();
    out = WriteNumber(out, resource.Length());
    return WriteInt32(out, resource.HashCode());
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
        out = WriteText(out, versionList.ApplicableGameVersion(), key);
        out = WriteNumber(out, versionList.InternalResourceVersion());
        return WriteNumber(out, Body::Count(assets.size()));
    });
    for (const auto& asset : assets) {
        WriteRecord(writer, MaxTextBytes, asset.GetDependencyAssetIndexes(),
                    [&](uint8_t* out) { return WriteText(out, asset.Name(), key); });
    }
    BinaryExtension::Write7BitEncodedInt32(writer, Body::Count(resources.size()));
    for (const auto& resource : resources) {
        WriteRecord(writer, MaxResourceFieldBytes<List>, resource.GetAssetIndexes(), [&](uint8_t* out) {
            out = WriteResourceFields(out, resource, key);
            if constexpr (Body::IsUpdatable<List>) {
                out = WriteNumber(out, resource.ZipLength());
                out = WriteInt32(out, resource.ZipHashCode());
            }
            return out;
        });
    }
    BinaryExtension::Write7BitEncodedInt32(writer, Body::Count(groups.size()));
    for (const auto& group : groups) {
        WriteRecord(writer, MaxTextBytes, group.GetResourceIndexes(),
                    [&](uint8_t* out) { return WriteText(out, group.Name(), key); });
    }
    return true;
}

// The texts and index arrays of one list read from a file, in two buffers
// that every record of the list shares: reading builds no string or array
// per record.
struct ListStorage {
    std::string texts;
    std::vector<int32_t> indexes;
};

// Where a record's text or index array lies in the storage while it is read:
// the buffers still grow, so views are taken once they are complete.
struct TextAt {
    size_t offset = 0;
    size_t length = 0;
    bool present = false;
};
struct IndexesAt {
    size_t offset = 0;
    size_t count = 0;
};

class StorageReader {
public:
    StorageReader(BinaryReader& reader, const Body::Key& key)
        : m_Reader(reader), m_Key(key), m_Storage(std::make_shared<ListStorage>()) {}

    TextAt Text() {
        std::string& texts = m_Storage->texts;
        TextAt at{texts.size(), 0, false};
        at.present = BinaryExtension::ReadEncryptedString(m_Reader,
                                                          ConstBytes(std::span<const uint8_t>(m_Key)), texts);
        at.length = texts.size() - at.offset;
        return at;
    }
    // The usual extension is stored as no text.
    TextAt Extension() {
        TextAt at = Text();
        if (!at.present) at.length = ExtensionMissing;
        return at;
    }
    // Negative counts read as no indexes.
    IndexesAt Indexes() {
        const int32_t count = Body::CheckCount(m_Reader, std::max(ReadNumber(m_Reader), 0));
        std::vector<int32_t>& indexes = m_Storage->indexes;
        IndexesAt at{indexes.size(), static_cast<size_t>(count)};
        indexes.resize(at.offset + at.count);
        for (size_t i = at.offset; i < indexes.size(); ++i) indexes[i] = ReadNumber(m_Reader);
        return at;
    }

    TextView View(const TextAt& at) const noexcept {
        if (at.length == ExtensionMissing) return BuiltinVersionListSerializer::DefaultExtension;
        if (!at.present) return std::nullopt;
        return std::string_view(m_Storage->texts).substr(at.offset, at.length);
    }
    IndexView View(const IndexesAt& at) const noexcept {
        if (at.count == 0) return IndexView(VersionListDetail::NoIndexes(), 0);
        return IndexView(m_Storage->indexes.data() + at.offset, at.count);
    }

    // The owner every record of the list keeps.
    VersionListDetail::Owner Owner() const { return m_Storage; }

private:
    static constexpr size_t ExtensionMissing = static_cast<size_t>(-1);

    BinaryReader& m_Reader;
    const Body::Key& m_Key;
    std::shared_ptr<ListStorage> m_Storage;
};

struct ResourceAt {
    TextAt name;
    TextAt variant;
    TextAt extension;
    uint8_t loadType = 0;
    int32_t length = 0;
    int32_t hashCode = 0;
    int32_t zipLength = 0;
    int32_t zipHashCode = 0;
    IndexesAt assetIndexes;
};

ResourceAt ReadResourceFields(StorageReader& in, BinaryReader& reader) {
    ResourceAt at;
    at.name = in.Text();
    at.variant = in.Text();
    at.extension = in.Extension();
    at.loadType = reader.ReadByte();
    at.length = ReadNumber(reader);
    at.hashCode = reader.ReadInt32();
    return at;
}

// A missing name fails where it is read, as it did when every record was
// built at once.
void CheckName(const TextAt& name, bool mayBeEmpty) {
    if (!name.present || (!mayBeEmpty && name.length == 0)) VersionListDetail::ThrowNameInvalid();
}

template <class List>
List ReadAssetList(BinaryReader& reader) {
    using Asset = typename List::Asset;
    using Resource = typename List::Resource;
    using ResourceGroup = typename List::ResourceGroup;
    using Access = VersionListDetail::RecordAccess;

    const Body::Key key = Body::ReadFileKey(reader);
    OptionalText applicableGameVersion = Body::ReadText(reader, key);
    const int32_t internalResourceVersion = ReadNumber(reader);
    StorageReader in(reader, key);

    const int32_t assetCount = ReadCount(reader, MinAssetBytes);
    std::vector<std::pair<TextAt, IndexesAt>> assetsAt(static_cast<size_t>(assetCount));
    for (auto& [name, dependencies] : assetsAt) {
        name = in.Text();
        CheckName(name, false);
        dependencies = in.Indexes();
    }

    const int32_t resourceCount = ReadCount(reader, MinResourceBytes<List>);
    std::vector<ResourceAt> resourcesAt(static_cast<size_t>(resourceCount));
    for (ResourceAt& at : resourcesAt) {
        at = ReadResourceFields(in, reader);
        CheckName(at.name, false);
        if constexpr (Body::IsUpdatable<List>) {
            at.zipLength = ReadNumber(reader);
            at.zipHashCode = reader.ReadInt32();
        }
        at.assetIndexes = in.Indexes();
    }

    const int32_t groupCount = ReadCount(reader, MinGroupBytes);
    std::vector<std::pair<TextAt, IndexesAt>> groupsAt(static_cast<size_t>(groupCount));
    for (auto& [name, resourceIndexes] : groupsAt) {
        name = in.Text();
        CheckName(name, true);
        resourceIndexes = in.Indexes();
    }

    const VersionListDetail::Owner owner = in.Owner();
    std::vector<Asset> assets;
    assets.reserve(assetsAt.size());
    for (const auto& [name, dependencies] : assetsAt) {
        assets.push_back(Access::Make<Asset>(owner, in.View(name), in.View(dependencies)));
    }
    std::vector<Resource> resources;
    resources.reserve(resourcesAt.size());
    for (const ResourceAt& at : resourcesAt) {
        resources.push_back(Access::Make<Resource>(owner, in.View(at.name), in.View(at.variant),
                                                   in.View(at.extension), at.loadType, at.length, at.hashCode,
                                                   at.zipLength, at.zipHashCode, in.View(at.assetIndexes)));
    }
    std::vector<ResourceGroup> groups;
    groups.reserve(groupsAt.size());
    for (const auto& [name, resourceIndexes] : groupsAt) {
        groups.push_back(Access::Make<ResourceGroup>(owner, in.View(name), in.View(resourceIndexes)));
    }
    return List(std::move(applicableGameVersion), internalResourceVersion, Body::Share(std::move(assets)),
                Body::Share(std::move(resources)), Body::Share(std::move(groups)));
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
    const Body::Key key = Body::ReadFileKey(reader);
    StorageReader in(reader, key);
    const int32_t count = ReadCount(reader, MinLocalResourceBytes);
    std::vector<ResourceAt> resourcesAt(static_cast<size_t>(count));
    for (ResourceAt& at : resourcesAt) {
        at = ReadResourceFields(in, reader);
        CheckName(at.name, false);
    }

    const VersionListDetail::Owner owner = in.Owner();
    std::vector<LocalVersionList::Resource> resources;
    resources.reserve(resourcesAt.size());
    for (const ResourceAt& at : resourcesAt) {
        resources.push_back(VersionListDetail::RecordAccess::Make<LocalVersionList::Resource>(
            owner, in.View(at.name), in.View(at.variant), in.View(at.extension), at.loadType, at.length,
            at.hashCode));
    }
    return LocalVersionList(Body::Share(std::move(resources)));
}

}  // namespace Korvane::Resource
