// A process whose player has no current activity: every call logs an error,
// makes no Java call and returns the empty or zero result.
#include <gtest/gtest.h>

#include "publisher_sdk/FerrowSdk.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/publisher_sdk/SdkTestSupport.h"

using ferrowsdk::FerrowSdk;

TEST(NoActivity, CallsLogAnErrorAndReturnNothing) {
    // Has to be the first StandIn call in the process: the activity is chosen once, and a later
    // false would be ignored. The test therefore cannot share a process with tests that use an
    // activity.
    SdkTest::StandIn(false);
    Engine::LogCapture log;
    EngineTest::FakeRuntime engine;
    auto scene = std::make_unique<Engine::Scene>("Test");
    auto* listener = scene->CreateObject("SdkReceiver")->AddComponent<SdkTest::RecordingListener>();
    engine.Load(std::move(scene));

    FerrowSdk& sdk = FerrowSdk::getInstance();
    // The listener is valid and attached, so the missing activity is the only reason to refuse it.
    sdk.setListener(listener);
    sdk.init();
    sdk.login();
    EXPECT_EQ("", sdk.getUid());
    EXPECT_EQ(0, sdk.getProcessMemory());
    const ferrowsdk::RoleInfo role;
    sdk.enterGame(&role);
    sdk.logReport("error", "e");
    sdk.shared(SharedContent::newBuilder()->sharedApp().build());
    const int32_t ids[] = {1};
    sdk.cancelNotification(ids);
    EXPECT_EQ(std::nullopt, sdk.getFWPresetProperties().bundle_id);  // the empty text
    // The lines follow call order but name the inner operation: enterGame reports as
    // updateRoleInfo and logReport as logMulti. The property read logs twice, first for the
    // activity and then for the empty text it got back.
    EXPECT_EQ(
        (std::vector<std::string>{
            "setListener error, current activity is null", "init error, current activity is null",
            "login error, current activity is null", "getUid error, current activity is null",
            "getProcessMemory error, current activity is null",
            "updateRoleInfo error, current activity is null", "logMulti error, current activity is null",
            "sharedApp error, current activity is null", "cancelNotifycation error, current activity is null",
            "getFWPresetProperties error, current activity is null",
            "getFWPresetProperties: the device-property text is empty."}),
        log.Texts(Engine::LogLevel::Error));
    // The usual setReceiverObjectName and "updateRoleInfo executed" lines must be absent, so the
    // activity check comes before them.
    EXPECT_EQ(std::vector<std::string>{}, log.Texts(Engine::LogLevel::Info));
    EXPECT_EQ(std::vector<std::string>{}, log.Texts(Engine::LogLevel::Warning));
}
