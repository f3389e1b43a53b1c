// The sample screen as shipped, through the real bridge, the JVM and the
// stand-in activity; its buttons pressed by taps through the pointer rays.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/engine/SceneDescription.h"
#include "platform/gui/Input.h"
#include "platform/java/NativeMessages.h"
#include "platform/ui/UiInput.h"
#include "publisher_sdk/FerrowSdkDemo.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/publisher_sdk/SdkTestSupport.h"

namespace {

using ferrowsdk::FerrowSdkDemo;

// Reads the whole scene file through its stream buffer, which keeps line breaks and spaces as they
// are. The path is a macro that has to be defined when the test is built.
std::string SceneText() {
    std::ifstream in(SDK_DEMO_SCENE_FILE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Loads the screen anew for each test and drives it by frames. The scene belongs to the engine,
// and scene and demo are plain pointers into it. The log is declared before the engine, so it is
// built first and destroyed last and outlives whatever the engine does while it is torn down.
class SdkDemo : public ::testing::Test {
protected:
    void SetUp() override {
        // Without answers switched on, the second frame below would bring no init answer and the
        // screen would not show "onInitSuccess".
        SdkTest::StandIn().Call("configure", {"answers", "on"});
        // The component types are registered before the description is parsed, because the parsed
        // scene has to contain the demo component that is looked up below.
        ferrowsdk::RegisterSdkDemoComponents();
        auto result = Engine::SceneDescription::Parse(SceneText());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use scene
        // and demo without checking them again.
        ASSERT_TRUE(result.scene) << result.error;
        scene = engine.Load(std::move(result.scene));
        demo = scene->Find("SdkDemo")->GetComponent<FerrowSdkDemo>();
        ASSERT_TRUE(demo && demo->btnHome && demo->btnNode && demo->infoText);
        // This has to stand before the first step: the answers then wait in the main queue until a
        // frame takes them, whichever thread they come from.
        Java::DeliverNativeMessagesThrough(engine.runtime->MainQueue());
        // Drops the calls recorded so far, so that started holds just those made during the two
        // frames below.
        SdkTest::TakeCalls();
        engine.Step();  // starts: listener, init, action view
        engine.Step();  // the init answer arrives
        started = SdkTest::TakeCalls();
    }
    // The queue belongs to this fixture's runtime, so delivery is cut off before the runtime is
    // destroyed with the fixture.
    void TearDown() override { Java::DeliverNativeMessagesThrough(nullptr); }

    // A tap at the centre of the button at `path`, in a frame of its own,
    // then a frame for the answers.
    void Press(const std::string& path) {
        Engine::SceneObject* button = scene->Find(path);
        ASSERT_TRUE(button) << path;
        // The tap goes to a place on the screen, not to the button object. Nothing here checks
        // that the button is shown, so pressing a hidden one hits whatever lies in its place.
        const Engine::UiBox box = Engine::RectOf(*button).ScreenBox();
        const Engine::Event tap = Engine::Event::Tap({box.x + box.width / 2, box.y + box.height / 2});
        // The event is passed as a pointer and a count, and the local tap lives until after the
        // step. The events are cleared before the second step, so that the tap counts once.
        Engine::Input::SetFrameEvents({&tap, 1});
        engine.Step();
        Engine::Input::SetFrameEvents({});
        engine.Step();
    }
    // Sends a message as if the SDK had answered, with no request before it, and runs the one
    // frame that delivers it.
    void Send(const char* message, const ferrowsdk::Text& text) {
        SdkTest::StandIn().Call("sendMessage", {message, text});
        engine.Step();
    }
    // Both this and WaitingView check the two parts of the screen, so a state with both shown or
    // both hidden satisfies neither. A test that finds one of them false has not thereby proved
    // the other.
    bool ActionView() const { return demo->btnNode->ActiveSelf() && !demo->btnHome->Owner().ActiveSelf(); }
    bool WaitingView() const { return !demo->btnNode->ActiveSelf() && demo->btnHome->Owner().ActiveSelf(); }
    std::string Info() const { return demo->infoText->Text(); }

    Engine::LogCapture log;
    EngineTest::FakeRuntime engine;
    Engine::Scene* scene = nullptr;
    FerrowSdkDemo* demo = nullptr;
    std::vector<std::string> started;
};

TEST_F(SdkDemo, StartsInTheActionViewAndLoginShowsTheAnswerUntilHome) {
    EXPECT_TRUE(ActionView());
    EXPECT_EQ(Info(), "onInitSuccess");
    EXPECT_EQ(started,
              (std::vector<std::string>{R"(setReceiverObjectName(String "SdkDemo"))", "requestInit()"}));

    Press("Canvas/Actions/tapLogin");
    EXPECT_EQ(SdkTest::TakeCalls(), std::vector<std::string>{"requestLogin(int -1)"});
    EXPECT_TRUE(WaitingView());
    EXPECT_EQ(Info(), "onLoginSuccess\n name:stand-in\n token:t-10001\n uid:10001");
    // The token may appear on the screen but in no log line, whatever its level.
    for (const std::string& line : log.Texts()) EXPECT_EQ(line.find("t-10001"), std::string::npos) << line;

    Press("Canvas/Home");
    EXPECT_TRUE(ActionView());
    EXPECT_EQ(Info(), "onLoginSuccess\n name:stand-in\n token:t-10001\n uid:10001")
        << "home keeps the answer";
    // Hidden buttons catch no taps: the home button's place is the login button's again.
    Press("Canvas/Home");
    EXPECT_EQ(SdkTest::TakeCalls(), std::vector<std::string>{"requestLogin(int -1)"});
    EXPECT_TRUE(WaitingView());
}

TEST_F(SdkDemo, ButtonsCallTheFacadeAndSetTheirViews) {
    // The calls are written as the Java side recorded them, with the argument types. Objects cross
    // the bridge as one JSON string, which is why the quotes inside them are escaped. An empty
    // list means that pressing the button must not reach Java at all.
    const struct {
        const char* button;
        std::vector<std::string> calls;
        bool waits;  // shows the waiting view afterwards
    } cases[] = {
        {"tapLogout", {"requestLogout()"}, true},
        {"tapExit", {"requestExit()"}, true},
        {"tapAcceptAgreem", {"acceptAgreement(boolean true)"}, true},
        {"tapEvent",
         {R"(axEvent(String "sdk_demo_event", String "{\"screen\":\"sdk_demo\",\"step\":1}"))"},
         false},
        {"tapGetPower", {R"(requestExtend(String "battery_power", String "{}"))"}, false},
        // Mini-game operations and the three empty ones do nothing here.
        {"isSupportRewardedVideoAd", {}, false},
        {"showRewardedVideoAd", {}, false},
        {"defaultShareAppMessage", {}, false},
        {"shareAppMessage", {}, false},
        {"getShareQuery", {}, false},
        {"tapRealName", {}, false},
        {"tapHealthTips", {}, false},
        {"tapHealthSwitch", {}, false},
    };
    for (const auto& item : cases) {
        log.Clear();
        Press(std::string("Canvas/Actions/") + item.button);
        EXPECT_EQ(SdkTest::TakeCalls(), item.calls) << item.button;
        EXPECT_EQ(WaitingView(), item.waits) << item.button;
        EXPECT_EQ(Info(), "onInitSuccess") << item.button << ": their answers show nothing";
        EXPECT_TRUE(log.Texts(Engine::LogLevel::Error).empty()) << item.button;
        // Goes back to the action view by a direct call, so that the next button is shown and can
        // be tapped. For the cases that stayed there it changes nothing that the next round
        // checks.
        demo->tapHome();
    }
}

TEST_F(SdkDemo, AnswersShowTheirTexts) {
    // Fields missing from the JSON, and an absent text, are shown as empty after their label
    // rather than dropping the line. For example {"uid":"7"} still shows the name and token lines.
    const struct {
        const char* message;
        ferrowsdk::Text text;
        std::string shown;
    } cases[] = {
        {"onLoginFailed", "wrong password", "onLoginFailed\n errMsg:wrong password"},
        {"onLoginFailed", std::nullopt, "onLoginFailed\n errMsg:"},
        {"onLoginCancel", "closed", "onLoginCancel\n errMsg:closed"},
        {"onLoginSuccess", R"({"uid":"7"})", "onLoginSuccess\n name:\n token:\n uid:7"},
        {"onNativeIsSupportRewardedVideoAd", R"({"status":-3})", "onIsSupportRewardedVideoAd\n status:-3"},
        {"onNativeRewardedVideoAdShow", R"({"type":"cd","status":1})",
         "onRewardedVideoAdShow\n type:cd\n status:1"},
        {"onNativeShareQuery", "a=1&b=2", "onShareQuery\n type:a=1&b=2\n"},
        {"onInitSuccess", "", "onInitSuccess"},
    };
    // The cases share one screen, so each answer also has to replace the text of the one before
    // it. The last case checks that nothing is left of the share query.
    for (const auto& item : cases) {
        Send(item.message, item.text);
        EXPECT_EQ(Info(), item.shown) << item.message;
    }
    EXPECT_TRUE(log.Texts(Engine::LogLevel::Error).empty());
}

TEST_F(SdkDemo, UnimplementedAnswersLogOneErrorEachAndLeaveTheScreenAsItWas) {
    // Starts from a screen with a login answer and the waiting view, so that a handler that
    // touched the text or the view would be noticed.
    demo->tapLogin();
    engine.Step();
    const std::string shown = Info();
    const struct {
        const char* message;
        const char* text;
    } unimplemented[] = {
        {"onNotchSuccess", R"({"has_notch":true})"},
        {"onNotchFailed", ""},
        {"onInitFailed", "no"},
        {"onSwitchAccountSuccess", R"({"uid":"2"})"},
        {"onLogoutFailed", ""},
        {"onOpenPageSuccess", ""},
        {"onOpenPageComplete", R"({"tp":"1"})"},
        {"onOpenPageFailed", "x"},
        {"onGuestUpgradeSuccess", ""},
        {"onGuestUpgradeFailed", "x"},
        {"onBackDownSuccess", ""},
        {"onSuccess", "x"},
        {"onFail", "x"},
        {"onExtendNativeFailed", R"({"mod_name":"m"})"},
        {"onStorageNativeSuccess", "v"},
        {"onStorageNativeFailed", "x"},
        {"onExitFailed", ""},
        {"onSharedSuccess", ""},
        {"onSharedCancel", ""},
        {"onSharedNativeFail", R"({"code":3})"},
    };
    for (const auto& item : unimplemented) {
        log.Clear();
        Send(item.message, std::string(item.text));
        const auto errors = log.Texts(Engine::LogLevel::Error);
        // Exactly one error is expected, so neither a silent handler nor one that is reported
        // twice would pass.
        ASSERT_EQ(errors.size(), 1u) << item.message;
        EXPECT_NE(errors[0].find("not implemented"), std::string::npos) << errors[0];
        EXPECT_EQ(Info(), shown) << item.message;
        EXPECT_TRUE(WaitingView()) << item.message;
    }
    // Called directly, the handler's exception reaches the caller. For the messages sent above,
    // the same kind of failure ends as a logged error and the frames go on.
    EXPECT_THROW(demo->onReferrer("r"), std::logic_error);
    EXPECT_THROW(demo->onLocalNotificationClickSuccess("1"), std::logic_error);

    // The five that do nothing, quietly.
    log.Clear();
    // The first entry names std::pair so that the type of the list can be deduced; the braced
    // entries after it are converted to that type.
    for (const auto& [message, text] : {std::pair{"onExitSuccess", ""},
                                        {"onLogoutSuccess", ""},
                                        {"onExtendNativeSuccess", R"({"msg":"9"})"},
                                        {"acceptAgreement", "true"},
                                        {"onNativeMsgSecCheck", R"({"label":1})"}}) {
        Send(message, std::string(text));
        EXPECT_EQ(Info(), shown) << message;
    }
    EXPECT_TRUE(log.Texts(Engine::LogLevel::Error).empty());
}

TEST_F(SdkDemo, KeysWalkTheShownButtonsAndTheScreenIsDrawnForTheTerminal) {
    auto* events = scene->Find("EventSystem")->GetComponent<Engine::EventSystem>();
    // Both keys come in the same frame: Tab selects the first shown button and Return then presses
    // it. The array has to outlive the step that reads it.
    const Engine::Event keys[] = {Engine::Event::Key(Engine::KeyCode::Tab),
                                  Engine::Event::Key(Engine::KeyCode::Return)};
    Engine::Input::SetFrameEvents(keys);
    engine.Step();
    Engine::Input::SetFrameEvents({});
    engine.Step();
    EXPECT_EQ(SdkTest::TakeCalls(), std::vector<std::string>{"requestLogin(int -1)"}) << "the first button";
    EXPECT_TRUE(WaitingView());
    EXPECT_EQ(events->Selected(), nullptr) << "the selected button went with its view";

    Engine::DrawList list;
    Engine::AppendUiDrawList(list, events->Selected());
    std::string texts;
    for (const auto& command : list) texts += command.text + "|";
    // Four entries are joined with "|": the title, one without text, the home button and the
    // answer. The action buttons are missing because their view is hidden.
    EXPECT_EQ(texts,
              "SDK sample: Tab or arrows choose, Enter or a click presses, Ctrl-C quits||Home|"
              "onLoginSuccess\n name:stand-in\n token:t-10001\n uid:10001|");
}

}  // namespace
