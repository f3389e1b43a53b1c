#include "framework/data/IConfigManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/KorvaneEntry.h"
#include "framework/core/ReferencePool.h"
#include "framework/data/DataModules.h"
#include "tests/framework/core/KorvaneMessage.h"
#include "tests/framework/data/ScriptedResourceManager.h"

namespace {

using KorvaneTest::KorvaneMessage;

using namespace Korvane;
using namespace Korvane::Config;
using Korvane::Resource::HasAssetResult;
using Korvane::Resource::LoadResourceStatus;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records every call in one journal, so tests can check the order of helper
// calls and event handlers.
struct ScriptedConfigHelper final : IConfigHelper {
    // The call is recorded before any throw, so a failing load still shows in the journal.
    bool LoadConfig(const std::string& name, const std::any& asset, const std::any&) override {
        journal->push_back("load " + name);
        if (throwOnLoad) throw std::runtime_error("helper broke");
        lastAsset = asset;
        return loadResult;
    }
    // Neither branch returns: the flag only picks between a KorvaneException and a foreign
    // exception, the two cases the manager has to tell apart.
    bool ParseConfig(const std::any&, const std::any&) override {
        if (parseThrowsKorvane) throw Korvane::KorvaneException("own failure");
        throw std::out_of_range("bad number");
    }
    void ReleaseConfigAsset(const std::any&) override { journal->push_back("release"); }

    // Must be set before the first helper call, since it is used without a check; SetUp points it
    // at the fixture's journal.
    std::vector<std::string>* journal = nullptr;
    bool loadResult = true;
    bool throwOnLoad = false;
    bool parseThrowsKorvane = false;
    std::any lastAsset;
};

// Holds the manager under test along with its scripted collaborators. The manager keeps plain
// pointers to resources and helper, so they are members here and outlive the shutdown in TearDown.
class ConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDataModules();
        config = KorvaneEntry::GetModule<IConfigManager>();
        helper.journal = &journal;
        // Names not listed here, such as "missing.txt", are treated as assets that do not exist.
        resources.answers = {{"a.txt", HasAssetResult::Asset}, {"b.bytes", HasAssetResult::Binary}};
    }
    // Shuts the modules down after each test, while the objects the manager points to still exist.
    void TearDown() override { KorvaneEntry::Shutdown(); }

    // Kept out of SetUp so that tests can check what the manager does before it has a resource
    // manager or a helper.
    void Ready() {
        config->SetResourceManager(&resources);
        config->SetConfigHelper(&helper);
    }
    // Subscribing changes the outcome of a failed load: with a handler the failure arrives as an
    // event, without one it is thrown out of the callback.
    void OnFailure() {
        config->LoadConfigFailure().Subscribe([this](Object* sender, const LoadConfigFailureEventArgs& e) {
            // Both sides are compared as Object pointers, because config is held through its
            // interface type.
            EXPECT_EQ(sender, dynamic_cast<Object*>(config));
            journal.push_back("failure " + e.ConfigAssetName() + ": " + e.ErrorMessage());
        });
    }
    // Plays a finished asset load with a fixed duration of 0.5. Call LoadConfig for an asset
    // first, since that hands over the callbacks used here. The user data is whatever the caller
    // passes, not what LoadConfig was given.
    void DeliverAsset(const std::string& name, const std::any& userData = {}) {
        resources.assetCallbacks->LoadAssetSuccessCallback()(name, std::any(std::string("asset")), 0.5f,
                                                             userData);
    }

    IConfigManager* config = nullptr;
    ScriptedResourceManager resources;
    ScriptedConfigHelper helper;
    std::vector<std::string> journal;
};

TEST_F(ConfigManagerTest, LoadChecksTheResourceManagerThenTheHelper) {
    EXPECT_EQ(KorvaneMessage([&] { config->LoadConfig("a.txt"); }), "You must set resource manager first.");
    config->SetResourceManager(&resources);
    EXPECT_EQ(KorvaneMessage([&] { config->LoadConfig("a.txt"); }), "You must set config helper first.");
    // A null argument is refused by the setter itself and not left for the next load to find.
    EXPECT_EQ(KorvaneMessage([&] { config->SetConfigHelper(nullptr); }), "Config helper is invalid.");
    EXPECT_EQ(KorvaneMessage([&] { config->SetResourceManager(nullptr); }), "Resource manager is invalid.");
}

TEST_F(ConfigManagerTest, HasAssetChoosesTheLoad) {
    Ready();
    // The binary asset goes first, so a manager that ignored the HasAsset answer would swap or
    // repeat the kinds recorded in loads.
    config->LoadConfig("b.bytes", 7, std::any(1));
    config->LoadConfig("a.txt", 7, std::any(2));
    ASSERT_EQ(resources.loads.size(), 2u);
    EXPECT_TRUE(resources.loads[0].binary);
    EXPECT_EQ(std::any_cast<int>(resources.loads[0].userData), 1);
    EXPECT_FALSE(resources.loads[1].binary);
    EXPECT_EQ(resources.loads[1].priority, 7);
    EXPECT_EQ(KorvaneMessage([&] { config->LoadConfig("missing.txt"); }),
              "Config asset 'missing.txt' is not exist.");
    // The refused asset must not have reached the resource manager.
    EXPECT_EQ(resources.loads.size(), 2u);
}

TEST_F(ConfigManagerTest, SuccessRaisesOneEventWithTheUserDataThenReleases) {
    Ready();
    config->LoadConfigSuccess().Subscribe([this](Object*, const LoadConfigSuccessEventArgs& e) {
        journal.push_back("success " + e.ConfigAssetName() + " " + std::to_string(e.Duration()) + " " +
                          std::to_string(std::any_cast<int>(e.UserData())));
    });
    config->LoadConfig("a.txt", std::any(5));
    // The user data is repeated because the scripted manager does not carry it over from
    // LoadConfig.
    DeliverAsset("a.txt", std::any(5));
    // "load a.txt" comes from the helper, which runs on delivery. The release comes last, so a
    // success handler still runs while the asset is held.
    EXPECT_THAT(journal, ElementsAre("load a.txt", "success a.txt 0.500000 5", "release"));
}

TEST_F(ConfigManagerTest, HelperFailureBecomesOneFailureEventBeforeTheRelease) {
    Ready();
    OnFailure();
    int successes = 0;
    config->LoadConfigSuccess().Subscribe([&](Object*, const LoadConfigSuccessEventArgs&) { ++successes; });
    // The helper returns false without throwing, and the manager has to turn that into a failure
    // with its own message.
    helper.loadResult = false;
    config->LoadConfig("a.txt");
    DeliverAsset("a.txt");
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0], "load a.txt");
    EXPECT_THAT(journal[1], HasSubstr("Load config failure in helper, asset name 'a.txt'."));
    EXPECT_EQ(journal[2], "release");
    EXPECT_EQ(successes, 0);
}

TEST_F(ConfigManagerTest, WithoutAFailureHandlerTheFailureLeavesTheCallbackAfterTheRelease) {
    Ready();
    config->LoadConfig("a.txt");
    // One LoadConfig is enough for both deliveries below, as the captured callbacks can be invoked
    // again.
    helper.loadResult = false;
    EXPECT_THROW(DeliverAsset("a.txt"), Korvane::KorvaneException);
    helper.loadResult = true;
    helper.throwOnLoad = true;
    // An exception thrown by the helper leaves with its own type instead of being wrapped.
    EXPECT_THROW(DeliverAsset("a.txt"), std::runtime_error);
    // Each failed delivery still releases its asset, although an exception leaves the callback.
    EXPECT_THAT(journal, ElementsAre("load a.txt", "release", "load a.txt", "release"));
}

TEST_F(ConfigManagerTest, ThrowingSuccessHandlerBecomesTheFailureEventAndItsArgumentGoesBack) {
    Ready();
    OnFailure();
    // The helper has succeeded by the time this throws, so the load still ends as a failure event
    // carrying the handler's text.
    config->LoadConfigSuccess().Subscribe(
        [](Object*, const LoadConfigSuccessEventArgs&) { throw std::logic_error("handler broke"); });
    config->LoadConfig("a.txt");
    DeliverAsset("a.txt");
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_THAT(journal[1], HasSubstr("failure a.txt: "));
    EXPECT_THAT(journal[1], HasSubstr("handler broke"));
    EXPECT_EQ(journal[2], "release");
    // A count of zero for each pooled type shows that the event arguments were returned even
    // though a handler threw.
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos()) {
        EXPECT_EQ(info.UsingReferenceCount(), 0) << info.Type().FullName();
    }
}

TEST_F(ConfigManagerTest, BinaryLoadHandsTheBytesOverAndReleasesNothing) {
    Ready();
    config->LoadConfig("b.bytes");
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
    resources.binaryCallbacks->LoadBinarySuccessCallback()("b.bytes", bytes, 0, std::any());
    // No "release" entry: the release step belongs to loads of the asset kind.
    EXPECT_THAT(journal, ElementsAre("load b.bytes"));
    // Comparing the shared pointers shows that the helper got the same buffer and not a copy.
    EXPECT_EQ(std::any_cast<Korvane::Resource::BinaryData>(helper.lastAsset), bytes);
}

TEST_F(ConfigManagerTest, EventsWithoutHandlersTakeNothingFromThePool) {
    Ready();
    config->LoadConfig("a.txt");
    DeliverAsset("a.txt");
    resources.assetCallbacks->LoadAssetUpdateCallback()("a.txt", 0.5f, std::any());
    resources.assetCallbacks->LoadAssetDependencyAssetCallback()("a.txt", "dep", 1, 2, std::any());
    // Stricter than a zero count: an argument taken and then returned would still leave its type
    // listed, so no config event type may appear at all.
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos()) {
        EXPECT_THAT(info.Type().FullName(), ::testing::Not(HasSubstr("Korvane.Config.")));
    }
}

TEST_F(ConfigManagerTest, UpdateAndDependencyEventsCarryTheirFields) {
    Ready();
    config->LoadConfigUpdate().Subscribe([this](Object*, const LoadConfigUpdateEventArgs& e) {
        journal.push_back(e.ConfigAssetName() + " " + std::to_string(e.Progress()));
    });
    config->LoadConfigDependencyAsset().Subscribe(
        [this](Object*, const LoadConfigDependencyAssetEventArgs& e) {
            journal.push_back(e.ConfigAssetName() + " " + e.DependencyAssetName() + " " +
                              std::to_string(e.LoadedCount()) + "/" + std::to_string(e.TotalCount()));
        });
    config->LoadConfig("a.txt");
    resources.assetCallbacks->LoadAssetUpdateCallback()("a.txt", 0.25f, std::any());
    resources.assetCallbacks->LoadAssetDependencyAssetCallback()("a.txt", "dep", 1, 2, std::any());
    // std::to_string prints six decimals, so 0.25f shows as 0.250000.
    EXPECT_THAT(journal, ElementsAre("a.txt 0.250000", "a.txt dep 1/2"));
}

TEST_F(ConfigManagerTest, ResourceFailureNamesTheStatus) {
    Ready();
    config->LoadConfig("a.txt");
    // The first failure comes before any handler is subscribed, so its message is caught as an
    // exception; the second one arrives as an event.
    const auto& fail = resources.assetCallbacks->LoadAssetFailureCallback();
    EXPECT_EQ(KorvaneMessage([&] { fail("a.txt", LoadResourceStatus::NotExist, "gone", std::any()); }),
              "Load config failure, asset name 'a.txt', status 'NotExist', error message 'gone'.");
    OnFailure();
    // Cleared so that the callbacks used below can only come from the binary load that follows.
    resources.binaryCallbacks = nullptr;
    config->LoadConfig("b.bytes");
    resources.binaryCallbacks->LoadBinaryFailureCallback()("b.bytes", LoadResourceStatus::TypeError, "x", {});
    EXPECT_THAT(journal, ElementsAre("failure b.bytes: Load config failure, asset name 'b.bytes', status "
                                     "'TypeError', error message 'x'."));
}

TEST_F(ConfigManagerTest, ParseWrapsForeignExceptionsOnly) {
    EXPECT_THROW(config->ParseConfig(std::any()), Korvane::KorvaneException);  // no helper
    Ready();
    try {
        config->ParseConfig(std::any(std::string("x")));
        FAIL();
    } catch (const Korvane::KorvaneException& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Can not parse config with exception '"));
        EXPECT_THAT(e.Message(), HasSubstr("bad number"));
        // Rethrowing the inner exception shows that its original type survived the wrapping.
        EXPECT_THROW(std::rethrow_exception(e.InnerException()), std::out_of_range);
    }
    helper.parseThrowsKorvane = true;
    try {
        config->ParseConfig(std::any(std::string("x")));
        FAIL();
    } catch (const Korvane::KorvaneException& e) {
        EXPECT_EQ(e.Message(), "own failure");
        // The helper's own KorvaneException passes through as it was, so it has no inner
        // exception.
        EXPECT_FALSE(e.InnerException());
    }
}

TEST_F(ConfigManagerTest, ValuesByNameWithDefaultsAndErrors) {
    EXPECT_TRUE(config->AddConfig("Speed", true, 3, 2.5f, "fast"));
    // A name already in use is refused and the first values stay, as the lookups below confirm.
    EXPECT_FALSE(config->AddConfig("Speed", false, 0, 0, "slow"));
    // Names are case-sensitive, so this is a second entry. Its text is absent, which is different
    // from empty.
    EXPECT_TRUE(config->AddConfig("speed", false, 1, 1, std::nullopt));
    EXPECT_EQ(config->Count(), 2);
    EXPECT_TRUE(config->GetBool("Speed"));
    EXPECT_EQ(config->GetInt("Speed"), 3);
    EXPECT_FLOAT_EQ(config->GetFloat("Speed"), 2.5f);
    EXPECT_EQ(config->GetString("Speed"), "fast");
    EXPECT_EQ(config->GetString("speed"), std::nullopt);
    EXPECT_EQ(config->GetInt("Nope", 9), 9);
    EXPECT_EQ(config->GetString("Nope", "d"), "d");
    // Without a default, an unknown name is an error.
    EXPECT_EQ(KorvaneMessage([&] { config->GetInt("Nope"); }), "Config name 'Nope' is not exist.");
    // An empty name is an error in each of these calls, even for GetInt with a default.
    for (auto call : std::vector<std::function<void()>>{
             [&] { config->GetInt("", 1); }, [&] { config->HasConfig(""); },
             [&] { config->AddConfig("", 0, 0, 0, ""); }, [&] { config->RemoveConfig(""); }}) {
        EXPECT_EQ(KorvaneMessage([&] { call(); }), "Config name is invalid.");
    }
    EXPECT_FALSE(config->RemoveConfig("Nope"));
    EXPECT_TRUE(config->RemoveConfig("Speed"));
    EXPECT_FALSE(config->HasConfig("Speed"));
    config->RemoveAllConfigs();
    EXPECT_EQ(config->Count(), 0);
}

// Each AddConfigs call is one load whose texts share one block; entries
// keep their values after their sources, other loads, removals and
// replacements are gone (the sanitizer build reports any read of freed
// memory), and a missing text stays missing.
TEST_F(ConfigManagerTest, EntriesOutliveTheirSourcesAndOtherLoadsRemovalsAndReplacements) {
    // Mirrors what the manager should hold; each add, removal and replacement made before check()
    // is repeated here.
    std::map<std::string, std::optional<std::string>> expected;
    const auto load = [&](const std::string& prefix, int count) {
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            texts.push_back(prefix + std::to_string(i));
            texts.push_back("text of " + prefix + std::to_string(i) + " long enough to need its own memory");
        }
        // The entries view into texts, so texts must be complete first: another push_back could
        // move the strings and leave the views dangling.
        std::vector<ConfigEntry> entries;
        for (size_t i = 0; i < texts.size(); i += 2) {
            // i steps by two, so i % 6 == 0 picks every third entry (0, 3, 6 and so on) to have no
            // text.
            const bool missing = i % 6 == 0;
            entries.push_back({texts[i], true, static_cast<int32_t>(i), 0.5f,
                               missing ? std::nullopt : std::optional<std::string_view>(texts[i + 1])});
            expected[texts[i]] = missing ? std::nullopt : std::optional(texts[i + 1]);
        }
        EXPECT_EQ(config->AddConfigs(entries), static_cast<size_t>(count));
        // Overwrites the sources, so an entry that still viewed them would read back as '#'
        // characters.
        for (std::string& text : texts) std::fill(text.begin(), text.end(), '#');
    };
    const auto check = [&] {
        ASSERT_EQ(config->Count(), static_cast<int32_t>(expected.size()));
        for (const auto& [name, text] : expected) {
            EXPECT_EQ(config->GetString(name), text) << name;
            EXPECT_TRUE(config->GetBool(name)) << name;
        }
    };
    load("a.", 40);
    load("b.", 40);
    // Leaves a.0 as the only survivor of its load, so the shared block must stay alive for that
    // single name.
    for (int i = 1; i < 40; ++i) {
        ASSERT_TRUE(config->RemoveConfig("a." + std::to_string(i)));
        expected.erase("a." + std::to_string(i));
    }
    // b.5 has i = 10, and 10 % 6 is 4, so a real text is being replaced here. The new one does not
    // come from the load's block.
    ASSERT_TRUE(config->RemoveConfig("b.5"));
    ASSERT_TRUE(config->AddConfig("b.5", true, 1, 1, "replaced by hand"));
    expected["b.5"] = "replaced by hand";
    load("c.", 300);
    // Expects 1 + 40 + 300 = 341 entries; replacing b.5 leaves the count of its load at 40.
    check();
    const ConfigEntry repeated[] = {
        {"d", true, 1, 1, "first"}, {"d", false, 2, 2, "second"}, {"e", true, 3, 3, "e"}};
    EXPECT_EQ(config->AddConfigs(repeated), 1u);
    EXPECT_EQ(config->GetString("d"), "first");
    // An empty name stops the call part way: f, which comes before it, stays stored, while g,
    // which comes after it, is never added.
    const ConfigEntry emptyName[] = {{"f", true, 1, 1, ""}, {"", true, 2, 2, "x"}, {"g", true, 3, 3, "g"}};
    EXPECT_EQ(KorvaneMessage([&] { config->AddConfigs(emptyName); }), "Config name is invalid.");
    // f has an empty text, which reads back as an empty string and not as a missing one.
    EXPECT_EQ(config->GetString("f"), "");
    EXPECT_FALSE(config->HasConfig("g"));
    config->RemoveAllConfigs();
    EXPECT_EQ(config->Count(), 0);
}

}  // namespace
