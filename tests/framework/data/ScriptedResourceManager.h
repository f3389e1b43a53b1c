/*
 * Stands in for resource loading in tests: a load is only noted down and stays pending until the
 * test calls one of the kept callbacks, so success, failure and their timing are the test's
 * choice.
 */
#pragma once

#include <any>
#include <map>
#include <string>
#include <vector>

#include "framework/core/IResourceManager.h"

// A resource manager whose answers the test gives: it records each load and
// keeps the callback sets, so the test can deliver any outcome.
class ScriptedResourceManager final : public Korvane::Resource::IResourceManager {
    KORVANE_CLASS_INLINE(ScriptedResourceManager, "Tests.ScriptedResourceManager",
                         Korvane::Resource::IResourceManager)
public:
    struct Load {
        std::string assetName;
        bool binary;
        int32_t priority;
        std::any userData;
    };

    Korvane::Resource::HasAssetResult HasAsset(const std::string& assetName) override {
        // An asset without a scripted answer does not exist; find keeps the question from adding
        // an entry to the map.
        auto it = answers.find(assetName);
        return it == answers.end() ? Korvane::Resource::HasAssetResult::NotExist : it->second;
    }
    void LoadAsset(const std::string& assetName, int32_t priority,
                   const Korvane::Resource::LoadAssetCallbacks& callbacks,
                   const std::any& userData) override {
        loads.push_back({assetName, false, priority, userData});
        // Only the address is kept, so the caller's callbacks must outlive their use here, and a
        // later load replaces the pointer.
        assetCallbacks = &callbacks;
    }
    void LoadBinary(const std::string& assetName, const Korvane::Resource::LoadBinaryCallbacks& callbacks,
                    const std::any& userData) override {
        // This call has no priority, so -1 fills the field.
        loads.push_back({assetName, true, -1, userData});
        binaryCallbacks = &callbacks;
    }

    std::map<std::string, Korvane::Resource::HasAssetResult> answers;
    std::vector<Load> loads;
    const Korvane::Resource::LoadAssetCallbacks* assetCallbacks = nullptr;
    const Korvane::Resource::LoadBinaryCallbacks* binaryCallbacks = nullptr;
};
