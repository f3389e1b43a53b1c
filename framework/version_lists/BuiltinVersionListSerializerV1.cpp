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

void WriteIndexes(BinaryWriter& writer, const IntArray& indexes) {
    const auto items = Body::Items(indexes);
    WriteNumber(writer, Body::Count(items.size()));
    for (const int32_t index : items) WriteNumber(writer, index);
}

IntArray ReadIndexes(BinaryReader& reader) {
    return Body::ReadIndexes(reader, std::max(ReadNumber(reader), 0), 1, [&] { return ReadNumber(reader); });
}

void WriteExtension(BinaryWriter& writer, const OptionalText& extension, const Body::Key& key) {
    if (extension && *extension == BuiltinVersionListSerializer::DefaultExtension) {
        writer.Write(uint8_t{0});
    } else {
        Body::WriteText(writer, extension, key);
    }
}

OptionalText ReadExtension(BinaryReader& reader, const Body::Key& key) {
    OptionalText extension = Body::ReadText(reader, key);
    if (!extension) extension.emplace(BuiltinVersionListSerializer::DefaultExtension);
    return extension;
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

struct ResourceFieldsRead {
    OptionalText name;
    OptionalText variant;
    OptionalText extension;
    uint8_t loadType;
    int32_t length;
    int32_t hashCode;
};

ResourceFieldsRead ReadResourceFields(BinaryReader& reader, const Body::Key& key) {
    ResourceFieldsRead fields;
    fields.name = Body::ReadText(reader, key);
    fields.variant = Body::ReadText(reader, key);
    fields.extension = ReadExtension(reader, key);
    fields.loadType = reader.ReadByte();
    fields.length = ReadNumber(reader);
    fields.hashCode = reader.ReadInt32();
    return fields;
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

template <class List>
List ReadAssetList(BinaryReader& reader) {
    using Asset = typename List::Asset;
    using Resource = typename List::Resource;
    using ResourceGroup = typename List::ResourceGroup;

    const Body::Key key = Body::ReadFileKey(reader);
    OptionalText applicableGameVersion = Body::ReadText(reader, key);
    const int32_t internalResourceVersion = ReadNumber(reader);

    const int32_t assetCount = ReadCount(reader, MinAssetBytes);
    std::vector<Asset> assets;
    assets.reserve(static_cast<size_t>(assetCount));
    for (int32_t i = 0; i < assetCount; ++i) {
        OptionalText name = Body::ReadText(reader, key);
        VersionListDetail::CheckName(name, false);
        assets.emplace_back(std::move(name), ReadIndexes(reader));
    }

    const int32_t resourceCount = ReadCount(reader, MinResourceBytes<List>);
    std::vector<Resource> resources;
    resources.reserve(static_cast<size_t>(resourceCount));
    for (int32_t i = 0; i < resourceCount; ++i) {
        ResourceFieldsRead fields = ReadResourceFields(reader, key);
        VersionListDetail::CheckName(fields.name, false);
        if constexpr (Body::IsUpdatable<List>) {
            const int32_t zipLength = ReadNumber(reader);
            const int32_t zipHashCode = reader.ReadInt32();
            resources.emplace_back(std::move(fields.name), std::move(fields.variant),
                                   std::move(fields.extension), fields.loadType, fields.length,
                                   fields.hashCode, zipLength, zipHashCode, ReadIndexes(reader));
        } else {
            resources.emplace_back(std::move(fields.name), std::move(fields.variant),
                                   std::move(fields.extension), fields.loadType, fields.length,
                                   fields.hashCode, ReadIndexes(reader));
        }
    }

    const int32_t groupCount = ReadCount(reader, MinGroupBytes);
    std::vector<ResourceGroup> groups;
    groups.reserve(static_cast<size_t>(groupCount));
    for (int32_t i = 0; i < groupCount; ++i) {
        OptionalText name = Body::ReadText(reader, key);
        VersionListDetail::CheckName(name, true);
        groups.emplace_back(std::move(name), ReadIndexes(reader));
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
    const int32_t count = ReadCount(reader, MinLocalResourceBytes);
    std::vector<LocalVersionList::Resource> resources;
    resources.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ResourceFieldsRead fields = ReadResourceFields(reader, key);
        resources.emplace_back(std::move(fields.name), std::move(fields.variant), std::move(fields.extension),
                               fields.loadType, fields.length, fields.hashCode);
    }
    return LocalVersionList(Body::Share(std::move(resources)));
}

}  // namespace Korvane::Resource
