#include "launcher/LoadDllPkg.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "launcher/mainferrowsdk.h"
#include "platform/engine/Application.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/net/HttpRequest.h"

namespace {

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

}  // namespace

LoadDllPkg::LoadDllPkg() {
    RegisterMethod("CheckNetwork", [this] { CheckNetwork(); });
}

void LoadDllPkg::Awake() {
    Engine::Debug::LogError("LoadDllPkg Awake");
    inst = this;
}

void LoadDllPkg::OnDestroy() {
    // The controller goes with its scene; never leave the static dangling.
    if (inst == this) inst = nullptr;
}

void LoadDllPkg::Update() {
    if (LastCheckTime == 0) return;
    const float now = Engine::Time::SinceStart();
    if (!(now - LastCheckTime > 300.0f)) return;
    LastCheckTime = now;
    if (Reachable()) return;
    if (downloader) downloader->PauseDownload();
    ShowNetworkBox();
}

void LoadDllPkg::StartLoad() {
    Engine::Debug::LogError("LoadDllPkg StartLoad");
    if (mainLoading) mainLoading->Init();
    StartRoutine(DoWWWGetIP());
}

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

std::string LoadDllPkg::ApplyConfigAnswer(const std::string& text) {
    if (text.empty()) return "Server config parse failure.  WebUrl=" + WebUrl + " ";
    const std::vector<std::string> fields = SplitAtBars(text);
    if (fields.size() < 2) return "Server config error.  not appVersion =" + appVersion + " ";
    if (fields[0] != "1") return "Server config error. Rulest =" + fields[0] + " ";
    hostServerIP = fields[1];
    return "Server config ok.  hostServerIP=" + hostServerIP + " ";
}

void LoadDllPkg::CheckNetwork() {
    LastCheckTime = Engine::Time::SinceStart();
    if (Reachable()) {
        RetryDownLoad();
        return;
    }
    ShowNetworkBox();
}

void LoadDllPkg::ShowNetworkBox() {
    if (!mainLoading) return;
    mainLoading->ShowMsgUI(
        kNetworkMessage, [this] { Retry(); }, kRetryCaption, [this] { QuitGame(); }, kQuitCaption);
}

void LoadDllPkg::Retry() {
    // A download that already ended has nothing to resume.
    if (downloader && downloader->IsRunning()) {
        downloader->ResumeDownload();
        return;
    }
    if (IsInvoking("CheckNetwork")) CancelInvoke("CheckNetwork");
    Invoke("CheckNetwork", 1.0f);
}

void LoadDllPkg::QuitGame() {
    Engine::Application::Quit();
}

void LoadDllPkg::RetryDownLoad() {
    if (m_PackageFlow.IsRunning()) StopRoutine(m_PackageFlow);
    m_PackageFlow = StartRoutine(DownLoadAssetsByPkg({}, "DefaultPackage"));
}

Engine::Routine LoadDllPkg::DownLoadAssetsByPkg(std::function<void()> onDownloadComplete,
                                                std::string packageName) {
    (void)onDownloadComplete;
    (void)packageName;
    // The package steps run on the asset package system; until it is in
    // place the flow waits at its start.
    co_await Engine::WaitUntil{[] { return false; }};
}

void LoadDllPkg::CreateFileDirectory(const std::string& filePath) {
    MakeDirectories(std::filesystem::path(filePath).parent_path());
}

void LoadDllPkg::CreateDirectory(const std::string& directory) {
    MakeDirectories(directory);
}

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
    Engine::RegisterComponent<LoadDllPkg>("LoadDllPkg")
        .Field("WebUrl", &LoadDllPkg::WebUrl)
        .Field("hostServerIP", &LoadDllPkg::hostServerIP)
        .Field("appVersion", &LoadDllPkg::appVersion)
        .Field("PlayMode", &LoadDllPkg::PlayMode)
        .Field("mainLoading", &LoadDllPkg::mainLoading);
    Engine::RegisterComponent<mainferrowsdk>("mainferrowsdk");
}
