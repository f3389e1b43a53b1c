/*
 * Queues asset loads and answers them through callbacks. LoadAsset and LoadBinary only store a
 * request; Update takes the queue, and Deliver checks each entry, reads it from the current source
 * and reports through Answer or Fail. The source comes from a caller, a content folder or the
 * package list; for the last, InitResources needs the mode, read-only path and serializer
 * callbacks set beforehand. Shutdown drops the queue and silences reads still under way.
 */
#include "platform/kit/ResourceManager.h"

#include <chrono>
#include <utility>

#include "base/ByteStream.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/KorvaneLog.h"
#include "framework/core/Utility.h"
#include "framework/version_lists/PackageAssetIndex.h"
#include "platform/kit/PackageResourceSource.h"

namespace Korvane::Resource {

KORVANE_DEFINE_CLASS(ResourceManager, "Korvane.Resource.ResourceManager", KorvaneModule, IResourceManager)

namespace {

// The text of a text asset, without a UTF-8 byte-order mark.
std::shared_ptr<const std::string> TextOf(const std::vector<uint8_t>& bytes) {
    size_t start = 0;
    // The size test guards the three index reads; a file holding just the mark gives empty text.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    return std::make_shared<const std::string>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                               bytes.end());
}

}  // namespace

void ResourceManager::SetResourceSource(std::shared_ptr<IResourceSource> source) {
    m_Source = std::move(source);
}

void ResourceManager::SetContentFolder(const std::filesystem::path& folder) {
    m_Source = std::make_shared<FolderResourceSource>(folder);
}

void ResourceManager::SetResourceMode(ResourceMode resourceMode) {
    m_ResourceMode = resourceMode;
}
void ResourceManager::SetReadOnlyPath(const std::filesystem::path& path) {
    m_ReadOnlyPath = path;
}
void ResourceManager::SetReadWritePath(const std::filesystem::path& path) {
    m_ReadWritePath = path;
}

VersionListSerializers ResourceManager::GetVersionListSerializers() {
    return {m_PackageVersionListSerializer, m_UpdatableVersionListSerializer, m_ReadOnlyVersionListSerializer,
            m_ReadWriteVersionListSerializer};
}

void ResourceManager::InitResources() {
    // In other modes the source set earlier stays in use.
    if (m_ResourceMode != ResourceMode::Package) return;
    const std::filesystem::path file = m_ReadOnlyPath / VersionListFileName;
    PackageVersionList versionList;
    try {
        Engine::IO::FileStream stream(file, Engine::IO::FileMode::Open);
        versionList = m_PackageVersionListSerializer.Deserialize(stream);
    } catch (...) {
        // A file that can not be opened and a list that can not be parsed both end here. m_Source
        // is not yet touched, so the former source survives a failure.
        throw KorvaneException(Utility::Text::Format("Parse package version list '{0}' failure: {1}",
                                                     file.string(), ExceptionText(std::current_exception())),
                               std::current_exception());
    }
    m_Source = std::make_shared<PackageResourceSource>(versionList, m_ReadOnlyPath);
}

HasAssetResult ResourceManager::HasAsset(const std::string& assetName) {
    if (!m_Source || !IsSafeAssetName(assetName) || !m_Source->Exists(assetName))
        return HasAssetResult::NotExist;
    return m_Source->IsBinary(assetName) ? HasAssetResult::Binary : HasAssetResult::Asset;
}

void ResourceManager::LoadAsset(const std::string& assetName, int32_t,
                                const LoadAssetCallbacks& loadAssetCallbacks, const std::any& userData) {
    // After shutdown a request is dropped without any callback.
    if (m_IsShutdown) return;
    m_PendingLoads.push_back({assetName, false,
                              std::make_shared<const LoadAssetCallbacks>(loadAssetCallbacks), nullptr,
                              userData});
}

void ResourceManager::LoadBinary(const std::string& binaryAssetName,
                                 const LoadBinaryCallbacks& loadBinaryCallbacks, const std::any& userData) {
    if (m_IsShutdown) return;
    // Exactly one of the two callback pointers is set, and the binary flag tells which; check the
    // flag before using either.
    m_PendingLoads.push_back({binaryAssetName, true, nullptr,
                              std::make_shared<const LoadBinaryCallbacks>(loadBinaryCallbacks), userData});
}

void ResourceManager::Update(float, float) {
    // Loads asked for by a callback wait for the next Update.
    std::vector<PendingLoad> due;
    due.swap(m_PendingLoads);
    for (size_t i = 0; i < due.size(); ++i) {
        try {
            Deliver(due[i]);
        } catch (...) {
            // A callback threw: the loads not yet answered keep their place,
            // so each still gets its one answer.
            m_PendingLoads.insert(m_PendingLoads.begin(),
                                  std::make_move_iterator(due.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                                  std::make_move_iterator(due.end()));
            // With five loads due and the second throwing, loads three to five go back in front of
            // those queued meanwhile. The second is not put back, as its callback has already run.
            throw;
        }
    }
}

void ResourceManager::Shutdown() {
    m_PendingLoads.clear();
    // Reads under way hold a weak reference to this token; once it has expired they return before
    // using the manager.
    m_Alive.reset();
    m_IsShutdown = true;
}

void ResourceManager::Deliver(const PendingLoad& load) {
    // The type is compared before existence. Without a source the ending decides: LoadAsset of
    // "a.bytes" fails with TypeError, while LoadAsset of "a.txt" passes here and fails below with
    // NotExist.
    if (load.binary != (m_Source ? m_Source->IsBinary(load.assetName) : load.assetName.ends_with(".bytes"))) {
        Fail(load, LoadResourceStatus::TypeError,
             Utility::Text::Format(
                 load.binary ? "Asset '{0}' is not a binary asset." : "Asset '{0}' is a binary asset.",
                 load.assetName));
        return;
    }
    if (!m_Source || !IsSafeAssetName(load.assetName)) {
        Fail(load, LoadResourceStatus::NotExist,
             Utility::Text::Format("Can not find asset '{0}'.", load.assetName));
        return;
    }
    // The reported duration starts here, so time spent waiting in the queue is not counted.
    const auto start = std::chrono::steady_clock::now();
    // `load` is an element of Update's local vector; a read that finishes later needs its own
    // copy.
    auto answer = std::make_shared<PendingLoad>(load);
    // Shared with the callback, which may run after this function has returned and must still be
    // able to read the flag.
    auto synchronous = std::make_shared<bool>(true);
    std::weak_ptr<bool> alive = m_Alive;
    m_Source->ReadAsync(load.assetName, [this, answer, synchronous, alive, start](ResourceReadResult read) {
        // This test comes first because `this` may no longer be usable when a late read arrives.
        if (alive.expired()) return;
        const float duration = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
        if (*synchronous) {
            // Inside Update: a throwing callback leaves it as before.
            Answer(*answer, std::move(read), duration);
            return;
        }
        // A late answer has no Update around it to restore the queue, so the exception is logged
        // and stops here.
        try {
            Answer(*answer, std::move(read), duration);
        } catch (...) {
            KorvaneLog::Error("Load asset '{0}' callback failure: {1}", answer->assetName,
                              ExceptionText(std::current_exception()));
        }
    });
    *synchronous = false;
}

void ResourceManager::Answer(const PendingLoad& load, ResourceReadResult read, float duration) {
    if (read.status != LoadResourceStatus::Success) {
        Fail(load, read.status, read.errorMessage);
        return;
    }
    if (load.binary) {
        // Moving the bytes into a shared constant vector hands them to the callback without a
        // copy.
        auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(read.bytes));
        load.binaryCallbacks->LoadBinarySuccessCallback()(load.assetName, bytes, duration, load.userData);
    } else {
        // The std::any holds a shared_ptr to a const std::string, and a receiver must cast to
        // exactly that type.
        const std::any asset = TextOf(read.bytes);
        load.assetCallbacks->LoadAssetSuccessCallback()(load.assetName, asset, duration, load.userData);
    }
}

void ResourceManager::Fail(const PendingLoad& load, LoadResourceStatus status,
                           const std::string& errorMessage) {
    const auto& failure = load.binary ? load.binaryCallbacks->LoadBinaryFailureCallback()
                                      : load.assetCallbacks->LoadAssetFailureCallback();
    // A request may come without a failure callback; the warning is then the sole trace of the
    // failed load.
    if (!failure) {
        KorvaneLog::Warning("Load asset '{0}' failure with status '{1}' and no failure callback: {2}",
                            load.assetName, status, errorMessage);
        return;
    }
    failure(load.assetName, status, errorMessage, load.userData);
}

}  // namespace Korvane::Resource
