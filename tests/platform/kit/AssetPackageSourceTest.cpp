// The kit's resource module reading a real package: content built by the
// content build, served on 127.0.0.1, updated and downloaded by the package
// system, read through the resource source and the kit's components.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/veldmark-content/ContentBuild.h"
#include "framework/core/KorvaneEntry.h"
#include "platform/engine/Runtime.h"
#include "platform/kit/AssetPackageSource.h"
#include "platform/kit/BaseComponent.h"
#include "platform/kit/ConfigComponent.h"
#include "platform/kit/KitComponents.h"
#include "platform/kit/KitModules.h"
#include "platform/kit/ResourceComponent.h"
#include "platform/kit/ResourceManager.h"
#include "platform/packages/AssetPackages.h"
#include "platform/packages/Signing.h"
#include "tests/support/Files.h"
#include "tests/support/LocalServers.h"

using TestSupport::WriteFile;

namespace fs = std::filesystem;
using namespace Korvane::Resource;

namespace {

// Both addresses lead to the same server, so a fallback request gets the same answer as a main
// one.
class Remote final : public Packages::IRemoteServices {
public:
    explicit Remote(std::string base) : m_Base(std::move(base)) {}
    std::string GetRemoteMainURL(const std::string& fileName) override { return m_Base + "/" + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) override { return m_Base + "/" + fileName; }

private:
    std::string m_Base;
};

// Holds one built and signed package, the server that offers it and the runtime that drives the
// downloads. SetUp only makes the content available; a test that needs the package on the client
// calls UpdatePackage itself, which lets the first test look at the time before.
class AssetPackageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kit-package-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array, and m_Dir may take it only afterwards.
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_Dir = pattern;
        const fs::path source = m_Dir / "src";
        // A config line is split at tabs into an empty first column, the name, another column and
        // the value: the first line gives Title the value Ostel.
        WriteFile(source / "Game.txt", "\tTitle\t\tOstel\n\tLives\t\t3\n");
        // The length is given because the content has a zero byte in the middle.
        WriteFile(source / "Rooms.bytes", std::string("\x01\x00\xFF", 3));
        // Game.txt can be reached by its asset path and by its address, Rooms.bytes by its address
        // alone. The first test depends on this difference.
        WriteFile(source / "content.json", R"({"Packages": [{"Name": "ResPackage", "Files": [
            {"Name": "Game.txt", "AssetPath": "Assets/ResPackage/Config/Game.txt", "Address": "Config/Game.txt"},
            {"Name": "Rooms.bytes", "Address": "Tables/Rooms.bytes"}]}]})");
        // The build gets the secret key and the package system the public key, so both must come
        // from this one call.
        const auto keys = Signing::GenerateKeyPair();
        ContentBuild::BuildOptions options;
        options.source = source;
        options.out = m_Dir / "out";
        options.secretKey = keys.secretKey;
        ContentBuild::Build(options);

        // The mount point is the first part of the URL that UpdatePackage hands to Remote; the two
        // must change together.
        ASSERT_TRUE(m_Server.Server().set_mount_point("/content", (m_Dir / "out/content").string()));
        m_Server.Start();
        m_Runtime = std::make_unique<Engine::Runtime>();
        Packages::Settings settings;
        settings.persistentDataPath = (m_Dir / "data").string();
        settings.builtinResourcesPath = (m_Dir / "out/builtin").string();
        settings.publicKey = keys.publicKey;
        settings.timeoutScale = 0.1;
        // Initialize answers with an error text, and an empty one means success.
        ASSERT_EQ("", Packages::AssetSystem::Initialize(settings));
    }
    // The users go before what they use: first the framework modules, then the runtime, the
    // package system and the server, and the folder they read from last.
    void TearDown() override {
        Korvane::KorvaneEntry::Shutdown();
        m_Runtime.reset();
        Packages::AssetSystem::Destroy();
        m_Server.Stop();
        fs::remove_all(m_Dir);
    }

    template <class Op>
    void Await(const std::shared_ptr<Op>& op) {
        // Runs engine frames until the operation is done, because it makes progress while frames
        // run. A failed ASSERT leaves only this helper, and the calling code continues after it.
        ASSERT_TRUE(TestSupport::RunFramesUntil(
            *m_Runtime, [&] { return op->IsDone(); }, 20));
        ASSERT_EQ(Packages::OperationStatus::Succeeded, op->Status()) << op->Error();
    }

    // The package brought up to date and downloaded, as the launcher does.
    void UpdatePackage() {
        // The steps build on each other: the package is initialised, then asks the server for its
        // version, then loads the manifest of that version, and only then can the downloader be
        // created for the files.
        auto package = Packages::AssetSystem::CreatePackage("ResPackage");
        Await(package->InitializeAsync(
            {std::make_shared<Remote>(m_Server.Url("/content/CodeUp/PC/ResPackage")), nullptr}));
        // Kept in a variable because the version text is read from the operation once it has
        // finished.
        auto version = package->UpdatePackageVersionAsync(true, 60);
        Await(version);
        Await(package->UpdatePackageManifestAsync(version->PackageVersion(), true, 60));
        auto downloader = package->CreateResourceDownloader(10, 3, 60);
        downloader->BeginDownload();
        // The downloader reports a DownloaderStatus and not an OperationStatus, so Await cannot be
        // used for it.
        ASSERT_TRUE(TestSupport::RunFramesUntil(
            *m_Runtime, [&] { return downloader->IsDone(); }, 20));
        ASSERT_EQ(Packages::DownloaderStatus::Succeeded, downloader->Status()) << downloader->Error();
    }

    // For tests without a scene: no component updates the framework there, so the condition itself
    // does it once before each check. Without that call the resource module would never deliver
    // its answers.
    void Frames(const std::function<bool()>& done) {
        ASSERT_TRUE(TestSupport::RunFramesUntil(
            *m_Runtime,
            [&] {
                Korvane::KorvaneEntry::Update(0.016f, 0.016f);
                return done();
            },
            20));
    }

    fs::path m_Dir;
    TestSupport::LocalHttpServer m_Server;
    std::unique_ptr<Engine::Runtime> m_Runtime;
};

// One record for both outcomes, so that the text and binary callbacks can share a list. On success
// content holds the loaded data, on failure the error message.
struct Answer {
    std::string name;
    LoadResourceStatus status = LoadResourceStatus::Success;
    std::string content;
    uint64_t frame = 0;
};

}  // namespace

TEST_F(AssetPackageSourceTest, TheResourceModuleReadsLocationsOfThePackageOnALaterFrame) {
    Kit::RegisterFrameworkModules();
    // The interface is enough for loading, but the source is set on the concrete class, hence the
    // cast.
    auto* manager =
        dynamic_cast<ResourceManager*>(Korvane::KorvaneEntry::GetModule<IResourceManager>("Data"));
    ASSERT_NE(nullptr, manager);
    manager->SetResourceSource(std::make_shared<AssetPackageSource>("ResPackage"));
    std::vector<Answer> answers;
    // The callbacks hold references to the local list and are used for every text load of this
    // test. A text asset arrives as a shared pointer to a constant string; any_cast throws if the
    // stored type differs.
    const LoadAssetCallbacks text(
        [&](const std::string& name, const std::any& asset, float, const std::any&) {
            answers.push_back({name, LoadResourceStatus::Success,
                               *std::any_cast<std::shared_ptr<const std::string>>(asset),
                               m_Runtime->FrameCount()});
        },
        [&](const std::string& name, LoadResourceStatus status, const std::string& message, const std::any&) {
            answers.push_back({name, status, message, m_Runtime->FrameCount()});
        });
    const LoadBinaryCallbacks binary(
        [&](const std::string& name, const BinaryData& bytes, float, const std::any&) {
            answers.push_back({name, LoadResourceStatus::Success, std::string(bytes->begin(), bytes->end()),
                               m_Runtime->FrameCount()});
        },
        [&](const std::string& name, LoadResourceStatus status, const std::string& message, const std::any&) {
            answers.push_back({name, status, message, m_Runtime->FrameCount()});
        });

    // Before the package exists nothing is there, and a load is not ready.
    EXPECT_EQ(HasAssetResult::NotExist, manager->HasAsset("Config/Game.txt"));
    // Even a load that cannot succeed is answered through the failure callback during a later
    // update, not by the call itself.
    manager->LoadAsset("Config/Game.txt", 0, text, {});
    Frames([&] { return !answers.empty(); });
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(LoadResourceStatus::NotReady, answers[0].status) << answers[0].content;
    // The wait for four answers further down counts from an empty list.
    answers.clear();

    UpdatePackage();
    // An address and an asset path are both valid locations, and letter case counts:
    // config/game.txt finds nothing.
    EXPECT_EQ(HasAssetResult::Binary, manager->HasAsset("Tables/Rooms.bytes"));
    EXPECT_EQ(HasAssetResult::Asset, manager->HasAsset("Config/Game.txt"));
    EXPECT_EQ(HasAssetResult::Asset, manager->HasAsset("Assets/ResPackage/Config/Game.txt"));
    EXPECT_EQ(HasAssetResult::NotExist, manager->HasAsset("Config/Missing.txt"));
    EXPECT_EQ(HasAssetResult::NotExist, manager->HasAsset("config/game.txt"));
    // Taken before the requests. Every answer must carry a higher frame number, which rules out a
    // callback that runs inside the load call.
    const uint64_t asked = m_Runtime->FrameCount();
    manager->LoadAsset("Config/Game.txt", 0, text, {});
    manager->LoadBinary("Tables/Rooms.bytes", binary, {});
    manager->LoadAsset("Assets/ResPackage/Config/Game.txt", 0, text, {});
    manager->LoadAsset("Config/Missing.txt", 0, text, {});
    Frames([&] { return answers.size() == 4; });
    for (const Answer& answer : answers) EXPECT_GT(answer.frame, asked) << answer.name;
    // Sorted by name so that the checks do not depend on the order in which the answers came.
    std::map<std::string, Answer> byName;
    for (const Answer& answer : answers) byName[answer.name] = answer;
    EXPECT_EQ("\tTitle\t\tOstel\n\tLives\t\t3\n", byName["Config/Game.txt"].content);
    EXPECT_EQ(byName["Config/Game.txt"].content, byName["Assets/ResPackage/Config/Game.txt"].content);
    EXPECT_EQ(std::string("\x01\x00\xFF", 3), byName["Tables/Rooms.bytes"].content);
    EXPECT_EQ(LoadResourceStatus::AssetError, byName["Config/Missing.txt"].status);
    EXPECT_NE(std::string::npos, byName["Config/Missing.txt"].content.find("Config/Missing.txt"));
}

TEST_F(AssetPackageSourceTest, ThePlayersResourceComponentsReadThePackage) {
    UpdatePackage();
    Kit::RegisterPlayerKit("ResPackage");
    auto scene = std::make_unique<Engine::Scene>("Main");
    Engine::SceneObject* root = scene->CreateObject("Korvane");
    root->AddComponent<Kit::BaseComponent>();
    // A new component takes its package name from the static default that RegisterPlayerKit has
    // filled.
    EXPECT_EQ("ResPackage", root->AddComponent<Kit::ResourceComponent>()->ResourcePackage);
    // Clearing the default affects only components created later, as the next line shows, and
    // keeps the name from reaching other tests in the same process.
    Kit::ResourceComponent::DefaultResourcePackage.clear();
    EXPECT_EQ("", Kit::ResourceComponent().ResourcePackage);
    auto* config = root->AddComponent<Kit::ConfigComponent>();
    m_Runtime->LoadScene(std::move(scene), Engine::LoadSceneMode::Single);
    m_Runtime->RunFrame();  // the components start
    std::vector<std::string> journal;
    config->LoadSuccess.Subscribe(
        [&](Korvane::Object*, const Kit::DataLoadSuccess& e) { journal.push_back("success " + e.name); });
    config->LoadFailure.Subscribe([&](Korvane::Object*, const Kit::DataLoadFailure& e) {
        journal.push_back("failure " + e.name + " " + e.errorMessage);
    });
    config->LoadConfig("Game", "Config/Game.txt");
    // Unlike Frames, this runs the engine alone: here the components in the scene have to update
    // the framework.
    ASSERT_TRUE(TestSupport::RunFramesUntil(
        *m_Runtime, [&] { return !journal.empty(); }, 20));
    EXPECT_EQ(std::vector<std::string>{"success Game"}, journal);
    auto* module = Korvane::KorvaneEntry::GetModule<Korvane::Config::IConfigManager>();
    EXPECT_EQ("Ostel", module->GetString("Title"));
    // The file holds the text 3, which the module converts when asked for an integer.
    EXPECT_EQ(3, module->GetInt("Lives"));
}
