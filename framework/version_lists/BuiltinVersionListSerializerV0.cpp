// Format version 0 bodies: fixed-width numbers; every asset is stored by name
// under the resource that holds it, scrambled with that resource's hash code,
// and the reader rebuilds the asset table and all indexes from the names.

#include <algorithm>

#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/SortedNameIndex.h"
#include "framework/version_lists/VersionListBody.h"

namespace Korvane::Resource {
namespace {

using Body = VersionListBody;
using Engine::IO::BinaryReader;
using Engine::IO::BinaryWriter;

// Smallest sizes of the entries, for the count checks.
constexpr int64_t MinAssetEntryBytes = 1 + 4;
constexpr int64_t MinGroupEntryBytes = 1 + 4;
constexpr int64_t MinLocalResourceBytes = 1 + 1 + 1 + 4 + 4;
template <class List>
constexpr int64_t MinResourceBytes = 1 + 1 + 1 + 4 + 4 + (Body::IsUpdatable<List> ? 8 : 0) + 4;

Body::Key NameKey(int32_t hashCode) {
    const auto bits = static_cast<uint32_t>(hashCode);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// Records are written straight into the stream's buffer; an asset's
// dependency names go in bounded runs.
constexpr size_t MaxTextBytes = Body::MaxTextBytes;
constexpr size_t NameRun = 16;
constexpr size_t IndexRun = 1024;

template <class List>
bool WriteAssetList(BinaryWriter& writer, const List& versionList) {
    if (!versionList.IsValid()) return false;
    Body::ClearKeyOnExit clearKey;
    Body::WriteFileKey(writer);
    const Body::Key& fileKey = Body::CachedHashBytes();
    const auto assets = Body::Items(versionList.GetAssets());
    const auto resources = Body::Items(versionList.GetResources());
    const auto groups = Body::Items(versionList.GetResourceGroups());
    const auto assetAt = [&](int32_t index) -> const typename List::Asset& {
        if (index < 0 || static_cast<size_t>(index) >= assets.size()) Body::ThrowAssetIndexInvalid(index);
        return assets[static_cast<size_t>(index)];
    };
    const auto writeNames = [&](uint8_t* out, std::span<const int32_t> indexes, const Body::Key& key) {
        for (const int32_t index : indexes) out = Body::WriteText(out, assetAt(index).Name(), key);
        return out;
    };

    writer.WriteInPlace(MaxTextBytes + 3 * 4, [&](uint8_t* out) {
        out = Body::WriteText(out, versionList.ApplicableGameVersion(), fileKey);
        out = Body::WriteInt32(out, versionList.InternalResourceVersion());
        out = Body::WriteInt32(out, Body::Count(assets.size()));
        return Body::WriteInt32(out, Body::Count(resources.size()));
    });
    Body::SizeForecast resourceBytes(writer, resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        const auto& resource = resources[i];
        const auto assetIndexes = Body::Items(resource.GetAssetIndexes());
        writer.WriteInPlace(2 * MaxTextBytes + 1 + 4 * 5, [&](uint8_t* out) {
            out = Body::WriteText(out, resource.Name(), fileKey);
            out = Body::WriteText(out, resource.Variant(), fileKey);
            *out++ = resource.LoadType();
            out = Body::WriteInt32(out, resource.Length());
            out = Body::WriteInt32(out, resource.HashCode());
            if constexpr (Body::IsUpdatable<List>) {
                out = Body::WriteInt32(out, resource.ZipLength());
                out = Body::WriteInt32(out, resource.ZipHashCode());
            }
            return Body::WriteInt32(out, Body::Count(assetIndexes.size()));
        });
        const Body::Key nameKey = NameKey(resource.HashCode());
        for (const int32_t assetIndex : assetIndexes) {
            const auto& asset = assetAt(assetIndex);
            const auto dependencies = Body::Items(asset.GetDependencyAssetIndexes());
            const auto first = dependencies.first(std::min(dependencies.size(), NameRun));
            writer.WriteInPlace(MaxTextBytes * (1 + first.size()) + 4, [&](uint8_t* out) {
                out = Body::WriteText(out, asset.Name(), nameKey);
                out = Body::WriteInt32(out, Body::Count(dependencies.size()));
                return writeNames(out, first, nameKey);
            });
            for (size_t done = first.size(); done < dependencies.size(); done += NameRun) {
                const auto run = dependencies.subspan(done, std::min(dependencies.size() - done, NameRun));
                writer.WriteInPlace(MaxTextBytes * run.size(),
                                    [&](uint8_t* out) { return writeNames(out, run, nameKey); });
            }
        }
        resourceBytes.After(i + 1);
    }
    writer.Write(Body::Count(groups.size()));
    for (const auto& group : groups) {
        const auto resourceIndexes = Body::Items(group.GetResourceIndexes());
        writer.WriteInPlace(MaxTextBytes + 4, [&](uint8_t* out) {
            out = Body::WriteText(out, group.Name(), fileKey);
            return Body::WriteInt32(out, Body::Count(resourceIndexes.size()));
        });
        for (size_t done = 0; done < resourceIndexes.size(); done += IndexRun) {
            const auto run = resourceIndexes.subspan(done, std::min(resourceIndexes.size() - done, IndexRun));
            writer.WriteInPlace(2 * run.size(), [&](uint8_t* out) {
                for (const int32_t index : run) {
                    *out++ = static_cast<uint8_t>(index);
                    *out++ = static_cast<uint8_t>(index >> 8);
                }
                return out;
            });
        }
    }
    return true;
}

// The asset and dependency names of a file, decoded into one buffer: only
// the asset names become texts of their own, at the end.
class NameBuffer {
public:
    struct Range {
        size_t offset = 0;
        size_t length = 0;
        bool present = false;
    };

    Range Read(BinaryReader& reader, const Body::Key& key) {
        Range range{m_Text.size(), 0, false};
        range.present =
            BinaryExtension::ReadEncryptedString(reader, ConstBytes(std::span<const uint8_t>(key)), m_Text);
        range.length = m_Text.size() - range.offset;
        return range;
    }
    // Valid once reading is done and the buffer no longer grows.
    std::string_view View(const Range& range) const { return {m_Text.data() + range.offset, range.length}; }

private:
    std::string m_Text;
};

// An asset as read, before the table is sorted.
struct PendingAsset {
    NameBuffer::Range name;
    size_t firstDependency = 0;  // its dependency names in file order
    size_t dependencyCount = 0;
    bool hasDependencies = false;
};

// The assets in sorted order and the index that finds a name in it; -1
// when the name is absent.
class SortedAssetNames {
public:
    SortedAssetNames(const std::vector<PendingAsset>& assets, const NameBuffer& names)
        : m_Names(names), m_Sorted(Sort(assets, names)), m_Views(Views(m_Sorted)), m_Index(m_Views) {
        m_PositionOf.resize(m_Sorted.size());
        for (size_t k = 0; k < m_Sorted.size(); ++k)
            m_PositionOf[static_cast<size_t>(m_Sorted[k].second)] = k;
    }

    size_t Count() const noexcept { return m_Sorted.size(); }
    // The asset read at file position Original(k) is asset k of the table.
    int32_t Original(size_t k) const noexcept { return m_Sorted[k].second; }
    std::string_view Name(size_t k) const noexcept { return m_Sorted[k].first; }

    int32_t IndexOf(const NameBuffer::Range& range) const {
        return range.present ? m_Index.IndexOf(m_Names.View(range)) : -1;
    }
    // The same for the name of the asset read at file position `original`:
    // its place in the table is known, so no look-up is needed.
    int32_t IndexOfAsset(size_t original) const noexcept { return m_Index.IndexAt(m_PositionOf[original]); }

private:
    using Entry = std::pair<std::string_view, int32_t>;

    static std::vector<Entry> Sort(const std::vector<PendingAsset>& assets, const NameBuffer& names) {
        std::vector<std::string_view> inFileOrder;
        inFileOrder.reserve(assets.size());
        for (const PendingAsset& asset : assets) inFileOrder.push_back(names.View(asset.name));
        // Ordinal and stable, so that names that sort alike keep their file
        // order.
        const std::vector<int32_t> order = SortedNameIndex::OrdinalOrder(inFileOrder);
        std::vector<Entry> sorted;
        sorted.reserve(assets.size());
        for (const int32_t position : order)
            sorted.emplace_back(inFileOrder[static_cast<size_t>(position)], position);
        return sorted;
    }
    static std::vector<std::string_view> Views(const std::vector<Entry>& sorted) {
        std::vector<std::string_view> views;
        views.reserve(sorted.size());
        for (const Entry& entry : sorted) views.push_back(entry.first);
        return views;
    }

    const NameBuffer& m_Names;
    std::vector<Entry> m_Sorted;
    std::vector<std::string_view> m_Views;
    SortedNameIndex m_Index;
    std::vector<size_t> m_PositionOf;  // file position -> table position
};

// A resource as read, before its asset indexes are known.
struct PendingResource {
    OptionalText name;
    OptionalText variant;
    uint8_t loadType = 0;
    int32_t length = 0;
    int32_t hashCode = 0;
    int32_t zipLength = 0;
    int32_t zipHashCode = 0;
    size_t firstAsset = 0;  // its entries in file order
    size_t assetCount = 0;
};

// A size that the writer can only have written as 0 or more.
int32_t ReadSize(BinaryReader& reader, int64_t minBytes) {
    const int32_t size = reader.ReadInt32();
    if (size < 0) Body::ThrowCountInvalid(size);
    return Body::CheckCount(reader, size, minBytes);
}

// A count whose negative values read as no entries.
int32_t ReadCount(BinaryReader& reader, int64_t minBytes) {
    return Body::CheckCount(reader, std::max(reader.ReadInt32(), 0), minBytes);
}

template <class List>
List ReadAssetList(BinaryReader& reader) {
    using Asset = typename List::Asset;
    using Resource = typename List::Resource;
    using ResourceGroup = typename List::ResourceGroup;

    const Body::Key fileKey = Body::ReadFileKey(reader);
    OptionalText applicableGameVersion = Body::ReadText(reader, fileKey);
    const int32_t internalResourceVersion = reader.ReadInt32();
    // Assets that no resource lists take no bytes, so one byte each is all
    // that can be asked of the rest of the file.
    const int32_t assetCount = ReadSize(reader, 1);
    const int32_t resourceCount = ReadSize(reader, MinResourceBytes<List>);

    NameBuffer names;
    std::vector<PendingAsset> pendingAssets;
    Body::Reserve(pendingAssets, assetCount, reader);
    std::vector<NameBuffer::Range> dependencyNames;
    std::vector<PendingResource> pendingResources;
    Body::Reserve(pendingResources, resourceCount, reader);
    {
        Body::ClearKeyOnExit clearKey;
        Body::Key& nameKey = Body::CachedHashBytes();
        for (int32_t i = 0; i < resourceCount; ++i) {
            PendingResource& resource = pendingResources.emplace_back();
            resource.name = Body::ReadText(reader, fileKey);
            VersionListDetail::CheckName(resource.name, false);
            resource.variant = Body::ReadText(reader, fileKey);
            resource.loadType = reader.ReadByte();
            resource.length = reader.ReadInt32();
            resource.hashCode = reader.ReadInt32();
            if constexpr (Body::IsUpdatable<List>) {
                resource.zipLength = reader.ReadInt32();
                resource.zipHashCode = reader.ReadInt32();
            }
            nameKey = NameKey(resource.hashCode);
            const int32_t entries = Body::IsUpdatable<List> ? ReadCount(reader, MinAssetEntryBytes)
                                                            : ReadSize(reader, MinAssetEntryBytes);
            resource.firstAsset = pendingAssets.size();
            resource.assetCount = static_cast<size_t>(entries);
            for (int32_t j = 0; j < entries; ++j) {
                if (pendingAssets.size() >= static_cast<size_t>(assetCount))
                    Body::ThrowCountInvalid(assetCount);
                PendingAsset& asset = pendingAssets.emplace_back();
                asset.name = names.Read(reader, nameKey);
                if (!asset.name.present) VersionListDetail::ThrowNameInvalid();
                const int32_t dependencies = ReadCount(reader, 1);
                asset.hasDependencies = dependencies > 0;
                asset.firstDependency = dependencyNames.size();
                asset.dependencyCount = static_cast<size_t>(dependencies);
                for (int32_t d = 0; d < dependencies; ++d)
                    dependencyNames.push_back(names.Read(reader, nameKey));
            }
        }
    }

    // The groups come last in the file but are read before the asset table is
    // built: a damaged end fails before that table is allocated.
    const int32_t groupCount = ReadCount(reader, MinGroupEntryBytes);
    std::vector<ResourceGroup> groups;
    Body::Reserve(groups, groupCount, reader);
    for (int32_t i = 0; i < groupCount; ++i) {
        OptionalText name = Body::ReadText(reader, fileKey);
        VersionListDetail::CheckName(name, true);
        IntArray indexes = Body::ReadIndexes(reader, std::max(reader.ReadInt32(), 0), 2,
                                             [&] { return int32_t{reader.ReadUInt16()}; });
        groups.emplace_back(std::move(name), std::move(indexes));
    }
    const SortedAssetNames sorted(pendingAssets, names);
    // Slots that no resource filled stay zero values.
    std::vector<Asset> assets(static_cast<size_t>(assetCount));
    for (size_t k = 0; k < sorted.Count(); ++k) {
        const PendingAsset& pending = pendingAssets[static_cast<size_t>(sorted.Original(k))];
        IntArray dependencyIndexes;
        if (pending.hasDependencies) {
            auto indexes = std::make_shared<std::vector<int32_t>>(pending.dependencyCount);
            for (size_t d = 0; d < pending.dependencyCount; ++d) {
                (*indexes)[d] = sorted.IndexOf(dependencyNames[pending.firstDependency + d]);
            }
            dependencyIndexes = std::move(indexes);
        }
        assets[k] = Asset(std::string(sorted.Name(k)), std::move(dependencyIndexes));
    }
    std::vector<Resource> resources;
    resources.reserve(pendingResources.size());
    for (PendingResource& pending : pendingResources) {
        IntArray assetIndexes;
        if (pending.assetCount > 0) {
            auto indexes = std::make_shared<std::vector<int32_t>>(pending.assetCount);
            for (size_t j = 0; j < pending.assetCount; ++j) {
                (*indexes)[j] = sorted.IndexOfAsset(pending.firstAsset + j);
            }
            assetIndexes = std::move(indexes);
        }
        if constexpr (Body::IsUpdatable<List>) {
            resources.emplace_back(std::move(pending.name), std::move(pending.variant), std::nullopt,
                                   pending.loadType, pending.length, pending.hashCode, pending.zipLength,
                                   pending.zipHashCode, std::move(assetIndexes));
        } else {
            resources.emplace_back(std::move(pending.name), std::move(pending.variant), std::nullopt,
                                   pending.loadType, pending.length, pending.hashCode,
                                   std::move(assetIndexes));
        }
    }

    return List(std::move(applicableGameVersion), internalResourceVersion, Body::Share(std::move(assets)),
                Body::Share(std::move(resources)), Body::Share(std::move(groups)));
}

}  // namespace

bool BuiltinVersionListSerializer::SerializePackageVersionListCallback_V0(
    BinaryWriter& writer, const PackageVersionList& versionList) {
    return WriteAssetList(writer, versionList);
}

PackageVersionList BuiltinVersionListSerializer::DeserializePackageVersionListCallback_V0(
    BinaryReader& reader) {
    return ReadAssetList<PackageVersionList>(reader);
}

bool BuiltinVersionListSerializer::SerializeUpdatableVersionListCallback_V0(
    BinaryWriter& writer, const UpdatableVersionList& versionList) {
    return WriteAssetList(writer, versionList);
}

UpdatableVersionList BuiltinVersionListSerializer::DeserializeUpdatableVersionListCallback_V0(
    BinaryReader& reader) {
    return ReadAssetList<UpdatableVersionList>(reader);
}

bool BuiltinVersionListSerializer::SerializeLocalVersionListCallback_V0(BinaryWriter& writer,
                                                                        const LocalVersionList& versionList) {
    if (!versionList.IsValid()) return false;
    Body::ClearKeyOnExit clearKey;
    Body::WriteFileKey(writer);
    const Body::Key& fileKey = Body::CachedHashBytes();
    const auto resources = Body::Items(versionList.GetResources());
    writer.Write(Body::Count(resources.size()));
    for (const auto& resource : resources) {
        writer.WriteInPlace(2 * MaxTextBytes + 1 + 4 * 2, [&](uint8_t* out) {
            out = Body::WriteText(out, resource.Name(), fileKey);
            out = Body::WriteText(out, resource.Variant(), fileKey);
            *out++ = resource.LoadType();
            out = Body::WriteInt32(out, resource.Length());
            return Body::WriteInt32(out, resource.HashCode());
        });
    }
    return true;
}

LocalVersionList BuiltinVersionListSerializer::DeserializeLocalVersionListCallback_V0(BinaryReader& reader) {
    const Body::Key fileKey = Body::ReadFileKey(reader);
    const int32_t count = ReadCount(reader, MinLocalResourceBytes);
    std::vector<LocalVersionList::Resource> resources;
    Body::Reserve(resources, count, reader);
    for (int32_t i = 0; i < count; ++i) {
        OptionalText name = Body::ReadText(reader, fileKey);
        OptionalText variant = Body::ReadText(reader, fileKey);
        const uint8_t loadType = reader.ReadByte();
        const int32_t length = reader.ReadInt32();
        const int32_t hashCode = reader.ReadInt32();
        resources.emplace_back(std::move(name), std::move(variant), std::nullopt, loadType, length, hashCode);
    }
    return LocalVersionList(Body::Share(std::move(resources)));
}

}  // namespace Korvane::Resource
