// The resource module in package resource mode: the resource component sets
// the mode, the module reads the package list from its read-only folder and
// serves each asset from its resource's file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "framework/core/KorvaneEntry.h"
#include "framework/core/KorvaneException.h"
#include "framework/version_lists/PackageAssetIndex.h"
#include "framework/version_lists/ResourceMode.h"
#include "platform/kit/KitModules.h"
#include "platform/kit/ResourceComponent.h"
#include "platform/kit/ResourceManager.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/support/Files.h"

using TestSupport::WriteFile;

namespace fs = std::filesystem;
using Korvane::KorvaneEntry;
using namespace Korvane::Resource;

namespace {

// Provides a folder with resource files and, on request, a package list that describes them. A
// test can start the module through a component, as StartInPackageMode does, or configure the
// manager directly. The list is not written in SetUp, so a test can also see what happens without
// one.
class PackageModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "package-mode-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string's own buffer, so the name is copied
        // to m_Folder only after the call.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        m_Folder = pattern;
        // Version 0 keeps no extension, so its lists name files without one.
        for (const std::string extension : {"", ".dat"}) {
            // A file is named after its resource, then the variant if there is one, then the
            // extension: ui/main.dat and tables.hd.dat, or ui/main and tables.hd without the
            // extension.
            Write("ui/main" + extension, "prefab");
            Write("tables.hd" + extension, std::string("\x00\x01\xFF", 3));
        }
        Kit::RegisterFrameworkModules();
    }
    void TearDown() override {
        // Empty in a test that never started an engine, where reset does nothing. Otherwise the
        // components go before the framework they use.
        m_Engine.reset();
        KorvaneEntry::Shutdown();
        fs::remove_all(m_Folder);
    }

    void Write(const std::string& name, const std::string& content) { WriteFile(m_Folder / name, content); }

    // Writes the same list in the given format version, replacing an earlier one, so both versions
    // can be tested over one folder.
    void WriteList(uint8_t version) {
        using Asset = PackageVersionList::Asset;
        using Resource = PackageVersionList::Resource;
        // Each resource names its assets by their position in the asset list: {1} gives tables.hd
        // the asset Assets/Tables/Items.txt.
        const auto indexes = [](std::vector<int32_t> v) {
            return std::make_shared<const std::vector<int32_t>>(v);
        };
        // The sizes 6 and 3 match the files written in SetUp, "prefab" and three bytes. No file is
        // ever written for ui/lost, which makes its asset listed but impossible to load.
        const PackageVersionList list(
            "1.0", 7,
            std::make_shared<const std::vector<Asset>>(std::vector{Asset("Assets/UI/Main.prefab", nullptr),
                                                                   Asset("Assets/Tables/Items.txt", nullptr),
                                                                   Asset("Assets/UI/Lost.prefab", nullptr)}),
            std::make_shared<const std::vector<Resource>>(
                std::vector{Resource("ui/main", std::nullopt, "dat", 0, 6, 1, indexes({0})),
                            Resource("tables", "hd", "dat", 5, 3, 2, indexes({1})),
                            Resource("ui/lost", std::nullopt, "dat", 0, 6, 3, indexes({2}))}),
            nullptr);
        AllVersionListSerializers writers;
        Engine::IO::WriteFileReplacing(m_Folder / VersionListFileName, [&](Engine::IO::Stream& stream) {
            return writers.Package.Serialize(stream, list, version);
        });
    }

    // Wakes a resource component set to package mode over the folder.
    ResourceManager& StartInPackageMode() {
        // Mode and folder have to be set before the scene is loaded, because the component passes
        // them to the module when it starts in the step below. The returned manager belongs to the
        // framework and is valid until KorvaneEntry::Shutdown.
        auto scene = std::make_unique<Engine::Scene>("Main");
        auto* component = scene->CreateObject("Korvane")->AddComponent<Kit::ResourceComponent>();
        component->ResourceMode = ResourceMode::Package;
        component->ReadOnlyPath = m_Folder.string();
        m_Engine = std::make_unique<EngineTest::FakeRuntime>();
        m_Engine->Load(std::move(scene));
        m_Engine->Step();
        return dynamic_cast<ResourceManager&>(*KorvaneEntry::GetModule<IResourceManager>("Data"));
    }

    fs::path m_Folder;
    std::unique_ptr<EngineTest::FakeRuntime> m_Engine;
};

}  // namespace

TEST_F(PackageModeTest, ServesAssetsThroughThePackageListOfEitherVersion) {
    for (const uint8_t version : {uint8_t{0}, uint8_t{1}}) {
        WriteList(version);
        ResourceManager& manager = StartInPackageMode();
        EXPECT_EQ(ResourceMode::Package, manager.GetResourceMode());
        EXPECT_EQ(HasAssetResult::Asset, manager.HasAsset("Assets/UI/Main.prefab"));
        EXPECT_EQ(HasAssetResult::Binary, manager.HasAsset("Assets/Tables/Items.txt"));  // by load type
        EXPECT_EQ(HasAssetResult::NotExist, manager.HasAsset("Assets/UI/Other.prefab"));
        EXPECT_EQ(HasAssetResult::NotExist, manager.HasAsset("ui/main.dat"));  // files are not assets

        std::vector<std::string> answers;
        // Successes and failures go into one list of texts, so a single comparison checks the
        // results and their order.
        const LoadAssetCallbacks assets(
            [&](const std::string& name, const std::any& asset, float, const std::any&) {
                answers.push_back(name + " = " + *std::any_cast<std::shared_ptr<const std::string>>(asset));
            },
            [&](const std::string& name, LoadResourceStatus status, const std::string&, const std::any&) {
                answers.push_back(name + " failed " + std::to_string(static_cast<int>(status)));
            });
        const LoadBinaryCallbacks binaries(
            [&](const std::string& name, const BinaryData& bytes, float, const std::any&) {
                answers.push_back(name + " = " + std::to_string(bytes->size()) + " bytes");
            },
            [&](const std::string& name, LoadResourceStatus status, const std::string&, const std::any&) {
                answers.push_back(name + " failed " + std::to_string(static_cast<int>(status)));
            });
        manager.LoadAsset("Assets/UI/Main.prefab", 0, assets, {});
        manager.LoadBinary("Assets/Tables/Items.txt", binaries, {});
        manager.LoadAsset("Assets/UI/Other.prefab", 0, assets, {});
        manager.LoadAsset("Assets/UI/Lost.prefab", 0, assets, {});  // listed, but its file is missing
        // A single update answers all four loads in request order. The two that fail are also
        // answered here and not inside the load call.
        KorvaneEntry::Update(0, 0);
        // An asset missing from the list and a listed asset without its file report the same
        // status.
        EXPECT_EQ(
            (std::vector<std::string>{"Assets/UI/Main.prefab = prefab", "Assets/Tables/Items.txt = 3 bytes",
                                      "Assets/UI/Other.prefab failed 2", "Assets/UI/Lost.prefab failed 2"}),
            answers)
            << int{version};
        // The next version needs a manager that has not read a list yet. The engine goes first,
        // then the modules, and registering them again leaves the framework as SetUp did.
        m_Engine.reset();
        KorvaneEntry::Shutdown();
        Kit::RegisterFrameworkModules();
    }
}

TEST_F(PackageModeTest, AListThatCannotBeReadFailsInitialisation) {
    // Taken from the framework without a scene, so nothing but this test configures the manager.
    auto& manager = dynamic_cast<ResourceManager&>(*KorvaneEntry::GetModule<IResourceManager>("Data"));
    manager.SetResourceMode(ResourceMode::Package);
    manager.SetReadOnlyPath(m_Folder);
    try {
        // No list has been written yet, so reading it has to fail.
        manager.InitResources();
        FAIL() << "no failure";
    } catch (const Korvane::KorvaneException& e) {
        // With a start position of 0, rfind can match only at the beginning. The result 0
        // therefore means that the message starts with this text; what follows the path is left
        // open.
        EXPECT_EQ(0u, e.Message().rfind(
                          "Parse package version list '" + (m_Folder / "KorvaneVersion.dat").string(), 0))
            << e.Message();
    }
    // From here on the file is present and valid, which leaves the unregistered reader as the only
    // reason for the next failure.
    WriteList(1);
    // The mode was set on the module alone, so no reader is registered.
    EXPECT_THROW(manager.InitResources(), Korvane::KorvaneException);
    RegisterVersionListCallbacks(ResourceMode::Package, manager.GetVersionListSerializers());
    // The same manager succeeds after two failed attempts, so a failed initialisation can be
    // repeated once its cause is gone.
    manager.InitResources();
    EXPECT_EQ(HasAssetResult::Asset, manager.HasAsset("Assets/UI/Main.prefab"));
}
