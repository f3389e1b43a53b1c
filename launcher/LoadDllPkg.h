#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/MainLoading.h"
#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"
#include "platform/hotupdate/HotUpdate.h"
#include "platform/packages/AssetPackages.h"

// The boot controller of the launcher scene: the configuration request, the
// network watchdog, the package flows of the code and resource packages, the
// code loading and the start of the main scene, and the retry and quit
// actions of every launcher message box. Main thread only.
class LoadDllPkg : public Engine::Component {
public:
    // Where the files of one package are: base + "/" + file name.
    class RemoteServices : public Packages::IRemoteServices {
    public:
        RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
            : m_DefaultHostServer(std::move(defaultHostServer)),
              m_FallbackHostServer(std::move(fallbackHostServer)) {}
        std::string GetRemoteMainURL(const std::string& fileName) override {
            return m_DefaultHostServer + "/" + fileName;
        }
        std::string GetRemoteFallbackURL(const std::string& fileName) override {
            return m_FallbackHostServer + "/" + fileName;
        }

    private:
        const std::string m_DefaultHostServer;
        const std::string m_FallbackHostServer;
    };

    // The controller of the launcher scene while that scene lives.
    static inline LoadDllPkg* inst = nullptr;

    std::string WebUrl = "http://config.veldmark.invalid:8082/config/config_Url.ashx";
    std::string hostServerIP = "http://content.veldmark.invalid/";
    std::string appVersion = "v1.0.4";
    // The package system's play mode; the launcher always uses remote hosting.
    int32_t PlayMode = 0;
    Engine::Ref<MainLoading> mainLoading;
    float LastCheckTime = 0;
    std::shared_ptr<Packages::ResourceDownloader> downloader;
    // The publisher's Ed25519 public key that every code file must be signed
    // with; without one no code file passes.
    std::vector<uint8_t> publisherKey;

    // Code files read from the code package, as read (signature trailer
    // included), by file name.
    static std::map<std::string, std::vector<uint8_t>> s_assetDatas;
    static const std::vector<std::string> AOTMetaAssemblyFiles;
    static const std::string GameplayModuleFileName;
    // The gameplay module that LoadAOT loaded last; nothing reads it.
    static HotUpdate::ModuleHandle s_GameplayModule;

    LoadDllPkg();
    ~LoadDllPkg() override;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    void StartLoad();
    static void CreateFileDirectory(const std::string& filePath);
    static void CreateDirectory(const std::string& directory);

    void CheckNetwork();
    void Retry();
    void QuitGame();
    void RetryDownLoad();

    std::string GetHostServerURL(const std::string& packagename) const;

    void OnDownloadErrorFunction(const std::string& fileName, const std::string& error);
    void OnDownloadProgressUpdateFunction(int totalDownloadCount, int currentDownloadCount,
                                          int64_t totalDownloadBytes, int64_t currentDownloadBytes);
    void OnDownloadOverFunction(bool isSucceed);
    void OnStartDownloadFileFunction(const std::string& fileName, int64_t sizeBytes);

    // The entry of s_assetDatas; throws std::out_of_range for a name without one.
    static const std::vector<uint8_t>& ReadBytesFromBuildinFiles(const std::string& dllName);
    // Hands the 17 supplements to the code-module runtime, in list order.
    static void LoadMetadataForAOTAssemblies();
    void LoadAOT();
    void StartGame();
    void Run_InstantiateComponentByAsset();

    // Reads the body of a configuration answer that arrived without error:
    // takes the content root it names and returns the line to log.
    std::string ApplyConfigAnswer(const std::string& text);

    // The code package flow that the last RetryDownLoad started.
    const Engine::RoutineHandle& PackageFlow() const { return m_PackageFlow; }
    // Starts a package flow; RetryDownLoad and the code package flow use it.
    Engine::RoutineHandle StartPackageFlow(std::function<void()> onDownloadComplete, std::string packageName);

    static constexpr const char* kNetworkMessage = "网络异常,请检查网络状态";
    static constexpr const char* kDownloadErrorMessage = "网络异常,请检查网络状态.";
    static constexpr const char* kDownloadFailedMessage = "网络异常,请检查网络状态!";
    static constexpr const char* kRetryCaption = "重试";
    static constexpr const char* kQuitCaption = "退出游戏";

private:
    Engine::Routine DoWWWGetIP();
    Engine::Routine DownLoadAssetsByPkg(std::function<void()> onDownloadComplete, std::string packageName);
    Engine::Routine Download(std::string packagename, std::shared_ptr<bool> succeeded);
    Engine::Routine ExtractTaggedFiles(std::shared_ptr<Packages::ResourcePackage> package,
                                       std::vector<bool> downloadFlags);
    void ShowNetworkBox();
    void ShowPackageBox(const std::string& message);
    void SetStatus(const std::string& text);
    // False (and the box shown) when a code file is missing or not signed
    // by the publisher.
    bool VerifyCodeFiles();

    Engine::RoutineHandle m_PackageFlow;
    // The code package the code files were last read from (their signatures
    // name it).
    std::string m_CodePackageName = "DefaultPackage";
    bool m_CodeCheckFailed = false;
    // Downloader callbacks may outlive the controller; they hold this weakly.
    std::shared_ptr<LoadDllPkg*> m_Self;
};

// Registers the launcher's components (and the UI toolkit's) for its scene
// description.
void RegisterLauncherComponents();
