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

void WriteNumber(BinaryWriter& writer, int32_t value) {
    BinaryExtension::Write7BitEncodedInt32(writer, value);
}
int32_t ReadNumber(BinaryReader& reader) {
    return BinaryExtension::Read7BitEncodedInt32(reader);
}

// Negative counts read as no entries.
int32_t ReadCount(BinaryReader& reader, int64_t minBytes) {
    return Body::CheckCount(reader, std::max(ReadNumber(reader), 0), minBytes);
}

void WriteIndexes(BinaryWriter& writer, IndexView items) {
    WriteNumber(writer, Body::Count(items.size()));
    for (const int32_t index : items) WriteNumber(writer, index);
}

void WriteExtension(BinaryWriter& writer, TextView extension, const Body::Key& key) {
    if (extension && *extension == BuiltinVersionListSerializer::DefaultExtension) {
        writer.Write(uint8_t{0});
    } else {
        Body::WriteText(writer, extension, key);
    }
}

// The fields every resource kind stores in the same way.
template <class Resource>
void WriteResourceFields(BinaryWriter& writer, const Resource& resource, const Body::Key& key) {
    Body::WriteText(writer, resource.Name(), key);
    Body::WriteText(writer, resource.Variant(), key);
    WriteExtension(writer, resource.Extension(), key);
    writer.Write(resource.LoadType());
    WriteNumber(writer, resource.Length());
    writer.Write(resource.HashCode());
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

    Body::WriteText(writer, versionList.ApplicableGameVersion(), key);
    WriteNumber(writer, versionList.InternalResourceVersion());
    WriteNumber(writer, Body::Count(assets.size()));
    for (const auto& asset : assets) {
        Body::WriteText(writer, asset.Name(), key);
        WriteIndexes(writer, asset.GetDependencyAssetIndexes());
    }
    WriteNumber(writer, Body::Count(resources.size()));
    for (const auto& resource : resources) {
        WriteResourceFields(writer, resource, key);
        if constexpr (Body::IsUpdatable<List>) {
            WriteNumber(writer, resource.ZipLength());
            writer.Write(resource.ZipHashCode());
        }
        WriteIndexes(writer, resource.GetAssetIndexes());
    }
    WriteNumber(writer, Body::Count(groups.size()));
    for (const auto& group : groups) {
        Body::WriteText(writer, group.Name(), key);
        WriteIndexes(writer, group.GetResourceIndexes());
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
    std::vector<std::pair<TextAt, IndexesAt>> assetsAt;
    Body::Reserve(assetsAt, assetCount, reader);
    for (int32_t i = 0; i < assetCount; ++i) {
        auto& [name, dependencies] = assetsAt.emplace_back();
        name = in.Text();
        CheckName(name, false);
        dependencies = in.Indexes();
    }

    const int32_t resourceCount = ReadCount(reader, MinResourceBytes<List>);
    std::vector<ResourceAt> resourcesAt;
    Body::Reserve(resourcesAt, resourceCount, reader);
    for (int32_t i = 0; i < resourceCount; ++i) {
        ResourceAt& at = resourcesAt.emplace_back(ReadResourceFields(in, reader));
        CheckName(at.name, false);
        if constexpr (Body::IsUpdatable<List>) {
            at.zipLength = ReadNumber(reader);
            at.zipHashCode = reader.ReadInt32();
        }
        at.assetIndexes = in.Indexes();
    }

    const int32_t groupCount = ReadCount(reader, MinGroupBytes);
    std::vector<std::pair<TextAt, IndexesAt>> groupsAt;
    Body::Reserve(groupsAt, groupCount, reader);
    for (int32_t i = 0; i < groupCount; ++i) {
        auto& [name, resourceIndexes] = groupsAt.emplace_back();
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
    WriteNumber(writer, Body::Count(resources.size()));
    for (const auto& resource : resources) WriteResourceFields(writer, resource, key);
    return true;
}

LocalVersionList BuiltinVersionListSerializer::DeserializeLocalVersionListCallback_V1(BinaryReader& reader) {
    const Body::Key key = Body::ReadFileKey(reader);
    StorageReader in(reader, key);
    const int32_t count = ReadCount(reader, MinLocalResourceBytes);
    std::vector<ResourceAt> resourcesAt;
    Body::Reserve(resourcesAt, count, reader);
    for (int32_t i = 0; i < count; ++i) {
        const ResourceAt& at = resourcesAt.emplace_back(ReadResourceFields(in, reader));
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
