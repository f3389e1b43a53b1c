/*
 * Checks coroutine routines run by the engine: what each kind of wait resumes on, nesting,
 * stopping, and how a routine ends with its component or by an exception. Components own the
 * routines and record as they go; a test starts one with StartRoutine, which runs it up to its
 * first wait, then steps frames and compares the record. Each test begins after frame 1 at time
 * 0.5.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/RoutineScheduler.h"
#include "tests/platform/engine/EngineTestSupport.h"

using namespace Engine;
using EngineTest::FakeRuntime;
using testing::ElementsAre;

namespace {

// Lets a test finish the operation at a moment of its choosing.
class Operation : public AsyncOperation {
public:
    void Complete() { Finish(); }
};

class Host : public Component {
public:
    std::vector<std::string> log;
    // Goes through the kinds of wait in turn, logging after each so the entries show when it
    // resumed. The shared pointer is taken by value, so the coroutine holds the operation while
    // suspended.
    Routine Steps(std::shared_ptr<Operation> operation) {
        log.push_back("begin");
        co_await NextFrame{};
        log.push_back("frame " + std::to_string(Time::FrameCount()));
        co_await WaitSeconds{1.0};
        log.push_back("seconds at " + std::to_string(Time::SinceStart()));
        auto done = co_await operation;
        log.push_back(done == operation ? "operation" : "wrong operation");
        co_await Child();
        log.push_back("after child");
        co_await EndOfFrame{};
        log.push_back("end of frame " + std::to_string(Time::FrameCount()));
    }
    Routine Child() {
        log.push_back("child begins");
        co_await NextFrame{};
        log.push_back("child ends");
    }
    Routine Immediate() {
        log.push_back("immediate");
        co_return;
    }
    // The name is a value because the coroutine outlives the caller's argument; a reference would
    // dangle after the first wait.
    Routine Forever(std::string name) {
        for (;;) {
            co_await NextFrame{};
            log.push_back(name);
        }
    }
    Routine Fails() {
        co_await NextFrame{};
        throw std::runtime_error("routine broke");
    }
};

struct RoutineTest : testing::Test {
    FakeRuntime engine;
    Host* host = nullptr;
    void SetUp() override {
        auto scene = std::make_unique<Scene>("S");
        host = scene->CreateObject("H")->AddComponent<Host>();
        engine.Load(std::move(scene));
        engine.Step(0.5);  // frame 1, time 0.5
    }
};

TEST_F(RoutineTest, WaitsForFramesSecondsOperationsNestedRoutinesAndTheEndOfTheFrame) {
    auto operation = std::make_shared<Operation>();
    RoutineHandle handle = host->StartRoutine(host->Steps(operation));
    EXPECT_THAT(host->log, ElementsAre("begin")) << "runs at once up to its first wait";
    EXPECT_TRUE(handle.IsRunning());

    engine.Step(0.5);  // frame 2, time 1.0
    EXPECT_THAT(host->log, ElementsAre("begin", "frame 2"));
    engine.Step(0.5);  // time 1.5
    EXPECT_EQ(host->log.size(), 2u);
    engine.Step(0.5);  // time 2.0: one second after frame 2
    EXPECT_EQ(host->log.back(), "seconds at 2.000000");

    // These are frames 5 and 6; the operation is still open, so neither adds an entry.
    engine.Step();
    engine.Step();
    EXPECT_EQ(host->log.size(), 3u) << "waits while the operation runs";
    operation->Complete();
    engine.Step();  // frame 7
    EXPECT_THAT(host->log,
                ElementsAre("begin", "frame 2", "seconds at 2.000000", "operation", "child begins"));
    engine.Step();  // frame 8: child ends, parent goes on in the same frame
    EXPECT_THAT(std::vector(host->log.begin() + 5, host->log.end()),
                ElementsAre("child ends", "after child", "end of frame 8"));
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(RoutineTest, ANestedRoutineThatEndsAtOnceDoesNotSuspend) {
    struct Outer : Component {
        std::vector<std::string> log;
        Routine Inner() {
            log.push_back("inner");
            co_return;
        }
        Routine Run() {
            co_await Inner();
            log.push_back("outer");
        }
    };
    auto* outer = host->Owner().AddComponent<Outer>();
    auto handle = outer->StartRoutine(outer->Run());
    // Both entries are there without a step, so awaiting a finished child goes straight on within
    // StartRoutine.
    EXPECT_THAT(outer->log, ElementsAre("inner", "outer"));
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(RoutineTest, StopByHandleStopsOnlyThatRoutine_AndItsNestedOne) {
    RoutineHandle a = host->StartRoutine(host->Forever("a"));
    RoutineHandle b = host->StartRoutine(host->Forever("b"));
    engine.Step();
    host->StopRoutine(a);
    host->StopRoutine(a);  // twice is harmless
    host->StopRoutine(RoutineHandle{});
    engine.Step();
    // The first step logs a and b, the second only b, as a was stopped in between.
    EXPECT_THAT(host->log, ElementsAre("a", "b", "b"));
    EXPECT_FALSE(a.IsRunning());
    EXPECT_TRUE(b.IsRunning());

    host->log.clear();
    struct Parent : Component {
        Host* host;
        // Runs a routine of another component as a nested one under the parent's handle.
        Routine Run() { co_await host->Forever("nested"); }
    };
    auto* parent = host->Owner().AddComponent<Parent>();
    parent->host = host;
    host->StopRoutine(b);
    RoutineHandle p = parent->StartRoutine(parent->Run());
    engine.Step();
    // Stopping the parent ends the nested routine with it, so the next step adds no second entry.
    parent->StopRoutine(p);
    engine.Step();
    EXPECT_THAT(host->log, ElementsAre("nested"));
}

TEST_F(RoutineTest, ARoutineMayStopItself) {
    struct Self : Component {
        RoutineHandle me;
        int runs = 0;
        Routine Run() {
            for (;;) {
                co_await NextFrame{};
                ++runs;
                // The call comes from inside the running routine, whose frame C++ does not allow
                // to be destroyed before it suspends. The loop reaches its next wait and is not
                // resumed from there.
                StopRoutine(me);
            }
        }
    };
    auto* self = host->Owner().AddComponent<Self>();
    // StartRoutine returns once Run waits, so me is set before the first step makes Run use it.
    self->me = self->StartRoutine(self->Run());
    engine.Step();
    engine.Step();
    EXPECT_EQ(self->runs, 1);
}

TEST_F(RoutineTest, RoutinesEndWithTheirComponent) {
    host->StartRoutine(host->Forever("x"));
    Host* other = host->Owner().AddComponent<Host>();
    other->StartRoutine(other->Forever("y"));
    engine.Step();
    // Destroys the component alone; the object and its second Host stay, so y is logged in all
    // three frames and one routine is left.
    SceneObject::Destroy(host);
    engine.Step();
    engine.Step();
    EXPECT_THAT(other->log, ElementsAre("y", "y", "y"));
    EXPECT_EQ(engine.runtime->Routines().Count(), 1u);
}

TEST_F(RoutineTest, AnEscapingExceptionIsLoggedAndEndsOnlyThatRoutine) {
    LogCapture log;
    RoutineHandle failing = host->StartRoutine(host->Fails());
    RoutineHandle other = host->StartRoutine(host->Forever("other"));
    engine.Step();
    // The throw happens in the first step; this second one shows that the other routine goes on
    // and that the error is logged once.
    engine.Step();
    EXPECT_FALSE(failing.IsRunning());
    EXPECT_TRUE(other.IsRunning());
    EXPECT_THAT(host->log, ElementsAre("other", "other"));
    ASSERT_EQ(log.Texts(LogLevel::Error).size(), 1u);
    EXPECT_THAT(log.Texts(LogLevel::Error)[0], testing::HasSubstr("routine broke"));
}

TEST_F(RoutineTest, WaitUntilAndUnstartedRoutines) {
    bool open = false;
    struct Waiter : Component {
        bool* open;
        int passed = 0;
        Routine Run() {
            // The condition is read through the pointer when it is tested, so the test can open it
            // between frames.
            co_await WaitUntil{[this] { return *open; }};
            ++passed;
        }
    };
    auto* waiter = host->Owner().AddComponent<Waiter>();
    waiter->open = &open;
    waiter->StartRoutine(waiter->Run());
    engine.Step();
    EXPECT_EQ(waiter->passed, 0);
    open = true;
    engine.Step();
    EXPECT_EQ(waiter->passed, 1);

    {
        Routine never = host->Forever("never");  // dropped unstarted: no leak, no run
    }
    engine.Step();
    EXPECT_TRUE(host->log.empty());
}

}  // namespace
