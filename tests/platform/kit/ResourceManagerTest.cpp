/*
 * Drives the resource module through its interface against real files in a temporary folder. The
 * fixture's callbacks turn each answer into a record in one shared list, so tests compare order,
 * kind and content once frames have run. A load call only queues work; KorvaneEntry::Update passes
 * it to the source, and reads from the content folder are answered within that same update. The
 * last test swaps in a source that keeps its completion functions, which separates asking from
 * answering. Modules must be registered before one is fetched, and again after a shutdown.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/KorvaneEntry.h"
#include "platform/kit/KitModules.h"
#include "platform/kit/ResourceManager.h"
#include "tests/support/Files.h"

using TestSupport::WriteFile;

namespace fs = std::filesystem;
using Korvane::KorvaneEntry;
using namespace Korvane::Resource;

namespace {

// One answer of the resource module, as the callbacks saw it.
struct Answer {
    std::string kind;  // "asset", "binary" or "failure"
    std::string assetName;
    // Text or bytes for a success, the error message for a failure.
    std::string content;
    // Meaningful for failures alone: the success callbacks pass {}, which just zero-initialises
    // it.
    LoadResourceStatus status = LoadResourceStatus::Success;
    // Reading it back needs the exact type that was passed in: int for 1, std::string for
    // std::string("binary").
    std::any userData;
};

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
        // real path is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "resource-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        m_Root = pattern;
        // One level below the root, so that "../outside.txt" still lands inside the temporary tree
        // and is removed with it.
        m_Folder = m_Root / "content";
        // Starts with a UTF-8 byte order mark; the load tests expect the text without those three
        // bytes.
        Write("Configs/Default.txt", "\xEF\xBB\xBFkey\tvalue");
        // The length is given because the data begins with a zero byte, which would otherwise end
        // the string at once.
        Write("Tables/Items.bytes", std::string("\x00\x01\xFF", 3));
        fs::create_directories(m_Folder / "Broken.txt");  // there, but not a readable file
        // Really exists, so NotExist for this name shows that the name was refused and not that
        // the file was absent.
        Write("../outside.txt", "secret");
        Kit::RegisterFrameworkModules();
        m_Data = KorvaneEntry::GetModule<IResourceManager>("Data");
        ASSERT_NE(nullptr, m_Data);
        // A reference cast throws std::bad_cast when the module is of another class, so a wrong
        // registration fails here.
        dynamic_cast<ResourceManager&>(*m_Data).SetContentFolder(m_Folder);
    }
    void TearDown() override {
        // Runs before the folder is deleted, and for the second time in the test that has already
        // shut down itself.
        KorvaneEntry::Shutdown();
        fs::remove_all(m_Root);
    }

    void Write(const std::string& name, const std::string& content) { WriteFile(m_Folder / name, content); }

    // The callbacks capture the fixture, so they must not run after it is gone.
    LoadAssetCallbacks AssetCallbacks() {
        return LoadAssetCallbacks(
            [this](const std::string& name, const std::any& asset, float duration, const std::any& userData) {
                EXPECT_GE(duration, 0.0f);
                // The value cast throws std::bad_any_cast for another type, so this also pins text
                // assets to a shared pointer to a const string.
                m_Answers.push_back(
                    {"asset", name, *std::any_cast<std::shared_ptr<const std::string>>(asset), {}, userData});
            },
            [this](const std::string& name, LoadResourceStatus status, const std::string& message,
                   const std::any& userData) {
                m_Answers.push_back({"failure", name, message, status, userData});
            });
    }
    LoadBinaryCallbacks BinaryCallbacks() {
        return LoadBinaryCallbacks(
            [this](const std::string& name, const BinaryData& bytes, float, const std::any& userData) {
                // Copied by range, so zero bytes survive and can be compared.
                m_Answers.push_back(
                    {"binary", name, std::string(bytes->begin(), bytes->end()), {}, userData});
            },
            [this](const std::string& name, LoadResourceStatus status, const std::string& message,
                   const std::any& userData) {
                m_Answers.push_back({"failure", name, message, status, userData});
            });
    }

    fs::path m_Root;
    fs::path m_Folder;
    // Borrowed, not owned. The test that goes on after a shutdown fetches the module again instead
    // of using this pointer.
    IResourceManager* m_Data = nullptr;
    std::vector<Answer> m_Answers;
};

}  // namespace

TEST_F(ResourceManagerTest, OneInstancePerNameAfterTheOtherModulesOfHigherPriority) {
    EXPECT_EQ(m_Data, KorvaneEntry::GetModule<IResourceManager>("Data"));
    EXPECT_NE(m_Data, KorvaneEntry::GetModule<IResourceManager>("UI"));
    EXPECT_EQ("Korvane.Resource.ResourceManager",
              dynamic_cast<Korvane::Object&>(*m_Data).GetType().FullName());
}

TEST_F(ResourceManagerTest, TellsAssetsBinariesAndMissingOrUnsafeNamesApart) {
    // "Broken.txt" is a folder. The absolute path and the doubled slash would both reach a real
    // file if handed to the file system, so their NotExist comes from the form of the name.
    const std::pair<std::string, HasAssetResult> cases[] = {
        {"Configs/Default.txt", HasAssetResult::Asset},
        {"Tables/Items.bytes", HasAssetResult::Binary},
        {"Configs/Missing.txt", HasAssetResult::NotExist},
        {"Broken.txt", HasAssetResult::NotExist},
        {"", HasAssetResult::NotExist},
        {"../outside.txt", HasAssetResult::NotExist},
        {"Configs/../../outside.txt", HasAssetResult::NotExist},
        {(m_Folder / "Configs/Default.txt").string(), HasAssetResult::NotExist},
        {"Configs\\Default.txt", HasAssetResult::NotExist},
        {"Configs//Default.txt", HasAssetResult::NotExist},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(expected, m_Data->HasAsset(name)) << name;
}

TEST_F(ResourceManagerTest, AnswersEveryLoadOnceOnTheNextUpdate) {
    auto userData = std::make_shared<int>(42);
    // Answers are expected in the order of asking: two successes at 0 and 1, then four failures at
    // 2 to 5.
    m_Data->LoadAsset("Configs/Default.txt", 5, AssetCallbacks(), userData);
    m_Data->LoadBinary("Tables/Items.bytes", BinaryCallbacks(), std::string("binary"));
    m_Data->LoadAsset("Configs/Missing.txt", 0, AssetCallbacks(), 1);
    m_Data->LoadAsset("Broken.txt", 0, AssetCallbacks(), 2);
    m_Data->LoadBinary("../outside.bytes", BinaryCallbacks(), 3);
    m_Data->LoadAsset("Tables/Items.bytes", 0, AssetCallbacks(), 4);
    EXPECT_TRUE(m_Answers.empty());  // never inside the load call

    KorvaneEntry::Update(0.016f, 0.016f);
    ASSERT_EQ(6u, m_Answers.size());
    EXPECT_EQ("asset", m_Answers[0].kind);
    EXPECT_EQ("Configs/Default.txt", m_Answers[0].assetName);
    EXPECT_EQ("key\tvalue", m_Answers[0].content);
    // Shared pointers compare by address, so this shows that the very same object came back.
    EXPECT_EQ(userData, std::any_cast<std::shared_ptr<int>>(m_Answers[0].userData));
    EXPECT_EQ("binary", m_Answers[1].kind);
    EXPECT_EQ(std::string("\x00\x01\xFF", 3), m_Answers[1].content);
    EXPECT_EQ("binary", std::any_cast<std::string>(m_Answers[1].userData));
    // One row per failing load, in order: a missing file, a folder, a name that climbs out, and a
    // binary file asked for as text. The second value is the user data given to that load.
    const std::pair<LoadResourceStatus, int> failures[] = {{LoadResourceStatus::NotExist, 1},
                                                           {LoadResourceStatus::AssetError, 2},
                                                           {LoadResourceStatus::NotExist, 3},
                                                           {LoadResourceStatus::TypeError, 4}};
    for (size_t i = 0; i < std::size(failures); ++i) {
        // Skips the two successes; the last round, i = 3, reads m_Answers[5].
        const Answer& answer = m_Answers[2 + i];
        EXPECT_EQ("failure", answer.kind);
        EXPECT_EQ(failures[i].first, answer.status) << answer.assetName;
        EXPECT_EQ(failures[i].second, std::any_cast<int>(answer.userData));
        EXPECT_FALSE(answer.content.empty());
    }
    EXPECT_EQ("Can not find asset 'Configs/Missing.txt'.", m_Answers[2].content);

    // A further update must not repeat an answer.
    KorvaneEntry::Update(0.016f, 0.016f);
    EXPECT_EQ(6u, m_Answers.size());
}

TEST_F(ResourceManagerTest, LoadsAskedForByACallbackOrLeftByAThrowWaitForTheNextUpdate) {
    m_Data->LoadAsset("Configs/Default.txt", 0,
                      LoadAssetCallbacks([this](const std::string&, const std::any&, float, const std::any&) {
                          // Recorded before the throw, so the count below proves that the handler
                          // ran.
                          m_Answers.push_back({"asset", "first", {}, {}, {}});
                          m_Data->LoadAsset("Configs/Default.txt", 0, AssetCallbacks(), 0);
                          throw std::runtime_error("no failure handler");
                      }),
                      0);
    // Queued behind the load whose handler throws, so it is still waiting when the exception
    // leaves Update.
    m_Data->LoadBinary("Tables/Items.bytes", BinaryCallbacks(), 0);
    EXPECT_THROW(KorvaneEntry::Update(0, 0), std::runtime_error);
    ASSERT_EQ(1u, m_Answers.size());
    KorvaneEntry::Update(0, 0);
    ASSERT_EQ(3u, m_Answers.size());
    // The binary load was queued before the one the callback added, so it is answered first.
    EXPECT_EQ("binary", m_Answers[1].kind);
    EXPECT_EQ("asset", m_Answers[2].kind);
}

TEST_F(ResourceManagerTest, PendingLoadsAreDroppedAtShutdown) {
    m_Data->LoadAsset("Configs/Default.txt", 0, AssetCallbacks(), 0);
    KorvaneEntry::Shutdown();
    Kit::RegisterFrameworkModules();
    auto* fresh = KorvaneEntry::GetModule<IResourceManager>("Data");
    // The new instance knows nothing of the folder given to the old one.
    dynamic_cast<ResourceManager&>(*fresh).SetContentFolder(m_Folder);
    KorvaneEntry::Update(0, 0);
    EXPECT_TRUE(m_Answers.empty());
    // Shows that the fresh module does answer, so the empty list above means dropped loads and not
    // a dead module.
    fresh->LoadAsset("Configs/Default.txt", 0, AssetCallbacks(), 0);
    KorvaneEntry::Update(0, 0);
    EXPECT_EQ(1u, m_Answers.size());
}

namespace {
// Holds every read until the test ends it, as storage that answers on a
// later frame would.
class HeldSource final : public IResourceSource {
public:
    // Lets the test use names with no file behind them.
    bool Exists(const std::string&) override { return true; }
    ResourceReadResult Read(const std::string&) override { return {}; }
    void ReadAsync(const std::string& assetName, std::function<void(ResourceReadResult)> done) override {
        held.emplace_back(assetName, std::move(done));
    }
    // Runs the kept completion function inside this call. The index counts reads in the order they
    // were asked; one out of range throws.
    void End(size_t index, std::string content) {
        ResourceReadResult read;
        read.status = LoadResourceStatus::Success;
        read.bytes.assign(content.begin(), content.end());
        held.at(index).second(std::move(read));
    }
    // Ended reads stay in the list, so indexes do not shift.
    std::vector<std::pair<std::string, std::function<void(ResourceReadResult)>>> held;
};
}  // namespace

TEST_F(ResourceManagerTest, AnAsynchronousSourceAnswersWhenItsReadsEndAndNeverAfterShutdown) {
    auto source = std::make_shared<HeldSource>();
    // The test keeps its own share of the source, so it can still end a read after the module is
    // gone.
    dynamic_cast<ResourceManager&>(*m_Data).SetResourceSource(source);
    m_Data->LoadAsset("a.txt", 0, AssetCallbacks(), 1);
    m_Data->LoadBinary("b.bytes", BinaryCallbacks(), 2);
    m_Data->LoadAsset("c.txt", 0,
                      LoadAssetCallbacks([](const std::string&, const std::any&, float, const std::any&) {
                          throw std::runtime_error("handler broke");
                      }),
                      3);
    KorvaneEntry::Update(0, 0);
    ASSERT_EQ(3u, source->held.size());  // asked on the next update, not inside the load call
    EXPECT_TRUE(m_Answers.empty());

    // Ended in reverse order: answers follow the end of the reads, not the order of asking, and
    // arrive without another update.
    source->End(1, "bytes");
    source->End(0, "\xEF\xBB\xBFtext");
    ASSERT_EQ(2u, m_Answers.size());
    EXPECT_EQ("binary", m_Answers[0].kind);
    EXPECT_EQ(2, std::any_cast<int>(m_Answers[0].userData));
    EXPECT_EQ("asset", m_Answers[1].kind);
    EXPECT_EQ("text", m_Answers[1].content);
    // A throwing handler outside the module's update stays with the module.
    EXPECT_NO_THROW(source->End(2, "x"));

    // The module must still take loads after the handler above threw.
    m_Data->LoadAsset("d.txt", 0, AssetCallbacks(), 4);
    KorvaneEntry::Update(0, 0);
    ASSERT_EQ(4u, source->held.size());
    KorvaneEntry::Shutdown();
    // The completion function outlives the module, so calling it now must reach no callback; the
    // count stays at 2.
    source->End(3, "late");
    EXPECT_EQ(2u, m_Answers.size());
}
