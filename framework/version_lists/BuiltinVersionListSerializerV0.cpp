// Format version 0 bodies: fixed-width numbers; every asset is stored by name
// under the resource that holds it, scrambled with that resource's hash code,
// and the reader rebuilds the asset table and all indexes from the names.

#include <algorithm>

#include "framework/version_lists/BodyReading.h"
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
// The name's length byte and the 4-byte index count: 5 bytes for a group with no name text and no
// indexes.
constexpr int64_t MinGroupEntryBytes = 1 + 4;
// Length bytes of name and variant, the load type, then length and hash code: 11 bytes.
constexpr int64_t MinLocalResourceBytes = 1 + 1 + 1 + 4 + 4;
// As for a local resource, plus the zip length and zip hash code of an updatable list, plus the
// asset count: 15 bytes for a package list, 23 for an updatable one. A field added to the writer
// has to be added here too.
template <class List>
constexpr int64_t MinResourceBytes = 1 + 1 + 1 + 4 + 4 + (Body::IsUpdatable<List> ? 8 : 0) + 4;

// The hash code's bytes, lowest first: 0x01020304 gives the key 04 03 02 01. The writer and the
// reader both take the key from here, so a change makes the asset names of existing files
// unreadable. The shifts work on the unsigned value, so a negative hash code needs no special
// case.
Body::Key NameKey(int32_t hashCode) {
    const auto bits = static_cast<uint32_t>(hashCode);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// Records are written straight into the stream's buffer; an asset's
// dependency names go in bounded runs.
constexpr size_t MaxTextBytes = Body::MaxTextBytes;
// Bounds the room asked of the stream at once: an asset may have thousands of dependencies, and
// each name is budgeted at its longest.
constexpr size_t NameRun = 16;
// At 2 bytes an index, one run asks for at most 2048 bytes.
constexpr size_t IndexRun = 1024;

// Writes key, header, resources and groups in the order in which ReadAssetList takes them. Assets
// are nested in their resources, so an asset that no resource lists adds to the asset count in the
// header but leaves no name in the file.
template <class List>
bool WriteAssetList(BinaryWriter& writer, const List& versionList) {
    // An invalid list is turned down before the key is written, so the writer is untouched when
    // this returns false.
    if (!versionList.IsValid()) return false;
    // Stands before WriteFileKey so that its scope covers every way out from there on, a throw
    // from assetAt included.
    Body::ClearKeyOnExit clearKey;
    Body::WriteFileKey(writer);
    const Body::Key& fileKey = Body::CachedHashBytes();
    const auto assets = Body::Items(versionList.GetAssets());
    const auto resources = Body::Items(versionList.GetResources());
    const auto groups = Body::Items(versionList.GetResourceGroups());
    // Version 0 stores names in place of indexes, so an index outside the table has nothing that
    // could be written and throws. That happens midway: the header and earlier resources are
    // already in the writer by then.
    const auto assetAt = [&](int32_t index) -> const typename List::Asset& {
        if (index < 0 || static_cast<size_t>(index) >= assets.size()) Body::ThrowAssetIndexInvalid(index);
        return assets[static_cast<size_t>(index)];
    };
    // Dependency names take the key of the resource being written, even when the asset they name
    // belongs to another resource; the reader knows no other key at that point.
    const auto writeNames = [&](uint8_t* out, std::span<const int32_t> indexes, const Body::Key& key) {
        for (const int32_t index : indexes) out = Body::WriteText(out, assetAt(index).Name(), key);
        return out;
    };

    // The first argument is an upper bound for what the lambda writes, here one text and three
    // 4-byte numbers. A field added inside needs its bytes added to the bound.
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
        // Room for two texts, the load type and five numbers. A package list writes only three of
        // the five, which is fine for an upper bound.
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
        // The hash code has gone out just before the asset names, so the reader can derive the
        // same key before it meets the first of them. The names must stay behind it.
        const Body::Key nameKey = NameKey(resource.HashCode());
        for (const int32_t assetIndex : assetIndexes) {
            const auto& asset = assetAt(assetIndex);
            const auto dependencies = Body::Items(asset.GetDependencyAssetIndexes());
            // The first run shares a write with the asset's name, so an asset with up to 16
            // dependencies takes a single write. With 40 dependencies, 16 go here and the loop
            // below writes 16 and then 8.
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
        // 2500 indexes go out in runs of 1024, 1024 and 452; an empty group writes nothing beyond
        // its count.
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

using namespace BodyReading;

// An asset as read, before the table is sorted. Its name and its dependency
// names view the buffer the names were decoded into.
struct PendingAsset {
    std::string_view name;
    size_t firstDependency = 0;  // its dependency names in file order
    size_t dependencyCount = 0;
    bool hasDependencies = false;
};

// The assets in sorted order and the index that finds a name in it; -1
// when the name is absent.
class SortedAssetNames {
public:
    // Members are initialized in the order of their declaration, and each is built from the one
    // before: m_Sorted, then m_Views, then m_Index. Keep that order when moving fields.
    explicit SortedAssetNames(const std::vector<PendingAsset>& assets)
        : m_Sorted(Sort(assets)), m_Views(Views(m_Sorted)), m_Index(m_Views) {
        // The inverse of Original. Names read as c, a, b sort to a, b, c with file positions 1, 2,
        // 0, so this becomes 2, 0, 1: the asset read first is in place 2 of the table.
        m_PositionOf.resize(m_Sorted.size());
        for (size_t k = 0; k < m_Sorted.size(); ++k)
            m_PositionOf[static_cast<size_t>(m_Sorted[k].second)] = k;
    }

    // The number of assets read, which can be lower than the asset count in the file's header.
    size_t Count() const noexcept { return m_Sorted.size(); }
    // The asset read at file position Original(k) is asset k of the table.
    int32_t Original(size_t k) const noexcept { return m_Sorted[k].second; }
    std::string_view Name(size_t k) const noexcept { return m_Sorted[k].first; }

    // A missing text gives -1 just as an absent name does, so callers need not tell the two apart.
    int32_t IndexOf(const TextView& name) const { return name ? m_Index.IndexOf(*name) : -1; }
    // The same for the name of the asset read at file position `original`:
    // its place in the table is known, so no look-up is needed.
    int32_t IndexOfAsset(size_t original) const noexcept { return m_Index.IndexAt(m_PositionOf[original]); }

private:
    using Entry = std::pair<std::string_view, int32_t>;

    // Pairs each name with its file position, so that the sorted table can still be traced back to
    // the entries as they were read.
    static std::vector<Entry> Sort(const std::vector<PendingAsset>& assets) {
        std::vector<std::string_view> inFileOrder;
        inFileOrder.reserve(assets.size());
        for (const PendingAsset& asset : assets) inFileOrder.push_back(asset.name);
        // Ordinal and stable, so that names that sort alike keep their file
        // order.
        const std::vector<int32_t> order = SortedNameIndex::OrdinalOrder(inFileOrder);
        std::vector<Entry> sorted;
        sorted.reserve(assets.size());
        for (const int32_t position : order)
            sorted.emplace_back(inFileOrder[static_cast<size_t>(position)], position);
        return sorted;
    }
    // The names alone in table order, the form that SortedNameIndex is built from.
    static std::vector<std::string_view> Views(const std::vector<Entry>& sorted) {
        std::vector<std::string_view> views;
        views.reserve(sorted.size());
        for (const Entry& entry : sorted) views.push_back(entry.first);
        return views;
    }

    // These names view the buffer the reader decoded them into, so that buffer has to outlive this
    // object.
    std::vector<Entry> m_Sorted;
    std::vector<std::string_view> m_Views;
    SortedNameIndex m_Index;
    std::vector<size_t> m_PositionOf;  // file position -> table position
};

// A resource as read, before its asset indexes are known.
struct PendingResource {
    // Views the read buffer; the text is copied into the list's storage only when the record is
    // made.
    TextView name;
    TextView variant;
    uint8_t loadType = 0;
    int32_t length = 0;
    int32_t hashCode = 0;
    // Stays 0 for a package list, whose entries have no zip fields.
    int32_t zipLength = 0;
    int32_t zipHashCode = 0;
    size_t firstAsset = 0;  // its entries in file order
    size_t assetCount = 0;
};

// A group as read; its indexes are in the pending group indexes.
struct PendingGroup {
    TextView name;
    size_t firstIndex = 0;
    size_t indexCount = 0;
};

// A size that the writer can only have written as 0 or more.
int32_t ReadSize(BodyCursor& in, int64_t minBytes) {
    const int32_t size = in.Int32();
    // Tested before the product below, which a negative size would slip past.
    if (size < 0) Body::ThrowCountInvalid(size);
    // Multiplied in 64 bits: 2,000,000,000 entries of 15 bytes make 30,000,000,000, far beyond an
    // int32_t. An impossible count thus fails here, before any memory is set aside for it.
    if (static_cast<int64_t>(size) * minBytes > static_cast<int64_t>(in.Remaining()))
        throw Engine::IO::EndOfStreamException();
    return size;
}

// A count whose negative values read as no entries.
int32_t ReadCount(BodyCursor& in, int64_t minBytes) {
    // Differs from ReadSize only in the sign: -3 gives 0 entries here and throws there.
    const int32_t count = std::max(in.Int32(), 0);
    if (static_cast<int64_t>(count) * minBytes > static_cast<int64_t>(in.Remaining()))
        throw Engine::IO::EndOfStreamException();
    return count;
}

// The key twice over for decoding 8 bytes at a time: hash code 0x01020304 gives
// 0x0102030401020304.
uint64_t NameKeyWord(int32_t hashCode) {
    return BodyCursor::KeyWord(NameKey(hashCode));
}

// A text of the list's storage, copied from the read buffer.
TextView Kept(Chunks<char>& texts, const TextView& text) {
    // No text stays no text; it doesn't turn into an empty one.
    if (!text) return std::nullopt;
    char* out = texts.Room(text->size());
    std::memcpy(out, text->data(), text->size());
    // Room only shows where free space is. Without this call the next text would be written over
    // this one.
    texts.Use(text->size());
    return std::string_view(out, text->size());
}

// Works in two passes. The first reads the whole body into pending entries in file order; the
// second sorts the asset names, turns names into indexes and builds the records. One pass can't do
// it: a dependency may name an asset of a later resource, and an index is known only once all the
// names are sorted.
template <class List>
List ReadAssetList(BinaryReader& reader) {
    using Asset = typename List::Asset;
    using Resource = typename List::Resource;
    using ResourceGroup = typename List::ResourceGroup;
    using Access = VersionListDetail::RecordAccess;
    using VersionListDetail::Owner;

    // The key has to be taken from the reader first: BodyBytes notes the stream's position when it
    // is built and treats all that follows as the body.
    const uint64_t fileKey = BodyCursor::KeyWord(Body::ReadFileKey(reader));
    BodyBytes body(reader);
    BodyCursor in(body.Bytes());
    // Every text of the file decoded; the list keeps only the ones it needs.
    Chunks<char> read(in.Remaining(), 4096);
    OptionalText applicableGameVersion = ToText(in.Text(read, fileKey));
    const int32_t internalResourceVersion = in.Int32();
    // Assets that no resource lists take no bytes, so one byte each is all
    // that can be asked of the rest of the file.
    const int32_t assetCount = ReadSize(in, 1);
    const int32_t resourceCount = ReadSize(in, MinResourceBytes<List>);

    std::vector<PendingAsset> pendingAssets;
    // Capped by the bytes left, so with 1,000,000 bytes remaining this reserves at most about
    // 1,000,000 bytes whatever count the header claims. The vector still grows if more entries do
    // turn up.
    pendingAssets.reserve(std::min(static_cast<size_t>(assetCount), in.Remaining() / sizeof(PendingAsset)));
    std::vector<TextView> dependencyNames;
    std::vector<PendingResource> pendingResources;
    pendingResources.reserve(
        std::min(static_cast<size_t>(resourceCount), in.Remaining() / sizeof(PendingResource)));
    size_t textBytes = 0;
    // Adds up the bytes of the texts that the list will keep and passes the text through.
    // Dependency names don't go through it, since they end up as indexes.
    const auto keep = [&textBytes](const TextView& text) {
        if (text) textBytes += text->size();
        return text;
    };
    for (int32_t i = 0; i < resourceCount; ++i) {
        // The reference holds for the whole round, because the loop inside grows other vectors and
        // not this one.
        PendingResource& resource = pendingResources.emplace_back();
        resource.name = keep(in.Text(read, fileKey));
        VersionListDetail::CheckName(resource.name, false);
        resource.variant = keep(in.Text(read, fileKey));
        resource.loadType = in.Byte();
        resource.length = in.Int32();
        resource.hashCode = in.Int32();
        if constexpr (Body::IsUpdatable<List>) {
            resource.zipLength = in.Int32();
            resource.zipHashCode = in.Int32();
        }
        const uint64_t nameKey = NameKeyWord(resource.hashCode);
        // The two kinds of list treat a negative count differently: an updatable list reads it as
        // no assets, a package list throws.
        const int32_t entries =
            Body::IsUpdatable<List> ? ReadCount(in, MinAssetEntryBytes) : ReadSize(in, MinAssetEntryBytes);
        resource.firstAsset = pendingAssets.size();
        resource.assetCount = static_cast<size_t>(entries);
        for (int32_t j = 0; j < entries; ++j) {
            // Each entry read takes one slot of the asset table, so with an asset count of 3 a
            // fourth entry throws. The filling of the table further down relies on this limit.
            if (pendingAssets.size() >= static_cast<size_t>(assetCount)) Body::ThrowCountInvalid(assetCount);
            PendingAsset& asset = pendingAssets.emplace_back();
            const TextView name = in.Text(read, nameKey);
            if (!name) VersionListDetail::ThrowNameInvalid();
            asset.name = *keep(name);
            // A dependency name takes at least its length byte, hence the 1.
            const int32_t dependencies = ReadCount(in, 1);
            asset.hasDependencies = dependencies > 0;
            // The dependency names of all assets share one vector, and an asset holds its start
            // and count in it. If the first asset has 2 and the second 3, they start at 0 and 2.
            asset.firstDependency = dependencyNames.size();
            asset.dependencyCount = static_cast<size_t>(dependencies);
            // A missing name is stored as well, so the entries keep their count and places; it
            // becomes the index -1 later.
            for (int32_t d = 0; d < dependencies; ++d) dependencyNames.push_back(in.Text(read, nameKey));
        }
    }

    // The groups come last in the file but are read before the asset table is
    // built: a damaged end fails before that table is allocated.
    const int32_t groupCount = ReadCount(in, MinGroupEntryBytes);
    std::vector<PendingGroup> pendingGroups;
    pendingGroups.reserve(std::min(static_cast<size_t>(groupCount), in.Remaining() / sizeof(PendingGroup)));
    std::vector<int32_t> groupIndexes;
    for (int32_t i = 0; i < groupCount; ++i) {
        PendingGroup& group = pendingGroups.emplace_back();
        group.name = keep(in.Text(read, fileKey));
        VersionListDetail::CheckName(group.name, true);
        const int32_t count = std::max(in.Int32(), 0);
        // An index takes 2 bytes, so a count of 300 needs 600 bytes to be left.
        if (static_cast<int64_t>(count) * 2 > static_cast<int64_t>(in.Remaining()))
            throw Engine::IO::EndOfStreamException();
        group.firstIndex = groupIndexes.size();
        group.indexCount = static_cast<size_t>(count);
        for (int32_t k = 0; k < count; ++k) groupIndexes.push_back(in.UInt16());
    }
    // All of the body is consumed at this point, and the steps below work from memory alone.
    body.Done(in.Used());

    // The list keeps its texts and index arrays in one storage, sized now
    // that they are known; its records view them.
    const SortedAssetNames sorted(pendingAssets);
    // Both sizes are exact. Each dependency name, asset entry and group index becomes one number:
    // 10, 4 and 3 of them make 17. The first chunk of texts and the first of indexes therefore
    // hold everything, without a second allocation. Another kept text or index array has to be
    // counted here too, or that no longer holds.
    const auto storage = std::make_shared<ListStorage<Asset, Resource, ResourceGroup>>(
        textBytes, dependencyNames.size() + pendingAssets.size() + groupIndexes.size());
    Chunks<char>& texts = storage->texts;
    Chunks<int32_t>& indexes = storage->indexes;
    // Stores `count` numbers, asking indexAt for each by its place in the array. An array that
    // isn't present takes no room and views the shared empty one.
    const auto indexArray = [&indexes](bool present, size_t count, auto indexAt) {
        if (!present) return IndexView(VersionListDetail::NoIndexes(), 0);
        int32_t* out = indexes.Room(count);
        for (size_t k = 0; k < count; ++k) out[k] = indexAt(k);
        indexes.Use(count);
        return IndexView(out, count);
    };

    // Names and dependencies are taken in file order, where the names lie
    // one after the other; only then are the records placed in table order.
    std::vector<std::pair<TextView, IndexView>> fields;
    fields.reserve(pendingAssets.size());
    for (const PendingAsset& pending : pendingAssets) {
        const TextView name = Kept(texts, pending.name);
        fields.emplace_back(name, indexArray(pending.hasDependencies, pending.dependencyCount, [&](size_t d) {
                                // Gives -1 for a dependency on an asset that no resource in the
                                // file lists; the entry itself stays, so the array is as long as
                                // in the file.
                                return sorted.IndexOf(dependencyNames[pending.firstDependency + d]);
                            }));
    }
    // Slots that no resource filled stay zero values.
    std::vector<Asset>& assets = std::get<std::vector<Asset>>(storage->records);
    // Sized by the header's count, not by the assets read. With a count of 5 and 3 assets read,
    // slots 0 to 2 are filled below and 3 and 4 keep their zero values. The check in the reading
    // loop ensures that sorted.Count() never exceeds this size.
    assets.resize(static_cast<size_t>(assetCount));
    for (size_t k = 0; k < sorted.Count(); ++k) {
        // k is the place in the table, while fields lie in file order, so Original leads from one
        // to the other.
        const auto& [name, dependencies] = fields[static_cast<size_t>(sorted.Original(k))];
        assets[k] = Access::Make<Asset>(Owner::Borrowing(*storage), name, dependencies);
    }
    std::vector<Resource>& resources = std::get<std::vector<Resource>>(storage->records);
    resources.reserve(pendingResources.size());
    for (const PendingResource& pending : pendingResources) {
        // A resource's entries follow one another in file order, so entry j is the asset read at
        // firstAsset + j. Its position alone gives the index, with no search by name.
        const IndexView assetIndexes = indexArray(pending.assetCount > 0, pending.assetCount, [&](size_t j) {
            return sorted.IndexOfAsset(pending.firstAsset + j);
        });
        // A body of this version has no text for the field between variant and load type, so it is
        // passed as none.
        resources.push_back(Access::Make<Resource>(Owner::Borrowing(*storage), Kept(texts, pending.name),
                                                   Kept(texts, pending.variant), std::nullopt,
                                                   pending.loadType, pending.length, pending.hashCode,
                                                   pending.zipLength, pending.zipHashCode, assetIndexes));
    }
    std::vector<ResourceGroup>& groups = std::get<std::vector<ResourceGroup>>(storage->records);
    groups.reserve(pendingGroups.size());
    for (const PendingGroup& pending : pendingGroups) {
        const IndexView resourceIndexes =
            indexArray(pending.indexCount > 0, pending.indexCount,
                       [&](size_t k) { return groupIndexes[pending.firstIndex + k]; });
        groups.push_back(Access::Make<ResourceGroup>(Owner::Borrowing(*storage), Kept(texts, pending.name),
                                                     resourceIndexes));
    }
    // Each shared array keeps the storage alive, while the read buffer and the pending entries go
    // when this function returns. Names and index arrays in the records must therefore view the
    // storage, which is why they went through Kept and indexArray.
    return List(std::move(applicableGameVersion), internalResourceVersion, ShareRecords<Asset>(storage),
                ShareRecords<Resource>(storage), ShareRecords<ResourceGroup>(storage));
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

// The body is just the key, a count and the resources: a local list stores no game version and no
// assets, so every text is under the file key.
bool BuiltinVersionListSerializer::SerializeLocalVersionListCallback_V0(BinaryWriter& writer,
                                                                        const LocalVersionList& versionList) {
    if (!versionList.IsValid()) return false;
    Body::ClearKeyOnExit clearKey;
    Body::WriteFileKey(writer);
    const Body::Key& fileKey = Body::CachedHashBytes();
    const auto resources = Body::Items(versionList.GetResources());
    writer.Write(Body::Count(resources.size()));
    for (const auto& resource : resources) {
        // Room for two texts, the load type and two numbers, length and hash code.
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

// Needs no pending entries: there are no names to turn into indexes, so each text is decoded
// straight into the list's storage and each record is built as it is read.
LocalVersionList BuiltinVersionListSerializer::DeserializeLocalVersionListCallback_V0(BinaryReader& reader) {
    using Resource = LocalVersionList::Resource;
    const uint64_t fileKey = BodyCursor::KeyWord(Body::ReadFileKey(reader));
    BodyBytes body(reader);
    BodyCursor in(body.Bytes());
    const int32_t count = ReadCount(in, MinLocalResourceBytes);
    // The bytes left serve as the size of the first text chunk. The index chunks are made on first
    // use, and nothing here uses them.
    const auto storage = std::make_shared<ListStorage<Resource>>(in.Remaining());
    Chunks<char>& texts = storage->texts;
    ReadRecords<Resource>(*storage, in, count, [&](VersionListDetail::Owner owner) {
        // The fields are read in separate statements because C++ doesn't fix the order in which
        // function arguments are evaluated; reads placed inside the Make call could take them from
        // the body in the wrong order.
        const TextView name = in.Text(texts, fileKey);
        const TextView variant = in.Text(texts, fileKey);
        const uint8_t loadType = in.Byte();
        const int32_t length = in.Int32();
        const int32_t hashCode = in.Int32();
        // Checked after the whole entry is read, so an entry cut short is reported as the end of
        // the data before its name is judged.
        VersionListDetail::CheckName(name, false);
        return VersionListDetail::RecordAccess::Make<Resource>(std::move(owner), name, variant, std::nullopt,
                                                               loadType, length, hashCode);
    });
    // Moves the stream to just after the last resource, so that a caller can go on reading from
    // there.
    body.Done(in.Used());
    return LocalVersionList(ShareRecords<Resource>(storage));
}

}  // namespace Korvane::Resource
