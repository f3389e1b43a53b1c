// The facade's operations as the stand-in game activity records them: Java
// method names, argument order and Java forms, and the results it returns.
#include <gtest/gtest.h>

#include <functional>

#include "platform/json/Json.h"
#include "publisher_sdk/FerrowSdk.h"
#include "publisher_sdk/FerrowSdkNative.h"
#include "publisher_sdk/FerrowSupportAndroid.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/publisher_sdk/SdkTestSupport.h"

using ferrowsdk::FerrowSdk;
using Calls = std::vector<std::string>;

namespace {

class BridgeCalls : public ::testing::Test {
protected:
    // Takes and discards the recorded calls, so a test's first TakeCalls returns only what that
    // test caused.
    void SetUp() override {
        SdkTest::StandIn().Call("configure", {"answers", "off"});
        SdkTest::TakeCalls();
    }
    FerrowSdk& sdk = FerrowSdk::getInstance();
    Engine::LogCapture log;
};

// The JSON text that logMulti received, from its recorded call.
std::string LoggedBatch(const std::string& call) {
    // The recorder writes the argument as a quoted, escaped literal. Wrapping it in brackets makes
    // it a one-element JSON array, so the parser undoes the escaping: logMulti(String "[ ]")
    // leaves "[ ]" with its quotes, and the result is the bare text [ ]. The extra 1 in the length
    // drops the closing parenthesis.
    const std::string prefix = "logMulti(String ";
    // A fatal ASSERT needs a void function, so this check only reports a bad call and goes on; a
    // text shorter than the prefix then makes substr throw.
    EXPECT_TRUE(call.starts_with(prefix) && call.ends_with(")")) << call;
    const std::string literal = call.substr(prefix.size(), call.size() - prefix.size() - 1);
    return Json::Parse("[" + literal + "]").At(0)->AsText();
}

// Each argument starts with its comma, so the result can only follow a first argument: Strings(2,
// "") gives , String "", String "". The value is inserted without escaping.
std::string Strings(int count, const char* value) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(", String \"") + value + "\"";
    return out;
}

}  // namespace

TEST_F(BridgeCalls, EachOperationMakesItsJavaCall) {
    const std::vector<int32_t> ids = {4, 5, 6};
    ferrowsdk::MinSharedContent mini;
    // Each row pairs an action with the complete list of calls it may cause, so an extra call
    // fails the row just as a missing one does. The lambdas capture by reference, which is why ids
    // and mini are declared before the table.
    const std::pair<std::function<void()>, Calls> cases[] = {
        {[&] { sdk.init(); }, {"requestInit()"}},
        {[&] { sdk.reInit(); }, {"requestInit()"}},
        {[&] { sdk.exit(); }, {"requestExit()"}},
        {[&] { sdk.enableFloatBall(true); }, {"enableFloatBall(boolean true)"}},
        {[&] { sdk.accountInherit(); }, {"requestAccountInherit()"}},
        {[&] { sdk.acceptAgreement(true); }, {"acceptAgreement(boolean true)"}},
        {[&] { sdk.acceptAgreement(false); }, {"acceptAgreement(boolean false)"}},
        {[&] { sdk.login(); }, {"requestLogin(int -1)"}},
        {[&] { sdk.loginWithType(3); }, {"requestLogin(int 3)"}},
        {[&] { sdk.logout(); }, {"requestLogout()"}},
        {[&] { sdk.openPage(2, "https://x/\xE9\xA1\xB5"); },
         {"openPage(int 2, String \"https://x/\xE9\xA1\xB5\")"}},
        {[&] { sdk.exitGame(); }, {"exitGame()"}},
        {[&] { sdk.userCenter(); }, {"userCenter()"}},
        {[&] { sdk.customServer(); }, {"customServer()"}},
        {[&] { sdk.restartGame(); }, {"requestRestartActivity()"}},
        {[&] { sdk.getDeviceNotch(); }, {"requestNotch()"}},
        {[&] { sdk.setFWSuperProperties("{}"); }, {R"(setFWSuperProperties(String "{}"))"}},
        {[&] { sdk.axEvent("e", "p"); }, {R"(axEvent(String "e", String "p"))"}},
        {[&] { sdk.axUserSet("s"); }, {R"(axUserSet(String "s"))"}},
        {[&] { sdk.axUserSetOnce("o"); }, {R"(axUserSetOnce(String "o"))"}},
        {[&] { sdk.axUserAdd("a"); }, {R"(axUserAdd(String "a"))"}},
        {[&] { sdk.timeEvent("t"); }, {R"(timeEvent(String "t"))"}},
        {[&] { sdk.openAppStore(); }, {"openAppStore()"}},
        {[&] { sdk.guestUpgrade(); }, {"requestGuestUpgrade()"}},
        {[&] { sdk.setLanguage("zh"); }, {R"(requestSetLanguage(String "zh"))"}},
        {[&] { sdk.setLanguage(std::nullopt); }, {"requestSetLanguage(String null)"}},
        {[&] { sdk.getExtend("m"); }, {R"(requestExtend(String "m", String "{}"))"}},
        {[&] { sdk.getExtend("m", "d"); }, {R"(requestExtend(String "m", String "d"))"}},
        {[&] { sdk.getStorage(); }, {R"(requestStorage(String "dk"))"}},
        {[&] { sdk.setStorage("v"); }, {R"(requestSetStorage(String "dk", String "v"))"}},
        {[&] { sdk.showNotification(1, 60, "i", "t", "m"); },
         {R"(showNotification(int 1, int 60, String "i", String "t", String "m"))"}},
        {[&] { sdk.cancelNotification(ids); }, {"cancelNotification(int[] [4, 5, 6])"}},
        {[&] { sdk.cancelNotification({}); }, {"cancelNotification(int[] [])"}},
        {[&] {
             // These eight operations share one row because none of them may reach Java; a failure
             // here shows the unexpected call but not which operation made it.
             sdk.minIsSupportRewardedVideoAd();
             sdk.minShowRewardedVideoAd("t");
             sdk.minDefaultShareAppMessage(&mini);
             sdk.minShareAppMessage(&mini);
             sdk.minGetShareQuery();
             sdk.minMsgSecCheck("c");
             ferrowsdk::FerrowSdkNative::getInstance().registerUserNotification();
             ferrowsdk::FerrowSdkNative::getInstance().clearIconBadge();
         },
         {}},
    };
    // TakeCalls empties the record after each row, which keeps the rows independent. The label
    // tests for an empty list first, since recorded[0] does not exist there.
    for (const auto& [call, recorded] : cases) {
        call();
        EXPECT_EQ(recorded, SdkTest::TakeCalls()) << (recorded.empty() ? "nothing" : recorded[0]);
    }
    // Checked once for the whole table: even the operations that make no Java call must do so
    // without logging an error.
    EXPECT_EQ(Calls{}, log.Texts(Engine::LogLevel::Error));
}

TEST_F(BridgeCalls, ResultsComeBackUnchanged) {
    // The character after "u-" takes four bytes in UTF-8. JNI's modified UTF-8 has no four-byte
    // form, so this comparison catches a conversion that passes the bytes straight through the JNI
    // string functions.
    SdkTest::StandIn().Call("configure", {"uid", "u-\xF0\x9F\x98\x80"});
    SdkTest::StandIn().Call("configure", {"processMemory", "-7"});
    EXPECT_EQ("u-\xF0\x9F\x98\x80", sdk.getUid());
    EXPECT_EQ(-7, sdk.getProcessMemory());
    // A Java null must come back as an absent value, distinct from the empty string.
    SdkTest::StandIn().Call("configure", {"uid", std::nullopt});
    EXPECT_EQ(std::nullopt, sdk.getUid());
    EXPECT_EQ((Calls{"getUid()", "getProcessMemory()", "getUid()"}), SdkTest::TakeCalls());
}

TEST_F(BridgeCalls, SetListenerSendsTheObjectNameEachTime) {
    EngineTest::FakeRuntime engine;
    auto scene = std::make_unique<Engine::Scene>("Test");
    // The raw pointer stays valid after Load, because moving the unique_ptr hands over the scene
    // without moving its objects.
    auto* listener = scene->CreateObject("SdkReceiver")->AddComponent<SdkTest::RecordingListener>();
    engine.Load(std::move(scene));

    // Registering the same listener twice must send the name twice, so the facade may not skip a
    // repeat. The null registration adds an error line and no Java call.
    sdk.setListener(listener);
    sdk.setListener(listener);
    sdk.setListener(nullptr);
    EXPECT_EQ((Calls{R"(setReceiverObjectName(String "SdkReceiver"))",
                     R"(setReceiverObjectName(String "SdkReceiver"))"}),
              SdkTest::TakeCalls());
    EXPECT_EQ((Calls{"setReceiverObjectName SdkReceiver", "setReceiverObjectName SdkReceiver"}),
              log.Texts(Engine::LogLevel::Info));
    EXPECT_EQ(Calls{"set FerrowSdkListener error, listener is null"}, log.Texts(Engine::LogLevel::Error));

    // A listener whose object is being destroyed, and one never added to an object.
    struct DestroyThenRegister : Engine::Component {
        SdkTest::RecordingListener* listener = nullptr;
        // Destroys the owner first and registers the listener within the same Update, so
        // setListener sees an object already marked for destruction. The exchange clears the
        // pointer, which turns any later Update into a no-op.
        void Update() override {
            if (!listener) return;
            Engine::SceneObject::Destroy(&listener->Owner());
            FerrowSdk::getInstance().setListener(std::exchange(listener, nullptr));
        }
    };
    // Drops the error from the null registration, so the two errors expected at the end belong to
    // the two cases below.
    log.Clear();
    // The component sits on a separate object, so the object being destroyed is not the one whose
    // Update is running.
    listener->Owner().GetScene()->CreateObject("Other")->AddComponent<DestroyThenRegister>()->listener =
        listener;
    engine.Step();
    // A listener built on the stack has no owning object and therefore no name to send; it is
    // refused with the same message as null.
    SdkTest::RecordingListener loose;
    sdk.setListener(&loose);
    EXPECT_EQ(Calls{}, SdkTest::TakeCalls());
    // Parentheses select the vector's count constructor, giving two copies of the message; braces,
    // as used elsewhere, list the entries themselves.
    EXPECT_EQ(Calls(2, "set FerrowSdkListener error, listener is null"), log.Texts(Engine::LogLevel::Error));
}

TEST_F(BridgeCalls, RoleReportsSendEighteenFieldsAndTheKind) {
    // Only serverId among the sent fields has a value. The other seventeen must arrive as empty
    // strings rather than null, and the two "never sent" texts must not show up at all.
    ferrowsdk::RoleInfo sparse;
    sparse.serverId = "s1";
    sparse.serverGroup = "never sent";
    sparse.serverArea = "never sent";
    // The last argument tells the reports apart: "1" for createRole, "2" for enterGame and "3" for
    // updateRole. The null role makes no call and logs an error.
    sdk.createRole(&sparse);
    sdk.enterGame(&sparse);
    sdk.updateRole(nullptr);

    ferrowsdk::RoleInfo full;
    int n = 0;
    // Numbering the twenty fields in this order gives each a unique value, so a swapped argument
    // is visible. In the expected call f2 and f3, the server group and area, are missing, and f11,
    // the creation time, comes after f19, just before the kind.
    for (ferrowsdk::Text* field :
         {&full.serverId,    &full.serverName,    &full.serverGroup,  &full.serverArea,
          &full.roleId,      &full.roleName,      &full.roleLevel,    &full.vipLevel,
          &full.roleBalance, &full.roleGender,    &full.rolePower,    &full.roleCreateTime,
          &full.partyId,     &full.partyName,     &full.professionId, &full.profession,
          &full.partyRoleId, &full.partyRoleName, &full.friendlist,   &full.appServerId}) {
        *field = "f" + std::to_string(n++);
    }
    sdk.updateRole(&full);
    EXPECT_EQ(
        (Calls{
            "requestUpdateRole(String \"s1\"" + Strings(17, "") + ", String \"1\")",
            "requestUpdateRole(String \"s1\"" + Strings(17, "") + ", String \"2\")",
            "requestUpdateRole(String \"f0\", String \"f1\", String \"f4\", String \"f5\", String \"f6\", "
            "String \"f7\", String \"f8\", String \"f9\", String \"f10\", String \"f12\", String \"f13\", "
            "String \"f14\", String \"f15\", String \"f16\", String \"f17\", String \"f18\", String \"f19\", "
            "String \"f11\", String \"3\")"}),
        SdkTest::TakeCalls());
    // Four reports were made but three lines are expected, one for each report that reached Java.
    EXPECT_EQ(Calls(3, "updateRoleInfo executed"), log.Texts(Engine::LogLevel::Warning));
    EXPECT_EQ(Calls{"updateRoleInfo is error, roleInfo is null"}, log.Texts(Engine::LogLevel::Error));
}

TEST_F(BridgeCalls, SharesDispatchByTypeAndRefuseMissingParts) {
    auto link = std::make_shared<LinkContent>();
    link->setUrl("https://l");
    // Builds a picture that has only a path, so each use can name a different file.
    auto picture = [](const char* path) {
        auto p = std::make_shared<PictureLocalContent>();
        p->setPath(path);
        return p;
    };
    auto pictureUrl = std::make_shared<PictureUrlContent>();
    pictureUrl->setUrl("https://p");
    auto video = std::make_shared<VideoContent>();
    video->setDescription("d");
    video->setVideoPath("/v.mp4");

    // The two-picture row expects only the first path, and its unset text arrives as null instead
    // of an empty string. The video row fixes the argument order as description, text, path.
    // Content without a chosen type is ignored without a call or an error.
    const std::pair<std::shared_ptr<SharedContent>, Calls> cases[] = {
        {SharedContent::newBuilder()->setText("t").sharedApp().build(), {"sharedApp()"}},
        {SharedContent::newBuilder()->setText("t").shareLink(link).build(),
         {R"(sharedLink(String "t", String "https://l"))"}},
        {SharedContent::newBuilder()
             ->addPictureLocal(picture("/a.png"))
             .addPictureLocal(picture("/b.png"))
             .build(),
         {R"(sharedPictureLocal(String null, String "/a.png"))"}},
        {SharedContent::newBuilder()->setText("t").addPictureUrl(pictureUrl).build(),
         {R"(sharedPictureUrl(String "t", String "https://p"))"}},
        {SharedContent::newBuilder()->setText("t").addVideo(video).build(),
         {R"(sharedVideo(String "d", String "t", String "/v.mp4"))"}},
        {SharedContent::newBuilder()->setText("t").build(), {}},  // no type chosen
    };
    for (const auto& [content, recorded] : cases) {
        sdk.shared(content);
        EXPECT_EQ(recorded, SdkTest::TakeCalls()) << content->getSharedType();
    }
    // Must stay ahead of the refusals below, which add errors to the same capture.
    EXPECT_EQ(Calls{}, log.Texts(Engine::LogLevel::Error));

    // The builder accepts a null part and still selects the type, so the refusal comes from the
    // method for that type; a null content is refused earlier, by shared itself.
    sdk.shared(SharedContent::newBuilder()->setText("t").shareLink(nullptr).build());
    sdk.shared(SharedContent::newBuilder()->setText("t").addVideo(nullptr).build());
    sdk.shared(nullptr);
    auto& android = ferrowsdk::FerrowSupportAndroid::getInstance();
    // Called directly because dispatch by type would send such content elsewhere: null, content
    // with no picture, and a local picture given to the URL method.
    android.sharedPictureLocal(nullptr);
    android.sharedPictureLocal(SharedContent::newBuilder()->sharedApp().build());
    android.sharedPictureUrl(SharedContent::newBuilder()->addPictureLocal(picture("/a.png")).build());
    EXPECT_EQ(Calls{}, SdkTest::TakeCalls());
    // The prefix names the method that refused, and the order follows the six calls above.
    EXPECT_EQ(
        (Calls{"sharedLink:参数错误", "sharedVideo:参数错误", "shared:参数错误",
               "sharedPictureLocal:参数错误", "sharedPictureLocal:参数错误", "sharedPictureUrl:参数错误"}),
        log.Texts(Engine::LogLevel::Error));
}

TEST_F(BridgeCalls, InfoLinesWaitForTheNextOtherLevelAndTheBatchIsValidJson) {
    auto& native = ferrowsdk::FerrowSdkNative::getInstance();
    // Sends 31 lines, i0 to i30, while the queue is expected to hold 30. The oldest, i0, is
    // dropped, so the batch below starts at i1.
    for (int i = 0; i <= 30; ++i) sdk.logReport("info", "i" + std::to_string(i));
    EXPECT_EQ(Calls{}, SdkTest::TakeCalls());
    EXPECT_EQ(30u, native.LogQueue().size());
    // A line of another level joins the end of the queue and sends everything as one call: 30 held
    // lines plus this one make 31.
    sdk.logReport("error", "boom");
    EXPECT_TRUE(native.LogQueue().empty());

    const Calls sent = SdkTest::TakeCalls();
    // Fatal, because sent[0] is read next; the count of 31 below guards the fixed indices in the
    // same way.
    ASSERT_EQ(1u, sent.size());
    const Json::Value batch = Json::Parse(LoggedBatch(sent[0]));
    ASSERT_EQ(31u, batch.Count());
    EXPECT_EQ("info", batch.At(0)->Text("log_level"));
    EXPECT_EQ("i1", batch.At(0)->Text("log_message"));
    EXPECT_EQ("i30", batch.At(29)->Text("log_message"));
    EXPECT_EQ("error", batch.At(30)->Text("log_level"));
    EXPECT_EQ("boom", batch.At(30)->Text("log_message"));

    // Only the exact word "info" waits; the batch keeps the serialised form.
    sdk.logReport("info", "held \xE4\xB8\xAD");
    sdk.logReport("Info", "tab\tquote\" nul\x01");
    // Compares the exact text, including the spaces after brackets and commas. Tab, quote and
    // control character are escaped, while the non-ASCII character stays as raw UTF-8.
    EXPECT_EQ(
        "[ {\"log_level\":\"info\", \"log_message\":\"held \xE4\xB8\xAD\"}, "
        "{\"log_level\":\"Info\", \"log_message\":\"tab\\tquote\\\" nul\\u0001\"} ]",
        LoggedBatch(SdkTest::TakeCalls().at(0)));
    // With nothing waiting, the line goes out as a batch of one, which also shows that the
    // previous send emptied the queue. An empty message is still sent.
    sdk.logReport("warn", "");
    EXPECT_EQ(R"([ {"log_level":"warn", "log_message":""} ])", LoggedBatch(SdkTest::TakeCalls().at(0)));
}

TEST_F(BridgeCalls, DevicePropertiesAreReadInOrderUntilAFieldFails) {
    const ferrowsdk::FWPresetProperties standIn = sdk.getFWPresetProperties();
    EXPECT_EQ("org.veldmark.game", standIn.bundle_id);
    EXPECT_EQ(1080, standIn.screen_width);
    EXPECT_EQ(8000, standIn.total_memory);
    EXPECT_FLOAT_EQ(60.0f, standIn.refresh_rate);
    EXPECT_EQ("Asia/Shanghai", standIn.timezone_str);
    EXPECT_EQ(1, standIn.is_simulator);
    EXPECT_EQ(std::nullopt, standIn.device_brand);
    EXPECT_EQ(Calls{}, log.Texts(Engine::LogLevel::Error));

    auto read = [&](const ferrowsdk::Text& text) {
        SdkTest::StandIn().Call("configure", {"presetProperties", text});
        return sdk.getFWPresetProperties();
    };
    // No "screen_width": the five keys before it are filled, nothing after.
    const auto partial = read(R"({"bundle_id":"b","os":"android","screen_height":5,"device_model":"m"})");
    // A missing text key becomes an empty string and reading goes on, but the missing number ends
    // it. screen_height therefore stays 0 although the text holds 5, and device_model stays
    // absent.
    EXPECT_EQ("b", partial.bundle_id);
    EXPECT_EQ("android", partial.os);
    EXPECT_EQ("", partial.source_channel);
    EXPECT_EQ("", partial.system_language);
    EXPECT_EQ(0, partial.screen_height);
    EXPECT_EQ(std::nullopt, partial.device_model);
    EXPECT_EQ(1u, log.Texts(Engine::LogLevel::Error).size());

    const std::string numbers =
        R"({"screen_width":"720","screen_height":1280,"total_space":" 9 ","total_memory":"1.5"})";
    // Quoted numbers are converted, with surrounding blanks allowed: "720" gives 720 and " 9 "
    // gives 9.
    const auto converted = read(numbers);
    EXPECT_EQ(720, converted.screen_width);
    EXPECT_EQ(1280, converted.screen_height);
    EXPECT_EQ(9, converted.total_space);
    EXPECT_EQ(0, converted.total_memory);  // a fraction fails the conversion
    EXPECT_EQ(std::nullopt, converted.network_type);

    log.Clear();
    // Empty text is logged and yields the default record, whereas null, truncated or non-JSON text
    // throws.
    const auto empty = read("");
    EXPECT_EQ(std::nullopt, empty.bundle_id);
    EXPECT_EQ(0, empty.screen_width);
    EXPECT_EQ(1u, log.Texts(Engine::LogLevel::Error).size());

    EXPECT_THROW(read(std::nullopt), Json::ParseError);
    EXPECT_THROW(read("{\"bundle_id\":"), Json::ParseError);
    EXPECT_THROW(read("plain"), Json::ParseError);
    // The configured text outlives this test, so the malformed one is replaced with an object that
    // parses.
    SdkTest::StandIn().Call("configure", {"presetProperties", "{}"});
}
