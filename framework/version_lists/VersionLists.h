#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The version lists: immutable values describing one content version. Arrays
// are shared between copies and never change after construction; a missing
// array argument becomes the type's one shared empty array.
namespace Korvane::Resource {

template <class T>
using SharedArray = std::shared_ptr<const std::vector<T>>;
using IntArray = SharedArray<int32_t>;
using OptionalText = std::optional<std::string>;

namespace VersionListDetail {

[[noreturn]] void ThrowNameInvalid();

inline void CheckName(const OptionalText& name, bool mayBeEmpty) {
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

// T is a template argument and Name a function name: neither takes parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KORVANE_EMPTY_ARRAY(Name, T)                                                  \
    static const SharedArray<T>& Name() {                                             \
        static const SharedArray<T> empty = std::make_shared<const std::vector<T>>(); \
        return empty;                                                                 \
    }
// NOLINTEND(bugprone-macro-parentheses)

// The fields every resource kind has.
class ResourceFields {
public:
    const OptionalText& Name() const noexcept { return m_Name; }
    const OptionalText& Variant() const noexcept { return m_Variant; }
    const OptionalText& Extension() const noexcept { return m_Extension; }
    uint8_t LoadType() const noexcept { return m_LoadType; }
    int32_t Length() const noexcept { return m_Length; }
    int32_t HashCode() const noexcept { return m_HashCode; }

    friend bool operator==(const ResourceFields&, const ResourceFields&) = default;

protected:
    ResourceFields(OptionalText name, OptionalText variant, OptionalText extension, uint8_t loadType,
                   int32_t length, int32_t hashCode)
        : m_Name((CheckName(name, false), std::move(name))),
          m_Variant(std::move(variant)),
          m_Extension(std::move(extension)),
          m_LoadType(loadType),
          m_Length(length),
          m_HashCode(hashCode) {}

    OptionalText m_Name;
    OptionalText m_Variant;
    OptionalText m_Extension;
    uint8_t m_LoadType = 0;
    int32_t m_Length = 0;
    int32_t m_HashCode = 0;
};

// The package list (Updatable false) and the updatable list (true): the same
// shape, the updatable resources carrying their compressed download too.
template <bool Updatable>
class AssetVersionList {
public:
    class Asset {
    public:
        KORVANE_EMPTY_ARRAY(EmptyIntArray, int32_t)

        Asset() = default;  // the zero value: no name, no array
        Asset(OptionalText name, IntArray dependencyAssetIndexes)
            : m_Name((CheckName(name, false), std::move(name))),
              m_DependencyAssetIndexes(OrEmpty(std::move(dependencyAssetIndexes), EmptyIntArray())) {}

        const OptionalText& Name() const noexcept { return m_Name; }
        const IntArray& GetDependencyAssetIndexes() const noexcept { return m_DependencyAssetIndexes; }

        friend bool operator==(const Asset& a, const Asset& b) {
            return a.m_Name == b.m_Name && SameItems(a.m_DependencyAssetIndexes, b.m_DependencyAssetIndexes);
        }

    private:
        OptionalText m_Name;
        IntArray m_DependencyAssetIndexes;
    };

    class Resource : public ResourceFields {
    public:
        KORVANE_EMPTY_ARRAY(EmptyIntArray, int32_t)

        Resource(OptionalText name, OptionalText variant, OptionalText extension, uint8_t loadType,
                 int32_t length, int32_t hashCode, IntArray assetIndexes) requires(!Updatable)
            : ResourceFields(std::move(name), std::move(variant), std::move(extension), loadType, length,
                             hashCode),
              m_AssetIndexes(OrEmpty(std::move(assetIndexes), EmptyIntArray())) {}
        Resource(OptionalText name, OptionalText variant, OptionalText extension, uint8_t loadType,
                 int32_t length, int32_t hashCode, int32_t zipLength, int32_t zipHashCode,
                 IntArray assetIndexes) requires(Updatable)
            : ResourceFields(std::move(name), std::move(variant), std::move(extension), loadType, length,
                             hashCode),
              m_ZipLength(zipLength),
              m_ZipHashCode(zipHashCode),
              m_AssetIndexes(OrEmpty(std::move(assetIndexes), EmptyIntArray())) {}

        int32_t ZipLength() const noexcept requires(Updatable) { return m_ZipLength; }
        int32_t ZipHashCode() const noexcept requires(Updatable) { return m_ZipHashCode; }
        const IntArray& GetAssetIndexes() const noexcept { return m_AssetIndexes; }

        friend bool operator==(const Resource& a, const Resource& b) {
            return static_cast<const ResourceFields&>(a) == static_cast<const ResourceFields&>(b) &&
                   a.m_ZipLength == b.m_ZipLength && a.m_ZipHashCode == b.m_ZipHashCode &&
                   SameItems(a.m_AssetIndexes, b.m_AssetIndexes);
        }

    private:
        int32_t m_ZipLength = 0;
        int32_t m_ZipHashCode = 0;
        IntArray m_AssetIndexes;
    };

    class ResourceGroup {
    public:
        KORVANE_EMPTY_ARRAY(EmptyIntArray, int32_t)

        // The name may be empty, not missing.
        ResourceGroup(OptionalText name, IntArray resourceIndexes)
            : m_Name((CheckName(name, true), std::move(name))),
              m_ResourceIndexes(OrEmpty(std::move(resourceIndexes), EmptyIntArray())) {}

        const OptionalText& Name() const noexcept { return m_Name; }
        const IntArray& GetResourceIndexes() const noexcept { return m_ResourceIndexes; }

        friend bool operator==(const ResourceGroup& a, const ResourceGroup& b) {
            return a.m_Name == b.m_Name && SameItems(a.m_ResourceIndexes, b.m_ResourceIndexes);
        }

    private:
        OptionalText m_Name;
        IntArray m_ResourceIndexes;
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

        friend bool operator==(const Resource&, const Resource&) = default;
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

#undef KORVANE_EMPTY_ARRAY

}  // namespace Korvane::Resource
