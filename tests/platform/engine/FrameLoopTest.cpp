/*
 * Checks the order of work within a frame and two ways to put work off: tasks posted to the
 * main-thread queue and named calls with a delay. Components record into journals or call lists
 * while the test steps a fake clock, so the order of entries and the frame they appear in are the
 * result. Steps are binary fractions of a second, which keeps due times exact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/platform/engine/EngineTestSupport.h"

using namespace Engine;
using EngineTest::FakeRuntime;
using testing::ElementsAre;

namespace {

// Notes which phase each kind of work ran in.
class PhaseProbe : public Component {
public:
    std::vector<std::string>* journal = nullptr;
    PhaseProbe() {
        // The callback reads journal when it runs, so the pointer may be set after construction.
        RegisterMethod("Delayed", [this] { journal->push_back("delayed"); });
    }
    void Start() override {
        Invoke("Delayed", 0.25f);
        StartRoutine(EveryFrame());
        StartRoutine(EveryEnd());
        Runtime::Current()->MainQueue()->Post([this] { journal->push_back("queued"); });
    }
    void Update() override { journal->push_back("update"); }
    void OnGUI() override { journal->push_back("gui"); }

private:
    Routine EveryFrame() {
        for (;;) {
            co_await NextFrame{};
            journal->push_back("routine");
        }
    }
    Routine EveryEnd() {
        for (;;) {
            co_await EndOfFrame{};
            journal->push_back("end");
        }
    }
};

TEST(FrameLoopTest, PhasesRunInTheirOrder) {
    std::vector<std::string> journal;  // outlives the runtime, which still reports
    FakeRuntime engine;
    auto scene = std::make_unique<Scene>("S");
    scene->CreateObject("P")->AddComponent<PhaseProbe>()->journal = &journal;
    engine.Load(std::move(scene));
    engine.runtime->AddRenderHook([&] { journal.push_back("render"); });

    engine.Step();  // Start posts, invokes and starts routines during the update phase
    // Frame 1 lacks three entries because work begun in Start waits: the post and NextFrame for
    // the next frame, the delayed call for time 0.25 + 0.25 = 0.5. EndOfFrame can still resume in
    // frame 1.
    EXPECT_THAT(journal, ElementsAre("update", "gui", "render", "end"));
    journal.clear();
    engine.Step();
    EXPECT_THAT(journal, ElementsAre("queued", "update", "routine", "delayed", "gui", "render", "end"));
}

TEST(FrameLoopTest, GuiRunnerDecidesHowOftenThePassRuns) {
    std::vector<std::string> journal;  // outlives the runtime, which still reports
    FakeRuntime engine;
    auto scene = std::make_unique<Scene>("S");
    auto* recorder = scene->CreateObject("R")->AddComponent<EngineTest::Recorder>();
    recorder->journal = &journal;
    recorder->name = "r";
    engine.Load(std::move(scene));
    // The runner is handed the GUI pass as a function, so two calls give two OnGUI notes in one
    // frame.
    engine.runtime->SetGuiRunner([](const std::function<void()>& pass) {
        pass();
        pass();
    });
    engine.Step();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.OnGUI"), 2);
}

TEST(MainThreadQueueTest, DeliversInALaterFrameNeverInsideThePost) {
    FakeRuntime engine;
    auto queue = engine.runtime->MainQueue();
    std::vector<int> order;
    queue->Post([&] {
        order.push_back(1);
        queue->Post([&] { order.push_back(3); });  // posted during delivery: next frame
    });
    // A throwing task is logged and the tasks after it still run, so 2 arrives in the same frame.
    queue->Post([&] { throw std::runtime_error("bad task"); });
    queue->Post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    LogCapture log;
    engine.Step();
    EXPECT_THAT(order, ElementsAre(1, 2));
    EXPECT_THAT(log.Texts(LogLevel::Error), ElementsAre("Main-thread task failed: bad task"));
    engine.Step();
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

TEST(MainThreadQueueTest, PostsFromManyThreadsAllArrive_AndAClosedQueueDropsThem) {
    FakeRuntime engine;
    auto queue = engine.runtime->MainQueue();
    // A plain int suffices: the posting threads only queue the increments, which run when this
    // thread steps.
    int onMain = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) queue->Post([&] { ++onMain; });
        });
    }
    // Stepping while the threads still post exercises both sides at once. 4 threads times 500
    // posts make 2000; the frame limit keeps a lost post from looping forever.
    while (onMain < 2000) {
        engine.Step();
        if (engine.runtime->FrameCount() > 100000) break;
    }
    for (auto& thread : threads) thread.join();
    // A further frame would reveal a task that is delivered twice.
    engine.Step();
    EXPECT_EQ(onMain, 2000);

    // The queue can outlive its runtime; once closed it discards the post, so there is nothing to
    // deliver.
    auto held = queue;
    engine.runtime.reset();
    held->Post([&] { ++onMain; });
    EXPECT_EQ(held->Deliver(), 0u);
}

class Delayer : public Component {
public:
    std::vector<std::string> calls;
    Delayer() {
        RegisterMethod("CheckNetwork",
                       [this] { calls.push_back("CheckNetwork at " + std::to_string(Time::SinceStart())); });
        RegisterMethod("Other", [this] { calls.push_back("Other"); });
    }
};

TEST(DelayedCallTest, InvokeRunsOnceWhenDue_CancelAndIsInvoking) {
    FakeRuntime engine;
    auto scene = std::make_unique<Scene>("S");
    auto* delayer = scene->CreateObject("D")->AddComponent<Delayer>();
    engine.Load(std::move(scene));
    engine.Step(1.0);  // time 1

    delayer->Invoke("CheckNetwork", 1.0f);
    delayer->Invoke("Other", 0.5f);
    EXPECT_TRUE(delayer->IsInvoking("CheckNetwork"));
    EXPECT_TRUE(delayer->IsInvoking());
    engine.Step(0.5);  // time 1.5: Other is due
    EXPECT_THAT(delayer->calls, ElementsAre("Other"));
    engine.Step(0.25);  // 1.75
    EXPECT_EQ(delayer->calls.size(), 1u);
    engine.Step(0.25);  // 2.0: exactly due
    EXPECT_THAT(delayer->calls, ElementsAre("Other", "CheckNetwork at 2.000000"));
    EXPECT_FALSE(delayer->IsInvoking());
    engine.Step(5);
    EXPECT_EQ(delayer->calls.size(), 2u);

    delayer->Invoke("CheckNetwork", 1.0f);
    delayer->CancelInvoke("CheckNetwork");
    EXPECT_FALSE(delayer->IsInvoking("CheckNetwork"));
    // Even a delay of 0 does not call at once, so the cancel still catches it.
    delayer->Invoke("Other", 0);
    delayer->CancelInvoke();
    engine.Step(2);
    EXPECT_EQ(delayer->calls.size(), 2u);

    LogCapture log;
    // An unregistered name is logged as one error and leaves nothing pending.
    delayer->Invoke("Missing", 0);
    EXPECT_FALSE(delayer->IsInvoking("Missing"));
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1u);
}

TEST(DelayedCallTest, PendingCallsEndWithTheirComponent) {
    FakeRuntime engine;
    auto scene = std::make_unique<Scene>("S");
    auto* delayer = scene->CreateObject("D")->AddComponent<Delayer>();
    auto* survivor = scene->CreateObject("E")->AddComponent<Delayer>();
    engine.Load(std::move(scene));
    delayer->Invoke("Other", 1);
    survivor->Invoke("Other", 1);
    // Both calls would be due at time 1 and the step reaches 2, so the survivor's call shows that
    // destroying one owner leaves the other's calls alone.
    SceneObject::Destroy(&delayer->Owner());
    engine.Step(2);
    EXPECT_THAT(survivor->calls, ElementsAre("Other"));
}

}  // namespace
