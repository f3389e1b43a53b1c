#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The version lists: immutable values describing one content version. Arrays
// are shared between copies and never change after construction; a missing
// array argument becomes the type's one shared empty array.
namespace Korvane::Resource {

template <class T>
using SharedArray = std::shared_ptr<const std::vector<T>>;
using IntArray = SharedArray<int32_t>;
using OptionalText = std::optional<std::string>;
// A record's text: missing, or a view that stays valid while the record it
// came from lives (a record read from a file: while any copy of it or of its
// list lives).
using TextView = std::optional<std::string_view>;

// A record's index array: missing (the zero value's), or a view valid as long
// as a record's text view.
class IndexView : public std::span<const int32_t> {
public:
    IndexView() noexcept = default;
    IndexView(const int32_t* data, size_t size) noexcept : span(data, size) {}

    bool has_value() const noexcept { return data() != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    int32_t at(size_t i) const {
        if (i >= size()) throw std::out_of_range("index array");
        return (*this)[i];
    }

    // By content; missing equals only missing.
    friend bool operator==(const IndexView& a, const IndexView& b) noexcept {
        return a.has_value() == b.has_value() && std::ranges::equal(a, b);
    }
    friend bool operator==(const IndexView& a, const std::vector<int32_t>& b) noexcept {
        return a.has_value() && std::ranges::equal(a, b);
    }
};

// A record's text as a value of its own.
inline OptionalText ToText(const TextView& text) {
    return text ? OptionalText(std::in_place, *text) : std::nullopt;
}

namespace VersionListDetail {

[[noreturn]] void ThrowNameInvalid();

inline void CheckName(const OptionalText& name, bool mayBeEmpty) {
    if (!name || (!mayBeEmpty && name->empty())) ThrowNameInvalid();
}
inline void CheckName(const TextView& name, bool mayBeEmpty) {
    if (!name || (!mayBeEmpty && name->empty())) ThrowNameInvalid();
}

template <class T>
SharedArray<T> OrEmpty(SharedArray<T> array, const SharedArray<T>& empty) {
    return array ? std::move(array) : empty;
}

// Arrays compare by content (missing equals only missing).
template <class T>
bool SameItems(const SharedArray<T>& a, const SharedArray<T>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

// What the views of records read from a file point into: the storage of the
// whole list they were read with.
class Storage : public std::enable_shared_from_this<Storage> {
public:
    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    virtual ~Storage() = default;
};

// A record's hold on its list's storage. The records that the storage keeps
// (the list's own arrays) borrow the hold that the list's arrays have on it,
// so building and dropping them counts nothing; a copy of a record takes a
// hold of its own, so it keeps the storage alive when the list is gone.
class Owner {
public:
    Owner() noexcept = default;
    // For a record that lives inside `storage`.
    static Owner Borrowing(const Storage& storage) noexcept {
        Owner owner;
        owner.m_Storage = std::shared_ptr<const Storage>(std::shared_ptr<const Storage>(), &storage);
        return owner;
    }
    Owner(const Owner& other) : m_Storage(other.Hold()) {}
    Owner& operator=(const Owner& other) {
        m_Storage = other.Hold();
        return *this;
    }
    // A move keeps the hold as it is, a borrowed one too: borrowing records
    // move only inside their storage, while their list is built.
    Owner(Owner&&) noexcept = default;
    Owner& operator=(Owner&&) noexcept = default;
    ~Owner() = default;

    explicit operator bool() const noexcept { return m_Storage != nullptr; }

private:
    std::shared_ptr<const Storage> Hold() const {
        // A borrowed hold counts nothing: its pointer has no owner.
        if (!m_Storage || m_Storage.use_count() != 0) return m_Storage;
        return m_Storage->shared_from_this();
    }

    std::shared_ptr<const Storage> m_Storage;
};

inline TextView ViewOf(const OptionalText& text) noexcept {
    return text ? TextView(std::string_view(*text)) : std::nullopt;
}

// The array a present index view shows when it has no items.
inline const int32_t* NoIndexes() noexcept {
    static constexpr int32_t none[1] = {0};
    return none;
}

inline IndexView ViewOf(const IntArray& indexes) noexcept {
    if (!indexes) return IndexView();
    return IndexView(indexes->empty() ? NoIndexes() : indexes->data(), indexes->size());
}

// T is a template argument and Name a function name: neither takes parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KORVANE_EMPTY_ARRAY(Name, T)                                                  \
    static const SharedArray<T>& Name() {                                             \
        static const SharedArray<T> empty = std::make_shared<const std::vector<T>>(); \
        return empty;                                                                 \
    }
// NOLINTEND(bugprone-macro-parentheses)

// Lets the list readers build records straight over their shared storage.
struct RecordAccess;

// The fields every resource kind has.
class ResourceFields {
public:
    TextView Name() const noexcept { return m_Owner ? m_Name : ViewOf(m_OwnTexts[0]); }
    TextView Variant() const noexcept { return m_Owner ? m_Variant : ViewOf(m_OwnTexts[1]); }
    TextView Extension() const noexcept { return m_Owner ? m_Extension : ViewOf(m_OwnTexts[2]); }
    uint8_t LoadType() const noexcept { return m_LoadType; }
    int32_t Length() const noexcept { return m_Length; }
    int32_t HashCode() const noexcept { return m_HashCode; }

    friend bool operator==(const ResourceFields& a, const ResourceFields& b) noexcept {
        return a.Name() == b.Name() && a.Variant() == b.Variant() && a.Extension() == b.Extension() &&
               a.m_LoadType == b.m_LoadType && a.m_Length == b.m_Length && a.m_HashCode == b.m_HashCode;
    }

protected:
    ResourceFields(OptionalText name, OptionalText variant, OptionalText extension, uint8_t loadType,
                   int32_t length, int32_t hashCode, IntArray indexes = nullptr)
        : m_OwnTexts{(CheckName(name, false), std::move(name)), std::move(variant), std::move(extension)},
          m_OwnIndexArray(std::move(indexes)),
          m_LoadType(loadType),
          m_Length(length),
          m_HashCode(hashCode) {}
    // Over storage that holds the views' bytes; the name is checked.
    ResourceFields(Owner owner, TextView name, TextView variant, TextView extension, uint8_t loadType,
                   int32_t length, int32_t hashCode, IndexView indexes = {})
        : m_Owner(std::move(owner)),
          m_Name((CheckName(name, false), name)),
          m_Variant(variant),
          m_Extension(extension),
          m_Indexes(indexes),
          m_LoadType(loadType),
          m_Length(length),
          m_HashCode(hashCode) {}

    // The asset indexes of the kinds that have them.
    IndexView Indexes() const noexcept { return m_Owner ? m_Indexes : ViewOf(m_OwnIndexArray); }

    // A record read from a file views the storage of its list; one built
    // from values keeps them (views into them would not survive a move).
    Owner m_Owner;
    TextView m_Name;
    TextView m_Variant;
    TextView m_Extension;
    IndexView m_Indexes;
    OptionalText m_OwnTexts[3];
    IntArray m_OwnIndexArray;
    uint8_t m_LoadType = 0;
    int32_t m_Length = 0;
    int32_t m_HashCode = 0;
};

// A name and an index array: an asset with its dependencies, a resource
// group with its resources. Stored like the resource fields above.
template <bool MayBeEmpty>
class NamedIndexes {
public:
    TextView Name() const noexcept { return m_Owner ? m_Name : ViewOf(m_OwnName); }

protected:
    NamedIndexes() = default;
    NamedIndexes(OptionalText name, IntArray indexes)
        : m_OwnName((CheckName(name, MayBeEmpty), std::move(name))),
          m_OwnIndexArray(OrEmpty(std::move(indexes), EmptyIntArray())) {}
    NamedIndexes(Owner owner, TextView name, IndexView indexes)
        : m_Owner(std::move(owner)), m_Name((CheckName(name, MayBeEmpty), name)), m_Indexes(indexes) {}

    IndexView Indexes() const noexcept { return m_Owner ? m_Indexes : ViewOf(m_OwnIndexArray); }

private:
    KORVANE_EMPTY_ARRAY(EmptyIntArray, int32_t)

    Owner m_Owner;
    TextView m_Name;
    IndexView m_Indexes;
    OptionalText m_OwnName;
    IntArray m_OwnIndexArray;
};

// The package list (Updatable false) and the updatable list (true): the same
// shape, the updatable resources carrying their compressed download too.
template <bool Updatable>
class AssetVersionList {
public:
    class Asset : public NamedIndexes</*MayBeEmpty=*/false> {
    public:
        Asset() = default;  // the zero value: no name, no array
        Asset(OptionalText name, IntArray dependencyAssetIndexes)
            : NamedIndexes(std::move(name), std::move(dependencyAssetIndexes)) {}

        IndexView GetDependencyAssetIndexes() const noexcept { return Indexes(); }

        friend bool operator==(const Asset& a, const Asset& b) noexcept {
            return a.Name() == b.Name() && a.GetDependencyAssetIndexes() == b.GetDependencyAssetIndexes();
        }

    private:
        friend struct VersionListDetail::RecordAccess;
        Asset(Owner owner, TextView name, IndexView dependencyAssetIndexes)
            : NamedIndexes(std::move(owner), name, dependencyAssetIndexes) {}
    };

    class Resource : public ResourceFields {
    public:
        Resource(OptionalText name, OptionalText variant, OptionalText extension, uint8_t loadType,
                 int32_t length, int32_t hashCode, IntArray assetIndexes) requires(!Updatable)
            : ResourceFields(std::move(name), std::move(variant), std::move(extension), loadType, length,
                             hashCode, OrEmpty(std::move(assetIndexes), EmptyIntArray())) {}
        Resource(OptionalText name, OptionalText variant, OptionalText extension, uint8_t loadType,
                 int32_t length, int32_t hashCode, int32_t zipLength, int32_t zipHashCode,
                 IntArray assetIndexes) requires(Updatable)
            : ResourceFields(std::move(name), std::move(variant), std::move(extension), loadType, length,
                             hashCode, OrEmpty(std::move(assetIndexes), EmptyIntArray())),
              m_ZipLength(zipLength),
              m_ZipHashCode(zipHashCode) {}

        int32_t ZipLength() const noexcept requires(Updatable) { return m_ZipLength; }
        int32_t ZipHashCode() const noexcept requires(Updatable) { return m_ZipHashCode; }
        IndexView GetAssetIndexes() const noexcept { return Indexes(); }

        friend bool operator==(const Resource& a, const Resource& b) noexcept {
            return static_cast<const ResourceFields&>(a) == static_cast<const ResourceFields&>(b) &&
                   a.m_ZipLength == b.m_ZipLength && a.m_ZipHashCode == b.m_ZipHashCode &&
                   a.Indexes() == b.Indexes();
        }

    private:
        friend struct VersionListDetail::RecordAccess;
        Resource(Owner owner, TextView name, TextView variant, TextView extension, uint8_t loadType,
                 int32_t length, int32_t hashCode, int32_t zipLength, int32_t zipHashCode,
                 IndexView assetIndexes)
            : ResourceFields(std::move(owner), name, variant, extension, loadType, length, hashCode,
                             assetIndexes),
              m_ZipLength(zipLength),
              m_ZipHashCode(zipHashCode) {}

        KORVANE_EMPTY_ARRAY(EmptyIntArray, int32_t)

        int32_t m_ZipLength = 0;
        int32_t m_ZipHashCode = 0;
    };

    // The name may be empty, not missing.
    class ResourceGroup : public NamedIndexes</*MayBeEmpty=*/true> {
    public:
        ResourceGroup(OptionalText name, IntArray resourceIndexes)
            : NamedIndexes(std::move(name), std::move(resourceIndexes)) {}

        IndexView GetResourceIndexes() const noexcept { return Indexes(); }

        friend bool operator==(const ResourceGroup& a, const ResourceGroup& b) noexcept {
            return a.Name() == b.Name() && a.GetResourceIndexes() == b.GetResourceIndexes();
        }

    private:
        friend struct VersionListDetail::RecordAccess;
        ResourceGroup(Owner owner, TextView name, IndexView resourceIndexes)
            : NamedIndexes(std::move(owner), name, resourceIndexes) {}
    };

    KORVANE_EMPTY_ARRAY(EmptyAssetArray, Asset)
    KORVANE_EMPTY_ARRAY(EmptyResourceArray, Resource)
    KORVANE_EMPTY_ARRAY(EmptyResourceGroupArray, ResourceGroup)

    // The zero value: not valid, no arrays.
    AssetVersionList() = default;
    AssetVersionList(OptionalText applicableGameVersion, int32_t internalResourceVersion,
                     SharedArray<Asset> assets, SharedArray<Resource> resources,
                     SharedArray<ResourceGroup> resourceGroups)
        : m_IsValid(true),
          m_ApplicableGameVersion(std::move(applicableGameVersion)),
          m_InternalResourceVersion(internalResourceVersion),
          m_Assets(OrEmpty(std::move(assets), EmptyAssetArray())),
          m_Resources(OrEmpty(std::move(resources), EmptyResourceArray())),
          m_ResourceGroups(OrEmpty(std::move(resourceGroups), EmptyResourceGroupArray())) {}

    bool IsValid() const noexcept { return m_IsValid; }
    const OptionalText& ApplicableGameVersion() const noexcept { return m_ApplicableGameVersion; }
    int32_t InternalResourceVersion() const noexcept { return m_InternalResourceVersion; }
    const SharedArray<Asset>& GetAssets() const noexcept { return m_Assets; }
    const SharedArray<Resource>& GetResources() const noexcept { return m_Resources; }
    const SharedArray<ResourceGroup>& GetResourceGroups() const noexcept { return m_ResourceGroups; }

    friend bool operator==(const AssetVersionList& a, const AssetVersionList& b) {
        return a.m_IsValid == b.m_IsValid && a.m_ApplicableGameVersion == b.m_ApplicableGameVersion &&
               a.m_InternalResourceVersion == b.m_InternalResourceVersion &&
               SameItems(a.m_Assets, b.m_Assets) && SameItems(a.m_Resources, b.m_Resources) &&
               SameItems(a.m_ResourceGroups, b.m_ResourceGroups);
    }

private:
    bool m_IsValid = false;
    OptionalText m_ApplicableGameVersion;
    int32_t m_InternalResourceVersion = 0;
    SharedArray<Asset> m_Assets;
    SharedArray<Resource> m_Resources;
    SharedArray<ResourceGroup> m_ResourceGroups;
};

}  // namespace VersionListDetail

// The complete list of a content version shipped with the application.
using PackageVersionList = VersionListDetail::AssetVersionList<false>;
// The remote list of the updatable resource mode.
using UpdatableVersionList = VersionListDetail::AssetVersionList<true>;

// The resources present on the device.
class LocalVersionList {
public:
    class Resource : public VersionListDetail::ResourceFields {
    public:
        Resource(OptionalText name, OptionalText variant, OptionalText extension, uint8_t loadType,
                 int32_t length, int32_t hashCode)
            : ResourceFields(std::move(name), std::move(variant), std::move(extension), loadType, length,
                             hashCode) {}

        friend bool operator==(const Resource& a, const Resource& b) noexcept {
            return static_cast<const ResourceFields&>(a) == static_cast<const ResourceFields&>(b);
        }

    private:
        friend struct VersionListDetail::RecordAccess;
        Resource(VersionListDetail::Owner owner, TextView name, TextView variant, TextView extension,
                 uint8_t loadType, int32_t length, int32_t hashCode)
            : ResourceFields(std::move(owner), name, variant, extension, loadType, length, hashCode) {}
    };

    KORVANE_EMPTY_ARRAY(EmptyResourceArray, Resource)

    LocalVersionList() = default;
    explicit LocalVersionList(SharedArray<Resource> resources)
        : m_IsValid(true),
          m_Resources(VersionListDetail::OrEmpty(std::move(resources), EmptyResourceArray())) {}

    bool IsValid() const noexcept { return m_IsValid; }
    const SharedArray<Resource>& GetResources() const noexcept { return m_Resources; }

    friend bool operator==(const LocalVersionList& a, const LocalVersionList& b) {
        return a.m_IsValid == b.m_IsValid && VersionListDetail::SameItems(a.m_Resources, b.m_Resources);
    }

private:
    bool m_IsValid = false;
    SharedArray<Resource> m_Resources;
};

namespace VersionListDetail {

// Builds records over storage their views point into.
struct RecordAccess {
    template <class Record, class... Args>
    static Record Make(Args&&... args) {
        return Record(std::forward<Args>(args)...);
    }
};

}  // namespace VersionListDetail

#undef KORVANE_EMPTY_ARRAY

}  // namespace Korvane::Resource
