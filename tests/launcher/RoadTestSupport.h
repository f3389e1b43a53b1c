#pragma once

// The road's content, server and launcher for the package-flow tests: a
// content tree written by the package writer, served over 127.0.0.1, the
// real package system on a temporary data folder, and the launcher scene on
// a fake clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/GameQueryServices.h"
#include "launcher/LoadDllPkg.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/hotupdate/SupplementFormat.h"
#include "platform/packages/AssetPackages.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"
#include "tests/launcher/LauncherScene.h"
#include "tests/support/Files.h"
#include "tests/support/LocalServers.h"

namespace RoadTest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline void WriteFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The tree below /content, with the faults a test sets. Doubled slashes in
// paths are merged, as static servers do.
class ContentServer {
public:
    explicit ContentServer(fs::path tree) : m_Tree(std::move(tree)) {
        m_Server.Server().Get(
            R"(/content/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
                std::string path = request.matches[1];
                while (!path.empty() && path.front() == '/') path.erase(0, 1);
                std::chrono::milliseconds delay{0};
                bool refuse = false;
                {
                    std::lock_guard lock(m_Mutex);
                    ++m_Requests[path];
                    refuse = m_Refuse && m_Refuse(path);
                    delay = m_RefuseDelay;
                }
                if (refuse) {
                    std::this_thread::sleep_for(delay);
                    response.status = 503;
                    return;
                }
                if (path.find("package.") == std::string::npos) std::this_thread::sleep_for(PayloadDelay());
                const fs::path file = m_Tree / path;
                std::error_code error;
                if (path.find("..") != std::string::npos || !fs::is_regular_file(file, error)) {
                    response.status = 404;
                    return;
                }
                const Bytes bytes = TestSupport::ReadFileBytes(file);
                response.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
            });
        m_Server.Start();
    }

    std::string Root() const { return m_Server.Url("/content"); }
    // Answers 503 for every path (below /content) that `refuse` names,
    // after `delay`.
    void Refuse(std::function<bool(const std::string&)> refuse,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard lock(m_Mutex);
        m_Refuse = std::move(refuse);
        m_RefuseDelay = delay;
    }
    // Every payload answer waits this long.
    void SlowPayloads(std::chrono::milliseconds delay) {
        std::lock_guard lock(m_Mutex);
        m_PayloadDelay = delay;
    }
    int Requests(const std::string& path) {
        std::lock_guard lock(m_Mutex);
        const auto it = m_Requests.find(path);
        return it == m_Requests.end() ? 0 : it->second;
    }
    // Requests for payload files (anything but the version and manifests).
    int PayloadRequests() {
        std::lock_guard lock(m_Mutex);
        int count = 0;
        for (const auto& [path, n] : m_Requests)
            if (path.find("package.version") == std::string::npos &&
                path.find(".manifest") == std::string::npos)
                count += n;
        return count;
    }

private:
    fs::path m_Tree;
    TestSupport::LocalHttpServer m_Server;
    std::mutex m_Mutex;
    std::map<std::string, int> m_Requests;
    std::function<bool(const std::string&)> m_Refuse;
    std::chrono::milliseconds m_RefuseDelay{0};
    std::chrono::milliseconds m_PayloadDelay{0};

    std::chrono::milliseconds PayloadDelay() {
        std::lock_guard lock(m_Mutex);
        return m_PayloadDelay;
    }
};

struct TaggedFile {
    std::string assetPath;
    std::string text;
};

// The two packages as the content build makes them.
class RoadContent {
public:
    explicit RoadContent(fs::path tree) : m_Tree(std::move(tree)) {}

    Signing::KeyPair publisher = Signing::GenerateKeyPair();
    // Signs the code files; the manifest is always signed by the publisher.
    Bytes codeSigningKey = publisher.secretKey;
    // The gameplay module's bytes (a shared library).
    Bytes gameplayModule;
    std::vector<TaggedFile> tagged;
    // Code files left out of the code package.
    std::vector<std::string> leaveOut;
    // Changes a code file after it was signed.
    std::function<void(const std::string& fileName, Bytes& signedBytes)> tamper;
    std::string sceneJson = R"({"name":"Ostel","objects":[{"name":"Main"}]})";
    // Payload file name of every code and tagged file written last, by its
    // file name or asset path.
    std::map<std::string, std::string> payloadOf;

    fs::path PackageFolder(const std::string& package) const { return m_Tree / "CodeUp/PC" / package; }

    // Returns the payload file names of the tagged files, in their order.
    std::vector<std::string> WriteCode(const std::string& version = "c1", uint64_t sequence = 1,
                                       const std::string& package = std::string(Content::CodePackageName)) {
        Packages::Format::PackageWriter writer(package, version, sequence);
        std::vector<std::pair<std::string, Bytes>> files{
            {LoadDllPkg::GameplayModuleFileName, gameplayModule}};
        for (size_t i = 0; i < LoadDllPkg::AOTMetaAssemblyFiles.size(); ++i)
            files.emplace_back(LoadDllPkg::AOTMetaAssemblyFiles[i], HotUpdate::Supplement::Write(i));
        for (auto& [name, bytes] : files) {
            if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
            Bytes signedBytes = Signing::SignCodeFile(package, name, bytes, codeSigningKey);
            if (tamper) tamper(name, signedBytes);
            payloadOf[name] = writer
                                  .AddFile(signedBytes, ".bytes", {},
                                           {{std::string(Content::CodeAssetFolder) + name, "",
                                             Packages::Format::AssetKind::RawFile}})
                                  .FileName;
        }
        std::vector<std::string> payloads;
        for (const TaggedFile& file : tagged) {
            payloads.push_back(writer
                                   .AddFile(ToBytes(file.text), ".bytes",
                                            {std::string(Content::TaggedFilesTag)},
                                            {{file.assetPath, "", Packages::Format::AssetKind::RawFile}})
                                   .FileName);
            payloadOf[file.assetPath] = payloads.back();
        }
        EXPECT_EQ(writer.WriteTo(PackageFolder(package), publisher.secretKey), "");
        return payloads;
    }

    void WriteRes(const std::string& version = "r1", uint64_t sequence = 1) {
        Packages::Format::PackageWriter writer(std::string(Content::ResourcePackageName), version, sequence);
        writer.AddFile(ToBytes(sceneJson), ".scene", {},
                       {{"Assets/ResPackage/Ostel.scene", std::string(Content::MainSceneName),
                         Packages::Format::AssetKind::Scene}});
        EXPECT_EQ(
            writer.WriteTo(PackageFolder(std::string(Content::ResourcePackageName)), publisher.secretKey),
            "");
    }

private:
    fs::path m_Tree;
};

// A temporary folder with the tree, the data folder and the built-in
// resources; the package system, the server and the launcher on top.
class Road {
public:
    fs::path root;
    fs::path data;
    fs::path builtin;
    RoadContent content;
    ContentServer server;
    std::unique_ptr<LauncherTest::LauncherScene> launcher;
    std::vector<std::string> statuses;
    std::vector<std::string> boxes;

    explicit Road(const std::string& name)
        : root(MakeRoot(name)),
          data(root / "data"),
          builtin(root / "builtin"),
          content(root / "tree"),
          server(root / "tree") {
        fs::create_directories(data);
        fs::create_directories(builtin);
        Engine::BuiltinResources::SetFolder(builtin.string());
        BuildinFilesDetail::ResetForTests();
        LoadDllPkg::s_assetDatas.clear();
        LoadDllPkg::s_GameplayModule = {};
    }
    ~Road() {
        launcher.reset();
        Packages::AssetSystem::Destroy();
        BuildinFilesDetail::ResetForTests();
        Engine::BuiltinResources::SetFolder("");
        LoadDllPkg::s_assetDatas.clear();
        fs::remove_all(root);
    }

    // A new start of the application: a fresh package system on the same
    // data folder and a fresh launcher scene.
    LoadDllPkg& Start(std::optional<std::string> persistentDataPath = std::nullopt,
                      Engine::Platform platform = Engine::Platform::Desktop) {
        launcher.reset();
        Packages::AssetSystem::Destroy();
        BuildinFilesDetail::ResetForTests();
        Packages::Settings settings;
        settings.persistentDataPath = data.string();
        settings.builtinResourcesPath = builtin.string();
        settings.publicKey = content.publisher.publicKey;
        settings.timeoutScale = 0.05;
        EXPECT_EQ(Packages::AssetSystem::Initialize(settings), "");
        Engine::ApplicationServices services;
        services.persistentDataPath = persistentDataPath ? *persistentDataPath : data.string();
        services.platform = platform;
        launcher = std::make_unique<LauncherTest::LauncherScene>(std::move(services));
        LoadDllPkg& boot = *launcher->boot;
        boot.hostServerIP = server.Root();
        boot.publisherKey = content.publisher.publicKey;
        launcher->loading->Init();
        statuses.clear();
        boxes.clear();
        launcher->loading->m_Text->onTextSet = [this](const std::string& text) { statuses.push_back(text); };
        launcher->loading->MsgUIText->onTextSet = [this](const std::string& text) { boxes.push_back(text); };
        // The scene's first frame: its components start (the gate, with no
        // SDK here, logs its own lines).
        launcher->engine.Step(0);
        return boot;
    }

    LoadDllPkg* Boot() const { return launcher ? LoadDllPkg::inst : nullptr; }
    Engine::Runtime& Runtime() { return *launcher->engine.runtime; }
    bool BoxShown() const { return LoadDllPkg::inst && launcher->loading->IsMsgUIShown(); }

    // Frames of 1/16 s on the fake clock until `done` (bounded in real time,
    // since the transfers are real).
    bool RunUntil(const std::function<bool()>& done, double step = 0.0625, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            launcher->engine.Step(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Runs until the code package flow started last has ended.
    bool RunFlow() {
        return RunUntil([this] { return !LoadDllPkg::inst || !LoadDllPkg::inst->PackageFlow().IsRunning(); });
    }
    bool RunFlow(const Engine::RoutineHandle& flow) {
        return RunUntil([&] { return !flow.IsRunning(); });
    }
    bool MainSceneActive() {
        Engine::Scene* scene = Runtime().ActiveScene();
        return scene && scene->Name() == Content::MainSceneName;
    }
    // Every frame for `seconds` of fake time.
    void Frames(double seconds) {
        for (double t = 0; t < seconds; t += 0.0625) {
            launcher->engine.Step(0.0625);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    static fs::path MakeRoot(const std::string& name) {
        const fs::path path = fs::temp_directory_path() / ("road-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }
};

}  // namespace RoadTest
