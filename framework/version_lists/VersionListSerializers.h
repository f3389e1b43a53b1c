/*
 * Generates four serializer classes from one macro; they differ only in the list type they handle
 * and in the three header bytes they report.
 */
#pragma once

#include "framework/version_lists/KorvaneSerializer.h"
#include "framework/version_lists/VersionLists.h"

// The four version-list file kinds.
namespace Korvane::Resource {

// Header can be read without an instance, while GetHeader gives the same bytes to code that holds
// only the base.
#define KORVANE_VERSION_LIST_SERIALIZER(Name, T, A, B, C)                           \
    class Name final : public KorvaneSerializer<T> {                                \
    public:                                                                         \
        static constexpr std::array<uint8_t, 3> Header{A, B, C};                    \
        Name() = default;                                                           \
        const std::array<uint8_t, 3>& GetHeader() const override { return Header; } \
    };

// The third byte alone tells the kinds apart, so it must stay unique, above all for the two that
// share LocalVersionList.
KORVANE_VERSION_LIST_SERIALIZER(PackageVersionListSerializer, PackageVersionList, 'K', 'V', 'P')
KORVANE_VERSION_LIST_SERIALIZER(UpdatableVersionListSerializer, UpdatableVersionList, 'K', 'V', 'U')
KORVANE_VERSION_LIST_SERIALIZER(ReadOnlyVersionListSerializer, LocalVersionList, 'K', 'V', 'R')
KORVANE_VERSION_LIST_SERIALIZER(ReadWriteVersionListSerializer, LocalVersionList, 'K', 'V', 'W')

#undef KORVANE_VERSION_LIST_SERIALIZER

}  // namespace Korvane::Resource
