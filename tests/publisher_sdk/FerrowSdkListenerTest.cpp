// Native messages from the stand-in activity through the real JVM, the
// engine's main-thread queue and the listener's entry points.
#include <gtest/gtest.h>

#include <utility>

#include "platform/java/NativeMessages.h"
#include "publisher_sdk/FerrowSdk.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/publisher_sdk/SdkTestSupport.h"

namespace {

constexpr const char* ListenerName = "FerrowSdkListener";

class ListenerMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // With the answers off, the handlers run only for messages that a test sends itself.
        SdkTest::StandIn().Call("configure", {"answers", "off"});
        auto scene = std::make_unique<Engine::Scene>("Test");
        // The pointer stays valid when the scene is moved below, because only the ownership moves
        // and not the scene object.
        listener = scene->CreateObject(ListenerName)->AddComponent<SdkTest::RecordingListener>();
        engine.Load(std::move(scene));
        Java::DeliverNativeMessagesThrough(engine.runtime->MainQueue());
        ferrowsdk::FerrowSdk::getInstance().setListener(listener);
        // Setting the listener may itself call Java or log, so both records are emptied last and
        // each test starts from nothing.
        SdkTest::TakeCalls();
        log.Clear();
    }
    // The queue goes away with the fixture's runtime, so messages must no longer be sent to it.
    void TearDown() override { Java::DeliverNativeMessagesThrough(nullptr); }

    // Sends a message from inside a Java call; it arrives in the next frame.
    void Send(const char* message, const ferrowsdk::Text& text) {
        SdkTest::StandIn().Call("sendMessage", {message, text});
    }
    std::vector<std::string> Deliver() {
        engine.Step();
        // Hands over the recorded calls and leaves an empty list, so that the next delivery shows
        // only its own.
        return std::exchange(listener->calls, {});
    }

    EngineTest::FakeRuntime engine;
    SdkTest::RecordingListener* listener = nullptr;
    Engine::LogCapture log;
};

// One message with its text and the single call expected from it. An absent text is not the same
// as an empty one: some handlers pass the difference on, as the onInitFailed and onLoginCancel
// cases show.
struct MessageCase {
    const char* message;
    ferrowsdk::Text text;
    std::string handled;  // the one handler call
};

// How the recording listener prints a decoded user. Fields missing from the JSON become empty
// strings, while tp and extra stay absent. The "msg" field of the JSON arrives as errMsg.
const std::string User =
    R"(tp=absent errMsg="ok" uid="42" userName="" token="" age="" extra=absent open_id="" )"
    R"(channel_user_id="" is_guest=1 is_new=false)";
const std::string EmptyUser =
    R"(tp=absent errMsg="" uid="" userName="" token="" age="" extra=absent open_id="" )"
    R"(channel_user_id="" is_guest=0 is_new=false)";

}  // namespace

TEST_F(ListenerMessages, EntryPointsReadTheirTextsAndCallOneHandler) {
    const std::string login = "onLoginSuccess(" + User + ")";
    const std::string emptyLogin = "onLoginSuccess(" + EmptyUser + ")";
    // Differs from the empty user in the guest flag alone. The count 10 is the length of
    // "is_guest=0".
    std::string guestLogin = emptyLogin;
    guestLogin.replace(guestLogin.find("is_guest=0"), 10, "is_guest=1");
    // The texts are read leniently in some places and strictly in others. A uid may be the number
    // 42 or the string "42", and is_guest is 1 for 1, "1" and " 1 ", but 0 for true and 1.0. A
    // number field takes "-4" as -4 but "9x" as 0. An array such as [1] is valid JSON and gives a
    // user with empty fields. Agreement needs exactly "true", with no other case and no spaces.
    const MessageCase cases[] = {
        {"onInitSuccess", std::nullopt, "onInitSuccess()"},
        {"onInitFailed", R"({"msg":"x"})", R"(onInitFailed(tp=absent errMsg="{"msg":"x"}"))"},
        {"onInitFailed", std::nullopt, "onInitFailed(tp=absent errMsg=absent)"},
        {"onLoginSuccess", R"({"uid":"42","is_guest":1,"msg":"ok"})", login},
        {"onSwitchAccountSuccess", R"({"uid":42,"is_guest":" 1 ","msg":"ok"})",
         "onSwitchAccountSuccess(" + User + ")"},
        {"onLoginSuccess", R"({"is_guest":"1"})", guestLogin},
        {"onLoginSuccess", R"({"is_guest":true})", emptyLogin},
        {"onLoginSuccess", R"({"is_guest":1.0})", emptyLogin},
        {"onLoginSuccess", "[1]", emptyLogin},
        {"onLoginFailed", "no", R"(onLoginFailed(tp=absent errMsg="no"))"},
        {"onLoginCancel", "", R"(onLoginCancel(tp=absent errMsg=""))"},
        {"onLogoutSuccess", "x", "onLogoutSuccess()"},
        {"onLogoutFailed", "x", "onLogoutFailed()"},
        {"onExitSuccess", "x", "onExitSuccess()"},
        {"onExitFailed", "x", "onExitFailed()"},
        {"onGuestUpgradeSuccess", "x", "onGuestUpgradeSuccess()"},
        {"onGuestUpgradeFailed", "g", R"(onGuestUpgradeFailed(tp=absent errMsg="g"))"},
        {"onOpenPageSuccess", "x", "onOpenPageSuccess()"},
        {"onOpenPageComplete", R"({"tp":5})", R"(onOpenPageComplete(tp="5"))"},
        {"onOpenPageFailed", "p", R"(onOpenPageFailed(tp=absent errMsg="p"))"},
        {"onBackDownSuccess", "x", "onBackDownSuccess()"},
        {"onNotchSuccess", R"({"has_notch":true,"top":80})", "onNotch(true 80 0 0 0)"},
        {"onNotchSuccess", R"({"has_notch":"False","left":"-4","right":"9x"})", "onNotch(false 0 0 -4 0)"},
        {"onNotchSuccess", R"({"has_notch":0})", "onNotch(true 0 0 0 0)"},
        {"onNotchSuccess", "{}", "onNotch(false 0 0 0 0)"},
        {"onNotchFailed", R"({"has_notch":true,"top":80})", "onNotch(false 0 0 0 0)"},
        {"onExtendNativeSuccess", R"({"mod_name":"m","msg":{"a":1}})", R"(onExtendSuccess("m", ""))"},
        {"onExtendNativeSuccess", R"({"mod_name":"m","msg":"s\u00e9"})",
         "onExtendSuccess(\"m\", \"s\xC3\xA9\")"},
        {"onExtendNativeFailed", R"({"mod_name":"m","msg":"bad"})",
         R"(onExtendFailed("m", tp=absent errMsg="bad"))"},
        {"onStorageNativeSuccess", std::nullopt, "onStorageSuccess(absent)"},
        {"onStorageNativeSuccess", "v \xF0\x9F\x98\x80", "onStorageSuccess(\"v \xF0\x9F\x98\x80\")"},
        {"onStorageNativeFailed", "s", R"(onStorageFailed(tp=absent errMsg="s"))"},
        {"onSuccess", "i", R"(onSucceed("i"))"},
        {"onFail", std::nullopt, "onFailed(absent)"},
        {"onSharedSuccess", "x", "onSharedSuccess()"},
        {"onSharedCancel", "x", "onSharedCancel()"},
        {"onSharedNativeFail", R"({"code":"-3","msg":"x"})", R"(onSharedFail(-3, "x"))"},
        {"acceptAgreement", "true", "onAcceptAgreement(true)"},
        {"acceptAgreement", "TRUE", "onAcceptAgreement(false)"},
        {"acceptAgreement", " true", "onAcceptAgreement(false)"},
        {"acceptAgreement", "1", "onAcceptAgreement(false)"},
        {"acceptAgreement", "", "onAcceptAgreement(false)"},
        {"acceptAgreement", std::nullopt, "onAcceptAgreement(false)"},
        {"onNativeIsSupportRewardedVideoAd", R"({"status":"2"})", "onIsSupportRewardedVideoAd(2)"},
        {"onNativeRewardedVideoAdShow", R"({"type":"t","status":1})", R"(onRewardedVideoAdShow("t", 1))"},
        {"onNativeShareQuery", "q=1", R"(onShareQuery("q=1"))"},
        {"onNativeMsgSecCheck", R"({"content":"c","suggest":"pass","label":100})",
         R"(onMsgSecCheck("c", "pass", 100))"},
    };
    for (const MessageCase& c : cases) {
        Send(c.message, c.text);
        // Send returns before any frame has run, so a recorded call at this point would mean that
        // the handler ran inside the Java call instead of on the queue.
        EXPECT_TRUE(listener->calls.empty()) << c.message << ": handled inside the Java call";
        const std::vector<std::string> calls = Deliver();
        EXPECT_EQ(std::vector<std::string>{c.handled}, calls) << c.message << " " << SdkTest::Show(c.text);
    }
    EXPECT_EQ(std::vector<std::string>{}, log.Texts(Engine::LogLevel::Error));
    EXPECT_EQ(std::vector<std::string>{}, log.Texts(Engine::LogLevel::Warning));
    // The whole table, lenient readings included, logs no warning or error. The one info line is
    // the text of onSharedNativeFail, logged just as it came.
    EXPECT_EQ(std::vector<std::string>{R"({"code":"-3","msg":"x"})"}, log.Texts(Engine::LogLevel::Info));
}

TEST_F(ListenerMessages, GameplayCodeCallsTheEntryPointsByName) {
    // Called through the base class, the entry points run their handlers at once, with no Java,
    // queue or frame between. The calls can therefore be compared without Deliver.
    ferrowsdk::FerrowSdkListener& entry = *listener;
    entry.onNotchSuccess(R"({"has_notch":true,"top":80})");
    entry.onInitSuccess(std::nullopt);
    entry.onInitFailed(ferrowsdk::Text("x"));
    entry.onLoginSuccess(R"({"uid":"42","is_guest":1,"msg":"ok"})");
    entry.acceptAgreement("true");
    entry.onSharedSuccess("ignored");
    entry.onLoginSuccess("not json");  // no handler, one error
    EXPECT_EQ((std::vector<std::string>{
                  "onNotch(true 80 0 0 0)", "onInitSuccess()", R"(onInitFailed(tp=absent errMsg="x"))",
                  "onLoginSuccess(" + User + ")", "onAcceptAgreement(true)", "onSharedSuccess()"}),
              std::exchange(listener->calls, {}));
    EXPECT_EQ(1u, log.Texts(Engine::LogLevel::Error).size());
    // Only entry points can be reached by message name. The handler onNotch exists, but a message
    // of that name returns false and calls nothing.
    EXPECT_FALSE(listener->ReceiveNativeMessage("onNotch", "{}")) << "a handler is no entry point";
    EXPECT_TRUE(listener->calls.empty());
}

TEST_F(ListenerMessages, UnreadableJsonCallsNoHandlerAndLogsOneError) {
    // Besides broken JSON, this holds an empty text, an absent one and the bare number 42, which
    // is valid JSON but refused all the same. "{}}" has a character too many after a complete
    // object, and "[1,]" ends in a comma.
    const ferrowsdk::Text texts[] = {"", "not json", "42", std::nullopt, R"({"uid":"1})", "{}}", "[1,]"};
    for (const ferrowsdk::Text& text : texts) {
        log.Clear();
        Send("onLoginSuccess", text);
        // Both messages wait for the same frame, so this also shows that a refused text does not
        // stop the messages queued behind it.
        Send("onInitSuccess", "after");  // the next message is handled normally
        EXPECT_EQ(std::vector<std::string>{"onInitSuccess()"}, Deliver()) << SdkTest::Show(text);
        EXPECT_EQ(1u, log.Texts(Engine::LogLevel::Error).size()) << SdkTest::Show(text);
    }
    log.Clear();
    Send("onSharedNativeFail", "oops");  // logged as it came, then refused
    EXPECT_EQ(std::vector<std::string>{}, Deliver());
    EXPECT_EQ(std::vector<std::string>{"oops"}, log.Texts(Engine::LogLevel::Info));
    EXPECT_EQ(1u, log.Texts(Engine::LogLevel::Error).size());
}

TEST_F(ListenerMessages, MessagesFromJavaThreadsArriveInTheNextFrame) {
    SdkTest::StandIn().Call("sendMessageFromThread", {"onSuccess", "from a thread"});
    SdkTest::StandIn().Call("sendMessage", {"onFail", "from the call"});
    EXPECT_TRUE(listener->calls.empty());
    // The message from the thread comes first, so it has to be in the queue before the second call
    // sends its own. The empty second delivery shows that each message is handed over once.
    EXPECT_EQ((std::vector<std::string>{R"(onSucceed("from a thread"))", R"(onFailed("from the call"))"}),
              Deliver());
    EXPECT_EQ(std::vector<std::string>{}, Deliver());

    // The stand-in's own answers take the same road.
    SdkTest::StandIn().Call("configure", {"answers", "on"});
    SdkTest::StandIn().Call("configure", {"answerOnThread", "true"});
    ferrowsdk::FerrowSdk::getInstance().init();
    ferrowsdk::FerrowSdk::getInstance().acceptAgreement(true);
    SdkTest::StandIn().Call("configure", {"answerOnThread", "false"});
    EXPECT_EQ((std::vector<std::string>{"onInitSuccess()", "onAcceptAgreement(true)"}), Deliver());
}

TEST_F(ListenerMessages, UndeliverableMessagesAndFailingHandlersAreLogged) {
    // A plain component takes messages through handlers registered by name.
    struct Plain : Engine::Component {
        std::vector<std::string> texts;
        Plain() {
            // The handler captures this, so it is valid as long as the component is. Its parameter
            // is a plain string and cannot be absent, which is why the absent text sent below
            // arrives as an empty one.
            RegisterMessage("Ping", [this](const std::string& text) { texts.push_back(text); });
        }
    };
    auto* plain = listener->Owner().GetScene()->CreateObject("Plain")->AddComponent<Plain>();

    listener->throwOnInit = true;
    // The receiver changes between sends, but all the messages are delivered later in one frame.
    // Each one therefore has to keep the receiver name that was set when it was sent.
    SdkTest::StandIn().Call("setReceiverObjectName", {"Nobody"});
    Send("onInitSuccess", "");
    SdkTest::StandIn().Call("setReceiverObjectName", {"Plain"});
    Send("Ping", std::nullopt);
    SdkTest::StandIn().Call("setReceiverObjectName", {ListenerName});
    Send("onReferrer", "r");  // a handler without an entry point
    Send("noSuchMessage", "x");
    Send("onInitSuccess", "");
    Send("onSuccess", "next");
    // Neither the undeliverable messages nor the throwing handler may stop the queue: the last
    // message still arrives in the same frame.
    EXPECT_EQ(std::vector<std::string>{R"(onSucceed("next"))"}, Deliver());
    EXPECT_EQ(std::vector<std::string>{""}, plain->texts);
    // One warning each for the missing object "Nobody", for onReferrer and for noSuchMessage. The
    // exception thrown by onInitSuccess is counted apart, as the single error below.
    EXPECT_EQ(3u, log.Texts(Engine::LogLevel::Warning).size());
    const auto errors = log.Texts(Engine::LogLevel::Error);
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("handler failed")) << errors[0];

    // A destroyed listener receives nothing.
    log.Clear();
    Engine::SceneObject::Destroy(&listener->Owner());
    // The object is destroyed, so the pointer is cleared. The test then steps the engine itself,
    // because Deliver would read the calls through that pointer.
    listener = nullptr;
    Send("onSuccess", "late");
    engine.Step();
    // The message to the destroyed object ends as one warning, like the one to an object that
    // never existed.
    EXPECT_EQ(1u, log.Texts(Engine::LogLevel::Warning).size());
}
