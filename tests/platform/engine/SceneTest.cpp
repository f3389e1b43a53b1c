/*
 * Builds small scenes by hand, runs them through a FakeRuntime and checks the order in which
 * component callbacks fire. Most tests attach recorders that append "name.Callback" strings to one
 * shared journal, then call Load, Step or a state change and compare the journal with an exact
 * list. The journal is cleared between stages so that each comparison covers a single action. Raw
 * pointers to objects and scenes are taken while building and stay usable after the scene moves
 * into the runtime, until something destroys their target. The closing tests check the clock, the
 * application services and which runtime counts as current.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/platform/engine/EngineTestSupport.h"

using namespace Engine;
using EngineTest::FakeRuntime;
using EngineTest::Recorder;
using testing::ElementsAre;

namespace {

// The journal pointer and the name are filled in after AddComponent returns, so a callback fired
// from inside AddComponent would find neither. The tests therefore use this helper on scenes that
// are not loaded yet, where nothing wakes. The recorder keeps a plain pointer, so the journal must
// outlive it.
Recorder* AddRecorder(SceneObject* object, std::vector<std::string>& journal, std::string name) {
    auto* recorder = object->AddComponent<Recorder>();
    recorder->journal = &journal;
    recorder->name = std::move(name);
    return recorder;
}

TEST(SceneObjectTest, ChildrenByPathNamesAndHashCodes) {
    Scene scene("S");
    SceneObject* button = scene.CreateObject("Button");
    SceneObject* bg = scene.CreateObject("Bg", button);
    SceneObject* txt = scene.CreateObject("Txt", bg);
    scene.CreateObject("Txt", button);  // same name one level up

    EXPECT_EQ(button->Find("Bg/Txt"), txt);
    EXPECT_EQ(button->Find("Bg"), bg);
    EXPECT_EQ(scene.Find("Button/Bg/Txt"), txt);
    EXPECT_EQ(txt->Path(), "Button/Bg/Txt");
    // Each entry breaks one rule of the lookup: an empty path, names in the wrong order, a
    // trailing slash, an empty segment, wrong letter case, and a path running on below a leaf. A
    // miss is a null result, not the deepest match found so far.
    for (const char* missing : {"", "Txt/Bg", "Bg/", "Bg//Txt", "bg/Txt", "Bg/Txt/More"}) {
        EXPECT_EQ(button->Find(missing), nullptr) << missing;
    }
    EXPECT_EQ(txt->Parent(), bg);
    EXPECT_EQ(txt->LocalScale(), Vector3::One());

    // The set merges equal codes, so a size of 3 proves that the three objects differ. The next
    // check shows that a code stays the same between calls.
    std::set<int32_t> codes{button->GetHashCode(), bg->GetHashCode(), txt->GetHashCode()};
    EXPECT_EQ(codes.size(), 3u);
    EXPECT_EQ(button->GetHashCode(), button->GetHashCode());

    // txt is a grandchild of button, so accepting this would close a loop in the tree. The refusal
    // must leave the tree as it was. Moving txt to a null parent then makes it a root beside
    // Button, which gives the two roots counted below.
    EXPECT_FALSE(button->SetParent(txt)) << "an object cannot move below itself";
    EXPECT_TRUE(txt->SetParent(nullptr));
    EXPECT_EQ(scene.RootCount(), 2u);
    // The second "Txt" hangs directly under button, so it must not stand in for the one that left
    // Bg.
    EXPECT_EQ(button->Find("Bg/Txt"), nullptr);
}

TEST(SceneObjectTest, EveryComponentWakesBeforeAnyStarts) {
    std::vector<std::string> journal;  // outlives the runtime, which still reports
    FakeRuntime engine;
    auto scene = std::make_unique<Scene>("S");
    SceneObject* a = scene->CreateObject("A");
    AddRecorder(a, journal, "a");
    AddRecorder(scene->CreateObject("B", a), journal, "b");
    SceneObject* hidden = scene->CreateObject("Hidden");
    hidden->SetActive(false);
    AddRecorder(hidden, journal, "h");
    EXPECT_TRUE(journal.empty()) << "nothing wakes before the scene loads";

    engine.Load(std::move(scene));
    // Awake and OnEnable come as a pair for each object, parent before child. Nothing from "h"
    // appears, because its object was switched off before the load.
    EXPECT_THAT(journal, ElementsAre("a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"));
    journal.clear();
    engine.Step();
    // A step finishes one phase for all recorders before the next phase begins: every Start, then
    // every Update, then every OnGUI.
    EXPECT_THAT(journal, ElementsAre("a.Start", "b.Start", "a.Update", "b.Update", "a.OnGUI", "b.OnGUI"));

    journal.clear();
    hidden->SetActive(true);
    // Activation outside a frame wakes the component at once, without a step. Its Start still
    // waits for the next step, as the following check shows.
    EXPECT_THAT(journal, ElementsAre("h.Awake", "h.OnEnable"));
    journal.clear();
    engine.Step();
    // Start runs once per component, so only "h" has one here. It still comes before all updates,
    // although "h" itself updates last.
    EXPECT_THAT(journal,
                ElementsAre("h.Start", "a.Update", "b.Update", "h.Update", "a.OnGUI", "b.OnGUI", "h.OnGUI"));
}

TEST(SceneObjectTest, ActivationAndEnablingCallDisableAndEnable) {
    std::vector<std::string> journal;  // outlives the runtime, which still reports
    FakeRuntime engine;
    auto scene = std::make_unique<Scene>("S");
    SceneObject* parent = scene->CreateObject("P");
    SceneObject* child = scene->CreateObject("C", parent);
    Recorder* recorder = AddRecorder(child, journal, "c");
    engine.Load(std::move(scene));
    engine.Step();
    journal.clear();

    // Deactivating the parent disables the child's component but leaves the child's own flag set.
    // That flag decides what happens when the parent returns: cleared in between, it keeps the
    // child off, so the whole sequence yields a single OnDisable.
    parent->SetActive(false);
    EXPECT_FALSE(child->ActiveInHierarchy());
    EXPECT_TRUE(child->ActiveSelf());
    child->SetActive(false);  // already inactive in the hierarchy: nothing more
    parent->SetActive(true);  // child still inactive itself
    engine.Step();
    EXPECT_THAT(journal, ElementsAre("c.OnDisable"));

    journal.clear();
    // The parent is active again, so this enables the recorder immediately. The repeated
    // SetEnabled(false) changes nothing and adds no second OnDisable, and the step in between adds
    // no Update or OnGUI for a disabled component.
    child->SetActive(true);
    recorder->SetEnabled(false);
    recorder->SetEnabled(false);
    engine.Step();
    recorder->SetEnabled(true);
    EXPECT_THAT(journal, ElementsAre("c.OnEnable", "c.OnDisable", "c.OnEnable"));
}

TEST(SceneObjectTest, DestroyInsideAFrameWaitsForTheEndOfThePhase) {
    std::vector<std::string> journal;  // outlives the runtime, which still reports
    FakeRuntime engine;

    // Destroys the victim during the Update phase and touches it again on the next line. That is
    // valid only because destruction inside a frame merely marks the object until the phase ends.
    struct Killer : Component {
        SceneObject* victim = nullptr;
        std::vector<std::string>* journal = nullptr;
        void Update() override {
            SceneObject::Destroy(victim);
            journal->push_back(victim->IsBeingDestroyed() ? "marked" : "alive");
        }
    };
    auto scene = std::make_unique<Scene>("S");
    // K is created before V, so its Update runs first. In the other order the victim would already
    // have recorded its own Update.
    auto* killer = scene->CreateObject("K")->AddComponent<Killer>();
    SceneObject* victim = scene->CreateObject("V");
    AddRecorder(victim, journal, "v");
    AddRecorder(scene->CreateObject("VChild", victim), journal, "vc");
    killer->victim = victim;
    killer->journal = &journal;
    Scene* loaded = engine.Load(std::move(scene));
    journal.clear();
    engine.Step();
    // The victim neither updates after being marked nor survives the phase.
    EXPECT_THAT(journal, ElementsAre("v.Start", "vc.Start", "marked", "v.OnDisable", "v.OnDestroy",
                                     "vc.OnDisable", "vc.OnDestroy"));
    // The victim pointer dangles from here on, so the object is looked up by name instead.
    EXPECT_EQ(loaded->Find("V"), nullptr);
    EXPECT_EQ(loaded->RootCount(), 1u);
    // The pointer must be cleared before the next line, because destroying the owner takes the
    // killer component with it.
    killer->victim = nullptr;
    SceneObject::Destroy(&killer->Owner());  // outside a frame: at once
    EXPECT_EQ(loaded->RootCount(), 0u);
}

TEST(SceneObjectTest, SingleLoadUnloadsEveryScene_AdditiveKeepsThem) {
    std::vector<std::string> journal;  // outlives the runtime, which still reports
    FakeRuntime engine;
    auto first = std::make_unique<Scene>("First");
    AddRecorder(first->CreateObject("A"), journal, "a");
    AddRecorder(first->CreateObject("A2"), journal, "a2");
    auto second = std::make_unique<Scene>("Second");
    AddRecorder(second->CreateObject("B"), journal, "b");
    // Load takes ownership and hands back a plain pointer, which is valid until that scene is
    // unloaded.
    Scene* firstScene = engine.Load(std::move(first));
    Scene* secondScene = engine.Load(std::move(second), LoadSceneMode::Additive);
    // An additive load leaves the active scene unchanged. The second scene is made active
    // explicitly, so the single load below has to unload both an active and an inactive scene.
    EXPECT_EQ(engine.runtime->ActiveScene(), firstScene);
    EXPECT_EQ(engine.runtime->LoadedScenes().size(), 2u);
    EXPECT_EQ(SceneObject::FindByName("B"), secondScene->Root(0));
    EXPECT_TRUE(engine.runtime->SetActiveScene(secondScene));

    journal.clear();
    auto third = std::make_unique<Scene>("Third");
    AddRecorder(third->CreateObject("C"), journal, "c");
    Scene* thirdScene = SceneManager::Load(std::move(third), LoadSceneMode::Single);
    // Old scenes go in load order, each object being disabled and destroyed before the next one,
    // and the new scene wakes only after all of them. No step is needed, since the load is called
    // outside a frame.
    EXPECT_THAT(journal, ElementsAre("a.OnDisable", "a.OnDestroy", "a2.OnDisable", "a2.OnDestroy",
                                     "b.OnDisable", "b.OnDestroy", "c.Awake", "c.OnEnable"));
    EXPECT_EQ(SceneManager::ActiveScene(), thirdScene);
    EXPECT_EQ(engine.runtime->LoadedScenes(), std::vector<Scene*>{thirdScene});
    EXPECT_EQ(SceneObject::FindByName("A"), nullptr);
}

TEST(SceneObjectTest, SingleLoadFromAComponentDestroysTheCallerAfterItReturns) {
    FakeRuntime engine;
    // Replaces its own scene from inside Update. The flag is set before the load so that another
    // Update could not load a second time, and Owner() is read afterwards to prove that neither
    // component nor object has been freed yet.
    struct Loader : Component {
        bool done = false;
        std::string nameAfterLoad;
        void Update() override {
            if (done) return;
            done = true;
            auto next = std::make_unique<Scene>("Next");
            next->CreateObject("N");
            SceneManager::Load(std::move(next), LoadSceneMode::Single);
            nameAfterLoad = Owner().Name();  // still alive here
        }
    };
    auto scene = std::make_unique<Scene>("Old");
    scene->CreateObject("L")->AddComponent<Loader>();
    engine.Load(std::move(scene));
    engine.Step();
    ASSERT_EQ(engine.runtime->LoadedScenes().size(), 1u);
    EXPECT_EQ(engine.runtime->ActiveScene()->Name(), "Next");
    EXPECT_EQ(SceneObject::FindByName("L"), nullptr);
}

TEST(SceneObjectTest, FindByNameSkipsInactiveObjects_MessagesReachRegisteredHandlers) {
    FakeRuntime engine;
    // The handler is registered in the constructor, so it exists before the scene loads. It
    // captures this, which ties it to the component's lifetime.
    struct Listener : Component {
        std::vector<std::string> got;
        Listener() {
            RegisterMessage("onInitSuccess", [this](const std::string& text) { got.push_back(text); });
        }
    };
    auto scene = std::make_unique<Scene>("S");
    // The inactive twin is created first, so a search that ignored activity would return it
    // instead of the active one.
    SceneObject* off = scene->CreateObject("Receiver");
    off->SetActive(false);
    SceneObject* on = scene->CreateObject("Receiver");
    auto* listener = on->AddComponent<Listener>();
    engine.Load(std::move(scene));

    EXPECT_EQ(SceneObject::FindByName("Receiver"), on);
    EXPECT_EQ(SceneObject::FindByName("Nobody"), nullptr);
    // The result tells whether a handler took the message. An unknown message returns false and
    // leaves the received list untouched.
    EXPECT_TRUE(on->SendMessage("onInitSuccess", "ok"));
    EXPECT_FALSE(on->SendMessage("onUnknown", "x"));
    EXPECT_THAT(listener->got, ElementsAre("ok"));
}

TEST(SceneObjectTest, AnExceptionInAStepIsLoggedAndTheFrameGoesOn) {
    std::vector<std::string> journal;
    FakeRuntime engine;
    LogCapture log;
    struct Thrower : Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    auto scene = std::make_unique<Scene>("S");
    // The thrower comes before the recorder, so "r.Update" can only appear if the phase carries on
    // past the exception. One step with one throwing component must give exactly one error.
    scene->CreateObject("T")->AddComponent<Thrower>();
    AddRecorder(scene->CreateObject("R"), journal, "r");
    engine.Load(std::move(scene));
    engine.Step();
    EXPECT_THAT(journal, testing::Contains("r.Update"));
    ASSERT_EQ(log.Texts(LogLevel::Error).size(), 1u);
    EXPECT_THAT(log.Texts(LogLevel::Error)[0], testing::HasSubstr("Update: boom"));
}

TEST(ApplicationServicesTest, FakeClockDrivesFrameTime) {
    ApplicationServices services;
    services.platform = Platform::Android;
    services.persistentDataPath = "/data/app";
    services.screenWidth = 2400;
    services.screenHeight = 1080;
    // With a scale of 0.5, the step of 2 seconds below gives an unscaled delta of 2 and a scaled
    // delta of 1. SinceStart follows the clock unscaled and also reads 2.
    services.timeScale = 0.5f;
    FakeRuntime engine(services);
    EXPECT_EQ(Application::CurrentPlatform(), Platform::Android);
    EXPECT_EQ(Application::PersistentDataPath(), "/data/app");
    EXPECT_EQ(Screen::Width(), 2400);
    EXPECT_EQ(Screen::Height(), 1080);
    EXPECT_EQ(Time::SinceStart(), 0.0f);

    engine.Step(2.0);
    EXPECT_EQ(Time::SinceStart(), 2.0f);
    EXPECT_EQ(Time::UnscaledDeltaTime(), 2.0f);
    EXPECT_EQ(Time::DeltaTime(), 1.0f);
    EXPECT_EQ(Time::FrameCount(), 1u);
    engine.clock->Advance(5);  // time is read at the start of a frame only
    EXPECT_EQ(Time::SinceStart(), 2.0f);

    // Changed after the runtime was built, so the value must be fetched when asked for, not copied
    // at construction.
    engine.reachability = NetworkReachability::NotReachable;
    EXPECT_EQ(Application::Reachability(), NetworkReachability::NotReachable);
    EXPECT_FALSE(Application::IsQuitRequested());
    // Quit only records the request; execution continues and the caller reads the flag.
    Application::Quit();
    EXPECT_TRUE(Application::IsQuitRequested());
}

}  // namespace

namespace {
// Removing the older runtime must not disturb the newer one, so destruction cannot simply restore
// whatever was current before. Once both are gone, Current() is null.
TEST(ApplicationServicesTest, TheNewestLiveRuntimeIsCurrent) {
    auto older = std::make_unique<Runtime>();
    auto newer = std::make_unique<Runtime>();
    EXPECT_EQ(Runtime::Current(), newer.get());
    older.reset();  // out of order
    EXPECT_EQ(Runtime::Current(), newer.get());
    newer.reset();
    EXPECT_EQ(Runtime::Current(), nullptr);
}
}  // namespace
