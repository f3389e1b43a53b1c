/*
 * Takes the launcher from the server's config answer to the main scene. StartLoad requests the
 * host address, and CheckNetwork then starts a package flow for the code package. That flow
 * downloads the package, reads its code files into s_assetDatas and calls LoadAOT, which checks
 * signatures before loading anything; a second flow then fetches the resource package and ends in
 * StartGame. The steps run as routines, and a failed package step shows a box from which the
 * player can retry or quit.
 */
#include "launcher/LoadDllPkg.h"

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "launcher/GameQueryServices.h"
#include "launcher/mainferrowsdk.h"
#include "platform/engine/Application.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/net/HttpRequest.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"

// The code files as read from the package, signature trailer included, keyed by file name.
// DownLoadAssetsByPkg fills it; VerifyCodeFiles and the loading methods read it.
std::map<std::string, std::vector<uint8_t>> LoadDllPkg::s_assetDatas;
const std::vector<std::string> LoadDllPkg::AOTMetaAssemblyFiles(Content::AOTMetaAssemblyFiles.begin(),
                                                                Content::AOTMetaAssemblyFiles.end());
const std::string LoadDllPkg::GameplayModuleFileName(Content::GameplayModuleFileName);
// Static, so the handle outlives this controller, which goes away with the launcher scene.
HotUpdate::ModuleHandle LoadDllPkg::s_GameplayModule;

namespace {

using Packages::OperationStatus;

// Keeps empty fields: "1|HOST" gives "1" and "HOST", "1|" gives "1" and an empty text, and an
// empty text gives one empty field.
std::vector<std::string> SplitAtBars(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// A failure is only logged here; the copy that needs the directory then fails with a reason of its
// own.
void MakeDirectories(const std::filesystem::path& directory) {
    std::error_code error;
    if (directory.empty() || std::filesystem::exists(directory, error)) return;
    std::filesystem::create_directories(directory, error);
    if (error)
        Engine::Debug::LogError("Cannot create directory " + directory.string() + ": " + error.message());
}

bool Reachable() {
    return Engine::Application::Reachability() != Engine::NetworkReachability::NotReachable;
}

// Matches a part of the name, so a longer name that contains the code package's name is treated as
// a code package too.
bool IsCodePackage(const std::string& packageName) {
    return packageName.find(Content::CodePackageName) != std::string::npos;
}

std::string RemoveAll(std::string text, std::string_view part) {
    // An empty part would be found at the same place forever.
    if (part.empty()) return text;
    // The search goes on from the place of the cut, so occurrences directly behind one another all
    // go: removing "ab" from "ababc" leaves "c".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

// A ".." segment would leave the extraction root; "a..b" is a plain name.
bool HasParentSegment(const std::string& path) {
    size_t start = 0;
    // Equality admits the empty segment after a trailing slash. After the last segment start
    // becomes size() + 1, which ends the loop before compare could throw for a position past the
    // end. In "a/../b" the second segment starts at 2, is two characters long and matches.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (path.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
        start = slash + 1;
    }
    return false;
}

// Copies through a temporary file beside the destination, so a failed copy
// leaves the old copy in place. Empty text on success, else the reason.
std::string CopyReplacing(const std::string& source, const std::string& destination) {
    static std::atomic<unsigned> counter{0};
    // The process id and the counter give each copy its own temporary name, so two copies to one
    // destination do not write into the same file. Staying in the destination's folder lets the
    // rename replace the old file in one step.
    const std::string temporary =
        destination + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::error_code error;
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing, error);
    if (!error) std::filesystem::rename(temporary, destination, error);
    if (!error) return {};
    // A separate code, so that the clean-up does not overwrite the reason returned below.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return error.message();
}

// The loaders get the code without its signature trailer. A span owns nothing, so the stored bytes
// must stay in place while it is in use.
std::span<const uint8_t> Body(const std::vector<uint8_t>& signedBytes) {
    return Signing::CodeFileBody(signedBytes);
}

}  // namespace

// m_Self holds a pointer to this controller, and downloader callbacks keep only weak references to
// it. The methods are registered by name because Invoke, IsInvoking and CancelInvoke refer to them
// by text; the spellings must agree.
LoadDllPkg::LoadDllPkg() : m_Self(std::make_shared<LoadDllPkg*>(this)) {
    RegisterMethod("CheckNetwork", [this] { CheckNetwork(); });
    RegisterMethod("Run_InstantiateComponentByAsset", [this] { Run_InstantiateComponentByAsset(); });
}

LoadDllPkg::~LoadDllPkg() = default;

void LoadDllPkg::Awake() {
    Engine::Debug::LogError("LoadDllPkg Awake");
    inst = this;
}

void LoadDllPkg::OnDestroy() {
    // The controller goes with its scene; never leave the static dangling,
    // and no downloader callback reaches it any more.
    if (inst == this) inst = nullptr;
    m_Self.reset();
}

void LoadDllPkg::Update() {
    // Zero means that no check has been made yet; CheckNetwork sets the time and so starts this
    // periodic test.
    if (LastCheckTime == 0) return;
    const float now = Engine::Time::SinceStart();
    // With the last check at 20, the next one waits until the clock has passed 320.
    if (!(now - LastCheckTime > 300.0f)) return;
    LastCheckTime = now;
    if (Reachable()) return;
    // Paused rather than cancelled, so that Retry can resume it from the box.
    if (downloader) downloader->PauseDownload();
    ShowNetworkBox();
}

void LoadDllPkg::StartLoad() {
    Engine::Debug::LogError("LoadDllPkg StartLoad");
    if (mainLoading) mainLoading->Init();
    // The player (or the test) starts the package system with its settings
    // before the launcher scene; it brings no logger of its own.
    StartRoutine(DoWWWGetIP());
}

// The config answer is not required to go on: after an error or an unusable answer hostServerIP
// keeps the value it had, and CheckNetwork runs either way.
Engine::Routine LoadDllPkg::DoWWWGetIP() {
    const std::string url = WebUrl + "?appVersion=" + appVersion;
    auto request = co_await Net::HttpRequest::Get(url)->Send();
    const std::string line =
        request->IsHttpError() || request->IsNetworkError()
            ? "Server config error  WebUrl=" + WebUrl + "\n www.error=" + request->Error()
            : ApplyConfigAnswer(request->Text());
    Engine::Debug::Log(line);
    CheckNetwork();
}

// Changes hostServerIP only for an answer whose first field is exactly "1" and which has a second
// field. "1|HOST" sets it to HOST, while "0|HOST" and a lone "1" leave it alone. Further fields
// are ignored, and the host is taken as it stands, without trimming. The returned text is for the
// log.
std::string LoadDllPkg::ApplyConfigAnswer(const std::string& text) {
    if (text.empty()) return "Server config parse failure.  WebUrl=" + WebUrl + " ";
    const std::vector<std::string> fields = SplitAtBars(text);
    if (fields.size() < 2) return "Server config error.  not appVersion =" + appVersion + " ";
    if (fields[0] != "1") return "Server config error. Rulest =" + fields[0] + " ";
    hostServerIP = fields[1];
    return "Server config ok.  hostServerIP=" + hostServerIP + " ";
}

void LoadDllPkg::CheckNetwork() {
    // Set before the branch, so the periodic test in Update counts from this check whatever its
    // result.
    LastCheckTime = Engine::Time::SinceStart();
    if (Reachable()) {
        RetryDownLoad();
        return;
    }
    ShowNetworkBox();
}

// The confirm button leads to Retry, which may resume a paused download. ShowPackageBox leads to
// RetryDownLoad instead, because after a failed package step the flow has to start over. Without
// mainLoading neither shows anything, and the launcher waits where it is.
void LoadDllPkg::ShowNetworkBox() {
    if (!mainLoading) return;
    mainLoading->ShowMsgUI(
        kNetworkMessage, [this] { Retry(); }, kRetryCaption, [this] { QuitGame(); }, kQuitCaption);
}

void LoadDllPkg::ShowPackageBox(const std::string& message) {
    if (!mainLoading) return;
    mainLoading->ShowMsgUI(
        message, [this] { RetryDownLoad(); }, kRetryCaption, [this] { QuitGame(); }, kQuitCaption);
}

void LoadDllPkg::SetStatus(const std::string& text) {
    if (mainLoading) mainLoading->OnSetText(text);
}

void LoadDllPkg::Retry() {
    // A download that already ended has nothing to resume.
    if (downloader && downloader->Status() == Packages::DownloaderStatus::Running) {
        downloader->ResumeDownload();
        return;
    }
    // Dropping a pending call first means that repeated presses leave one check scheduled, not
    // several.
    if (IsInvoking("CheckNetwork")) CancelInvoke("CheckNetwork");
    Invoke("CheckNetwork", 1.0f);
}

void LoadDllPkg::QuitGame() {
    Engine::Application::Quit();
}

// Starts with the code package even if the resource package was the one that failed; the resource
// flow follows once the code is loaded again. A code flow still running is stopped first, so that
// two do not fill s_assetDatas side by side.
void LoadDllPkg::RetryDownLoad() {
    if (m_PackageFlow.IsRunning()) StopRoutine(m_PackageFlow);
    m_PackageFlow = StartPackageFlow([this] { LoadAOT(); }, std::string(Content::CodePackageName));
}

Engine::RoutineHandle LoadDllPkg::StartPackageFlow(std::function<void()> onDownloadComplete,
                                                   std::string packageName) {
    return StartRoutine(DownLoadAssetsByPkg(std::move(onDownloadComplete), std::move(packageName)));
}

// The version is part of the path everywhere but on the desktop. With host H, version 1.2 and
// package P, Android gives "H/CodeUp/Android/1.2/P" and the desktop "H/CodeUp/PC/P". The host must
// not end in a slash, or the address gets two.
std::string LoadDllPkg::GetHostServerURL(const std::string& packagename) const {
    switch (Engine::Application::CurrentPlatform()) {
        case Engine::Platform::Android:
            return hostServerIP + "/CodeUp/Android/" + appVersion + "/" + packagename;
        case Engine::Platform::IOS:
            return hostServerIP + "/CodeUp/IPhone/" + appVersion + "/" + packagename;
        case Engine::Platform::Web:
            return hostServerIP + "/CodeUp/WebGL/" + appVersion + "/" + packagename;
        case Engine::Platform::Desktop:
            break;
    }
    return hostServerIP + "/CodeUp/PC/" + packagename;
}

// Runs the steps in order: create and initialise, version, manifest, download, then for a code
// package read and extract its files. A failed step up to the download shows a box and ends the
// routine. A package that already exists skips initialisation, so a retry after a failed version
// request begins with that request. The parameters are taken by value because the routine outlives
// the call that starts it.
Engine::Routine LoadDllPkg::DownLoadAssetsByPkg(std::function<void()> onDownloadComplete,
                                                std::string packageName) {
    namespace Assets = Packages::AssetSystem;
    std::shared_ptr<Packages::ResourcePackage> package = Assets::TryGetPackage(packageName);
    if (!package) {
        package = Assets::CreatePackage(packageName);
        if (!package) {
            // The package system was not started (or refused the name).
            SetStatus("资源包初始化成功");
            Engine::Debug::LogError("资源包初始化失败：no package " + packageName);
            ShowPackageBox(kNetworkMessage);
            co_return;
        }
        Assets::SetDefaultPackage(package);
        const std::string url = GetHostServerURL(packageName);
        Packages::HostPlayModeParameters parameters;
        parameters.RemoteServices = std::make_shared<RemoteServices>(url, url);
        parameters.BuildinQueryServices = std::make_shared<GameQueryServices>();
        auto initialization = co_await package->InitializeAsync(std::move(parameters));
        SetStatus("资源包初始化成功");
        if (initialization->Status() != OperationStatus::Succeeded) {
            // Otherwise a retry would find the package by name and skip the initialisation that
            // has just failed.
            Assets::DestroyPackage(packageName);
            Engine::Debug::LogError("资源包初始化失败：" + initialization->Error());
            ShowPackageBox(kNetworkMessage);
            co_return;
        }
        Engine::Debug::Log("资源包初始化成功！" + packageName);
        co_await Engine::NextFrame{};
    }

    SetStatus("资源包初始化成功.");
    auto version = co_await package->UpdatePackageVersionAsync(true, 60);
    if (version->Status() != OperationStatus::Succeeded) {
        Engine::Debug::LogError(version->Error());
        Engine::Debug::LogError("资源包初始化失败：" + version->Error());
        ShowPackageBox(kNetworkMessage);
        co_return;
    }
    SetStatus("资源包初始化成功..");
    const std::string packageVersion = version->PackageVersion();
    Engine::Debug::Log("Updated package Version : " + packageName + ":" + packageVersion);
    auto manifest = co_await package->UpdatePackageManifestAsync(packageVersion, true, 60);
    if (manifest->Status() != OperationStatus::Succeeded) {
        Engine::Debug::LogError(manifest->Error());
        ShowPackageBox(kNetworkMessage);
        co_return;
    }
    SetStatus("资源包初始化成功...");
    const bool codePackage = IsCodePackage(packageName);
    // Taken before the download, because ExtractTaggedFiles must know which files this run
    // fetched, and afterwards they are no longer missing.
    std::vector<bool> downloadFlags;
    if (codePackage) {
        for (const Packages::AssetInfo& asset : package->GetAssetInfos(std::string(Content::TaggedFilesTag)))
            downloadFlags.push_back(package->IsNeedDownloadFromRemote(asset));
    }

    // Download is a routine without a result, so it reports through this shared flag. It sets the
    // flag only on success and has shown its own box otherwise, which is why the flow can end
    // silently below.
    auto downloaded = std::make_shared<bool>(false);
    co_await Download(packageName, downloaded);
    if (!*downloaded) co_return;
    SetStatus("资源包初始化成功....");

    if (codePackage) {
        // VerifyCodeFiles checks the signatures against this package name, so it must be set
        // before the callback runs.
        m_CodePackageName = packageName;
        std::vector<std::string> moduleFiles{GameplayModuleFileName};
        moduleFiles.insert(moduleFiles.end(), AOTMetaAssemblyFiles.begin(), AOTMetaAssemblyFiles.end());
        for (const std::string& fileName : moduleFiles) {
            auto file =
                co_await package->LoadRawFileAsync(std::string(Content::CodeAssetFolder) + fileName, 0);
            if (file->Status() == OperationStatus::Succeeded) {
                s_assetDatas[fileName] = file->GetRawFileData();
            } else {
                // Never leave the bytes of an older version to be loaded.
                s_assetDatas.erase(fileName);
                Engine::Debug::LogError("Cannot read the code file " + fileName + ": " + file->Error());
            }
        }
        co_await ExtractTaggedFiles(package, std::move(downloadFlags));
    }

    if (!onDownloadComplete) co_return;
    // The callback returns nothing, so LoadAOT reports a failed check through this member.
    // Clearing it first keeps a failure of an earlier attempt from blocking this one.
    m_CodeCheckFailed = false;
    onDownloadComplete();
    // The resource package is fetched only after the code has passed its check.
    if (codePackage && !m_CodeCheckFailed)
        StartPackageFlow([this] { StartGame(); }, std::string(Content::ResourcePackageName));
}

// Copies the tagged files into the persistent data folder: those this run downloaded, and those
// whose copy is missing. A file that cannot be copied is logged and the loop goes on with the
// next. Flag i belongs to tagged file i, so both lists must come from the same tag in the same
// order.
Engine::Routine LoadDllPkg::ExtractTaggedFiles(std::shared_ptr<Packages::ResourcePackage> package,
                                               std::vector<bool> downloadFlags) {
    const std::vector<Packages::AssetInfo> tagged =
        package->GetAssetInfos(std::string(Content::TaggedFilesTag));
    const std::string root = Engine::Application::PersistentDataPath();
    if (downloadFlags.empty()) co_return;
    SetStatus("资源包解压中...");
    // Keeps the index inside both lists should their lengths differ.
    const size_t count = std::min(downloadFlags.size(), tagged.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string& assetPath = tagged[i].AssetPath;
        // A path made of the prefix followed by "a/b.bin" ends up as "a/b.bin" below the root.
        const std::string relative = RemoveAll(assetPath, Content::BuildinFilesPrefix);
        const std::string destination = root + "/" + relative;
        std::error_code error;
        // A copy lost after an earlier run (or never made, when a download
        // failed after fetching this file) is put in place again.
        const bool copyMissing =
            !root.empty() && !HasParentSegment(relative) && !std::filesystem::exists(destination, error);
        // With an empty root or a parent segment copyMissing is false, so the two messages below
        // appear only for a file that was downloaded in this run.
        if (!downloadFlags[i] && !copyMissing) continue;
        if (root.empty()) {
            Engine::Debug::LogError("No persistent data path: not copied " + assetPath);
            continue;
        }
        if (HasParentSegment(relative)) {
            Engine::Debug::LogError("Not copied, its path leaves the data folder: " + assetPath);
            continue;
        }
        auto file = co_await package->LoadRawFileAsync(assetPath, 0);
        if (file->Status() != OperationStatus::Succeeded) {
            Engine::Debug::LogError("Cannot load " + assetPath + " to copy it: " + file->Error());
            continue;
        }
        // The temporary file is created in this folder too, so the folder has to exist before the
        // copy.
        CreateFileDirectory(destination);
        if (const std::string failure = CopyReplacing(file->GetRawFilePath(), destination);
            !failure.empty()) {
            Engine::Debug::LogError("Cannot copy " + assetPath + " to " + destination + ": " + failure);
            continue;
        }
        // Counts positions in the list, not copies made: after the second of four files the slider
        // gets 2/4 = 0.5, even if the first was skipped. The casts avoid an integer division.
        if (mainLoading)
            mainLoading->OnUPdateSlider(static_cast<float>(i + 1) / static_cast<float>(tagged.size()));
    }
}

Engine::Routine LoadDllPkg::Download(std::string packagename, std::shared_ptr<bool> succeeded) {
    std::shared_ptr<Packages::ResourcePackage> package = Packages::AssetSystem::TryGetPackage(packagename);
    if (!package) {
        Engine::Debug::Log("更新失败");
        ShowPackageBox(kDownloadFailedMessage);
        co_return;
    }
    std::shared_ptr<Packages::ResourceDownloader> created = package->CreateResourceDownloader(10, 3, 60);
    // The member lets Update, Retry and the error handler reach the running download. The local
    // pointer keeps it alive here when one of them clears or replaces the member.
    downloader = created;
    if (created->TotalDownloadCount() == 0) {
        *succeeded = true;
        co_return;
    }
    // The callbacks may fire after the controller is gone. OnDestroy releases m_Self, after which
    // lock() gives null and they do nothing.
    std::weak_ptr<LoadDllPkg*> self = m_Self;
    created->OnDownloadErrorCallback = [self](const std::string& fileName, const std::string& error) {
        if (auto boot = self.lock()) (*boot)->OnDownloadErrorFunction(fileName, error);
    };
    created->OnDownloadProgressCallback = [self](int totalCount, int currentCount, int64_t totalBytes,
                                                 int64_t currentBytes) {
        if (auto boot = self.lock())
            (*boot)->OnDownloadProgressUpdateFunction(totalCount, currentCount, totalBytes, currentBytes);
    };
    created->OnDownloadOverCallback = [self](bool isSucceed) {
        if (auto boot = self.lock()) (*boot)->OnDownloadOverFunction(isSucceed);
    };
    created->OnStartDownloadFileCallback = [self](const std::string& fileName, int64_t sizeBytes) {
        if (auto boot = self.lock()) (*boot)->OnStartDownloadFileFunction(fileName, sizeBytes);
    };
    // Begins only after the callbacks are in place, so that no early event is lost.
    created->BeginDownload();
    co_await created;
    // The error handler clears the member and a newer flow replaces it; in both cases this
    // download no longer counts, whatever its own status says.
    if (downloader == created && created->Status() == Packages::DownloaderStatus::Succeeded) {
        Engine::Debug::Log("更新完成");
        downloader = nullptr;
        *succeeded = true;
        co_return;
    }
    Engine::Debug::Log("更新失败");
    ShowPackageBox(kDownloadFailedMessage);
}

// One failed file ends the whole download. Clearing the member also tells Download, once it
// resumes, that this attempt has failed.
void LoadDllPkg::OnDownloadErrorFunction(const std::string& fileName, const std::string& error) {
    Engine::Debug::Log("下载出错：文件名：" + fileName + "，错误信息：" + error);
    if (downloader) {
        downloader->PauseDownload();
        downloader->CancelDownload();
        downloader = nullptr;
    }
    ShowPackageBox(kDownloadErrorMessage);
}

void LoadDllPkg::OnDownloadProgressUpdateFunction(int totalDownloadCount, int currentDownloadCount,
                                                  int64_t totalDownloadBytes, int64_t currentDownloadBytes) {
    (void)totalDownloadCount;
    (void)currentDownloadCount;
    // The slider takes the current amount first and the total second, the reverse of this
    // callback's order. Progress goes by bytes; the file counts are not used.
    if (mainLoading) mainLoading->OnUPdateSlider(currentDownloadBytes, totalDownloadBytes);
}

// Download reads the outcome from the downloader's status after its wait, so there is nothing to
// do here.
void LoadDllPkg::OnDownloadOverFunction(bool isSucceed) {
    (void)isSucceed;
}

void LoadDllPkg::OnStartDownloadFileFunction(const std::string& fileName, int64_t sizeBytes) {
    (void)fileName;
    (void)sizeBytes;
}

// Returns a reference into s_assetDatas, which is valid until the entry is erased. LoadAOT does
// not meet the exception, because VerifyCodeFiles has already found each file it asks for.
const std::vector<uint8_t>& LoadDllPkg::ReadBytesFromBuildinFiles(const std::string& dllName) {
    const auto entry = s_assetDatas.find(dllName);
    if (entry == s_assetDatas.end())
        throw std::out_of_range("The code file '" + dllName + "' was not read from the code package.");
    return entry->second;
}

// The result of each load is dropped, so a file that is refused does not stop the ones after it.
void LoadDllPkg::LoadMetadataForAOTAssemblies() {
    for (const std::string& name : AOTMetaAssemblyFiles)
        (void)HotUpdate::LoadMetadataForAOTAssembly(Body(ReadBytesFromBuildinFiles(name)),
                                                    HotUpdate::HomologousImageMode::SuperSet);
}

// Checks all code files before the first one is loaded, so a single bad file keeps the others out
// as well. It stops at the first failure, logs the reason and shows one box.
bool LoadDllPkg::VerifyCodeFiles() {
    std::vector<std::string> files(AOTMetaAssemblyFiles);
    files.push_back(GameplayModuleFileName);
    for (const std::string& name : files) {
        const auto entry = s_assetDatas.find(name);
        const char* reason = nullptr;
        if (entry == s_assetDatas.end()) {
            reason = "it was not read";
        } else {
            switch (Signing::VerifyCodeFile(m_CodePackageName, name, entry->second, publisherKey)) {
                case Signing::CodeSignatureCheck::Valid:
                    // Goes on with the next file of the loop, not just out of the switch; the
                    // other cases leave with a reason set.
                    continue;
                case Signing::CodeSignatureCheck::MissingTrailer:
                    reason = "it carries no signature";
                    break;
                case Signing::CodeSignatureCheck::BadSignature:
                    reason = "its signature is not the publisher's";
                    break;
            }
        }
        Engine::Debug::LogError("Code file " + name + " failed its signature check: " + reason);
        ShowPackageBox(kNetworkMessage);
        return false;
    }
    return true;
}

// The order matters: signatures first, then the metadata, then the gameplay module. On a failed
// check nothing is loaded, and the flag keeps DownLoadAssetsByPkg from starting the resource
// package.
void LoadDllPkg::LoadAOT() {
    if (!VerifyCodeFiles()) {
        m_CodeCheckFailed = true;
        return;
    }
    LoadMetadataForAOTAssemblies();
    s_GameplayModule = HotUpdate::LoadModule(Body(ReadBytesFromBuildinFiles(GameplayModuleFileName)),
                                             GameplayModuleFileName);
}

void LoadDllPkg::StartGame() {
    // The text must match the name registered in the constructor.
    Invoke("Run_InstantiateComponentByAsset", 1.0f);
}

void LoadDllPkg::Run_InstantiateComponentByAsset() {
    std::shared_ptr<Packages::ResourcePackage> package =
        Packages::AssetSystem::TryGetPackage(std::string(Content::ResourcePackageName));
    if (!package) {
        Engine::Debug::LogError("No package " + std::string(Content::ResourcePackageName) + " to start from");
        return;
    }
    // The flow sets the default only when it creates a package, so the default could still be
    // another one here.
    Packages::AssetSystem::SetDefaultPackage(package);
    auto scene =
        package->LoadSceneAsync(std::string(Content::MainSceneName), Engine::LoadSceneMode::Single, false, 0);
    // The load ends this controller; the handler must not need it.
    scene->Completed([](Packages::SceneHandle& handle) {
        if (handle.Status() == OperationStatus::Succeeded) handle.ActivateScene();
    });
}

// For "a/b/c.bin" this creates "a/b"; a bare file name has an empty parent and creates nothing.
void LoadDllPkg::CreateFileDirectory(const std::string& filePath) {
    MakeDirectories(std::filesystem::path(filePath).parent_path());
}

void LoadDllPkg::CreateDirectory(const std::string& directory) {
    MakeDirectories(directory);
}

// Must run before a scene that holds these components is loaded. The texts are the names that
// scene files use for the components and their fields, so renaming a member in the code must leave
// its text as it is.
void RegisterLauncherComponents() {
    Engine::RegisterUiComponents();
    Engine::RegisterComponent<MainLoading>("MainLoading")
        .Field("m_Slider", &MainLoading::m_Slider)
        .Field("m_Text", &MainLoading::m_Text)
        .Field("LoadingNumText", &MainLoading::LoadingNumText)
        .Field("MsgUI", &MainLoading::MsgUI)
        .Field("MsgUIText", &MainLoading::MsgUIText)
        .Field("ConfirmBut", &MainLoading::ConfirmBut)
        .Field("CancelBut", &MainLoading::CancelBut)
        .Field("LoadingTestText", &MainLoading::LoadingTestText)
        .Field("GameVersionText", &MainLoading::GameVersionText)
        .Field("defaultBg", &MainLoading::defaultBg)
        .Field("DefaultBgLoading", &MainLoading::DefaultBgLoading)
        .Field("GameAnnouncement", &MainLoading::GameAnnouncement)
        .Field("m_pJumpVideo", &MainLoading::m_pJumpVideo)
        .Field("UIFrom", &MainLoading::UIFrom)
        .Field("TipMsgCD", &MainLoading::TipMsgCD)
        .Field("sliderOpen", &MainLoading::sliderOpen)
        .Field("slider_V", &MainLoading::slider_V)
        .Field("speed", &MainLoading::speed)
        .Field("MaxSpeed", &MainLoading::MaxSpeed)
        .Field("CheckTime", &MainLoading::CheckTime)
        .Field("LastCheckTime", &MainLoading::LastCheckTime)
        .Field("IsEnd", &MainLoading::IsEnd);
    // hostServerIP from the scene is the fallback that stays in use when the server gives no
    // usable config answer.
    Engine::RegisterComponent<LoadDllPkg>("LoadDllPkg")
        .Field("WebUrl", &LoadDllPkg::WebUrl)
        .Field("hostServerIP", &LoadDllPkg::hostServerIP)
        .Field("appVersion", &LoadDllPkg::appVersion)
        .Field("PlayMode", &LoadDllPkg::PlayMode)
        .Field("mainLoading", &LoadDllPkg::mainLoading);
    Engine::RegisterComponent<mainferrowsdk>("mainferrowsdk");
}
