/*
 * Installs the kit's log helper, logs through the framework at five levels and compares what
 * reaches the engine log. Debug arrives as an Info entry wrapped in colour markup, and Fatal
 * throws its message without leaving an entry.
 */
#include <gtest/gtest.h>

#include "framework/core/KorvaneException.h"
#include "framework/core/KorvaneLog.h"
#include "platform/engine/EngineLog.h"
#include "platform/kit/DefaultLogHelper.h"
#include "tests/support/LogCapture.h"

using Korvane::KorvaneLog;

TEST(DefaultLogHelper, SendsLevelsToTheEngineLogAndThrowsFatal) {
    Kit::DefaultLogHelper helper;
    KorvaneLog::SetLogHelper(&helper);
    Engine::LogCapture capture;
    KorvaneLog::Debug("quiet {0}", 1);
    KorvaneLog::Info("{0}.{1}", "A", "B");
    KorvaneLog::Warning("careful");
    KorvaneLog::Error(42);
    try {
        KorvaneLog::Fatal("Config name is invalid.");
        ADD_FAILURE() << "fatal must throw";
    } catch (const Korvane::KorvaneException& e) {
        EXPECT_EQ("Config name is invalid.", e.Message());
    }
    // The helper is a local object, so the log must drop its pointer before the test returns.
    KorvaneLog::SetLogHelper(nullptr);
    EXPECT_EQ((std::vector<Engine::LogEntry>{{Engine::LogLevel::Info, "<color=#888888>quiet 1</color>"},
                                             {Engine::LogLevel::Info, "A.B"},
                                             {Engine::LogLevel::Warning, "careful"},
                                             {Engine::LogLevel::Error, "42"}}),
              capture.Entries());
}
