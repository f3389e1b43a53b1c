#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "launcher/MainLoading.h"
#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"

// The boot controller of the launcher scene: the configuration request, the
// network watchdog, and the retry and quit actions of every launcher message
// box. Main thread only.
class LoadDllPkg : public Engine::Component {
public:
    // What the controller does with the download that is running.
    class DownloadControl {
    public:
        virtual ~DownloadControl() = default;
        // False once the download succeeded, failed or had nothing to fetch.
        virtual bool IsRunning() const = 0;
        virtual void PauseDownload() = 0;
        virtual void ResumeDownload() = 0;
        virtual void CancelDownload() = 0;
    };

    // The controller of the launcher scene while that scene lives.
    static inline LoadDllPkg* inst = nullptr;

    std::string WebUrl = "http://config.veldmark.invalid:8082/config/config_Url.ashx";
    std::string hostServerIP = "http://content.veldmark.invalid/";
    std::string appVersion = "v1.0.4";
    // The package system's play mode; the launcher always uses remote hosting.
    int32_t PlayMode = 0;
    MainLoading* mainLoading = nullptr;
    float LastCheckTime = 0;
    std::shared_ptr<DownloadControl> downloader;

    LoadDllPkg();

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

    // Reads the body of a configuration answer that arrived without error:
    // takes the content root it names and returns the line to log.
    std::string ApplyConfigAnswer(const std::string& text);

    // The package flow that the last RetryDownLoad started.
    const Engine::RoutineHandle& PackageFlow() const { return m_PackageFlow; }

    static constexpr const char* kNetworkMessage = "网络异常,请检查网络状态";
    static constexpr const char* kRetryCaption = "重试";
    static constexpr const char* kQuitCaption = "退出游戏";

private:
    Engine::Routine DoWWWGetIP();
    Engine::Routine DownLoadAssetsByPkg(std::function<void()> onDownloadComplete, std::string packageName);
    void ShowNetworkBox();

    Engine::RoutineHandle m_PackageFlow;
};

// Registers the launcher's components (and the UI toolkit's) for its scene
// description.
void RegisterLauncherComponents();
