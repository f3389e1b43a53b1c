#pragma once

// Shared body of the version-list fuzz targets: read the input as one kind of
// file; when it reads, write it again and read that back, which must give
// the same list. Clean failures are expected; anything else (another
// exception, a crash, a mismatch) aborts and is a finding.

#include <any>
#include <cstdlib>
#include <set>

#include "framework/core/KorvaneException.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/ResourceMode.h"

namespace VersionListFuzz {

using namespace Korvane::Resource;

template <class Run>
bool Cleanly(Run run) {
    try {
        run();
        return true;
    } catch (const Korvane::KorvaneException&) {
    } catch (const Engine::IO::EndOfStreamException&) {
    }
    return false;
}

// Whether a list read from format version 0 survives another trip through
// it: unique names, every asset in exactly one resource, no broken index.
template <class List>
bool SurvivesVersion0(const List& list) {
    const auto& assets = *list.GetAssets();
    std::set<std::string> names;
    for (const auto& asset : assets) {
        if (!asset.Name() || !names.emplace(*asset.Name()).second) return false;
        for (const int32_t d : asset.GetDependencyAssetIndexes()) {
            if (d < 0 || static_cast<size_t>(d) >= assets.size()) return false;
        }
    }
    std::vector<int> listed(assets.size());
    for (const auto& resource : *list.GetResources()) {
        for (const int32_t a : resource.GetAssetIndexes()) {
            if (a < 0 || static_cast<size_t>(a) >= assets.size() || ++listed[static_cast<size_t>(a)] > 1)
                return false;
        }
    }
    for (const int count : listed) {
        if (count != 1) return false;
    }
    return true;
}
inline bool SurvivesVersion0(const LocalVersionList&) {
    return true;
}

template <class Serializer>
void RoundTrip(Serializer& serializer, const uint8_t* data, size_t size) {
    using List = std::decay_t<decltype(serializer.Deserialize(std::declval<Engine::IO::Stream&>()))>;
    List list;
    Engine::IO::MemoryStream input{std::span<const uint8_t>(data, size)};
    if (!Cleanly([&] { list = serializer.Deserialize(input); })) return;

    const uint8_t version = data[3];
    if (version == 0 && !SurvivesVersion0(list)) return;
    Engine::IO::MemoryStream output;
    bool written = false;
    // A text of invalid bytes grows when cleaned and may no longer fit.
    if (!Cleanly([&] { written = serializer.Serialize(output, list, version); })) return;
    if (!written) std::abort();
    Engine::IO::MemoryStream again(output.ToArray());
    List second;
    if (!Cleanly([&] { second = serializer.Deserialize(again); }) || !(second == list)) std::abort();
}

inline AllVersionListSerializers& Serializers() {
    static AllVersionListSerializers serializers;
    return serializers;
}

}  // namespace VersionListFuzz
