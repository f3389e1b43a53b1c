#include "publisher_sdk/FerrowSdkListener.h"

#include <unordered_map>

#include "platform/engine/EngineLog.h"
#include "platform/json/Json.h"

namespace ferrowsdk {
namespace {

using Listener = FerrowSdkListener;

// One entry point: `read` looks at the text as it is (or ignores it); `json`
// is called with the text parsed as JSON, and not at all when it cannot be.
// The log-then-parse entry point has both.
struct EntryPoint {
    void (*read)(Listener&, const Text&) = nullptr;
    void (*json)(Listener&, const Json::Value&) = nullptr;
};

ErrorMsg Failure(const Text& text) {
    ErrorMsg error;
    error.errMsg = text;
    return error;
}

UserInfo ReadUser(const Json::Value& answer) {
    UserInfo user;
    user.uid = answer.Text("uid");
    user.userName = answer.Text("userName");
    user.token = answer.Text("token");
    user.age = answer.Text("age");
    user.open_id = answer.Text("open_id");
    user.channel_user_id = answer.Text("channel_user_id");
    user.is_guest = answer.Int("is_guest");
    user.errMsg = answer.Text("msg");
    return user;
}

const std::unordered_map<std::string_view, EntryPoint>& EntryPoints() {
    using J = const Json::Value&;
    static const std::unordered_map<std::string_view, EntryPoint> table = {
        {"onInitSuccess", {.read = [](Listener& l, const Text&) { l.onInitSuccess(); }}},
        {"onInitFailed", {.read = [](Listener& l, const Text& text) { l.onInitFailed(Failure(text)); }}},
        {"onLoginSuccess", {.json = [](Listener& l, J answer) { l.onLoginSuccess(ReadUser(answer)); }}},
        {"onSwitchAccountSuccess",
         {.json = [](Listener& l, J answer) { l.onSwitchAccountSuccess(ReadUser(answer)); }}},
        {"onLoginFailed", {.read = [](Listener& l, const Text& text) { l.onLoginFailed(Failure(text)); }}},
        {"onLoginCancel", {.read = [](Listener& l, const Text& text) { l.onLoginCancel(Failure(text)); }}},
        {"onLogoutSuccess", {.read = [](Listener& l, const Text&) { l.onLogoutSuccess(); }}},
        {"onLogoutFailed", {.read = [](Listener& l, const Text&) { l.onLogoutFailed(); }}},
        {"onExitSuccess", {.read = [](Listener& l, const Text&) { l.onExitSuccess(); }}},
        {"onExitFailed", {.read = [](Listener& l, const Text&) { l.onExitFailed(); }}},
        {"onGuestUpgradeSuccess", {.read = [](Listener& l, const Text&) { l.onGuestUpgradeSuccess(); }}},
        {"onGuestUpgradeFailed",
         {.read = [](Listener& l, const Text& text) { l.onGuestUpgradeFailed(Failure(text)); }}},
        {"onOpenPageSuccess", {.read = [](Listener& l, const Text&) { l.onOpenPageSuccess(); }}},
        {"onOpenPageComplete",
         {.json =
              [](Listener& l, J answer) {
                  PageResult page;
                  page.tp = answer.Text("tp");
                  l.onOpenPageComplete(page);
              }}},
        {"onOpenPageFailed",
         {.read = [](Listener& l, const Text& text) { l.onOpenPageFailed(Failure(text)); }}},
        {"onBackDownSuccess", {.read = [](Listener& l, const Text&) { l.onBackDownSuccess(); }}},
        {"onNotchSuccess",
         {.json =
              [](Listener& l, J answer) {
                  NotchResult notch;
                  notch.hasNotch = answer.Bool("has_notch");
                  notch.top = answer.Int("top");
                  notch.bottom = answer.Int("bottom");
                  notch.left = answer.Int("left");
                  notch.right = answer.Int("right");
                  l.onNotch(notch);
              }}},
        {"onNotchFailed", {.read = [](Listener& l, const Text&) { l.onNotch(NotchResult()); }}},
        {"onExtendNativeSuccess",
         {.json = [](Listener& l,
                     J answer) { l.onExtendSuccess(answer.Text("mod_name"), answer.Text("msg")); }}},
        {"onExtendNativeFailed",
         {.json =
              [](Listener& l, J answer) {
                  ErrorMsg error;
                  error.errMsg = answer.Text("msg");
                  l.onExtendFailed(answer.Text("mod_name"), error);
              }}},
        {"onStorageNativeSuccess", {.read = [](Listener& l, const Text& text) { l.onStorageSuccess(text); }}},
        {"onStorageNativeFailed",
         {.read = [](Listener& l, const Text& text) { l.onStorageFailed(Failure(text)); }}},
        {"onSuccess", {.read = [](Listener& l, const Text& text) { l.onSucceed(text); }}},
        {"onFail", {.read = [](Listener& l, const Text& text) { l.onFailed(text); }}},
        {"onSharedSuccess", {.read = [](Listener& l, const Text&) { l.onSharedSuccess(); }}},
        {"onSharedCancel", {.read = [](Listener& l, const Text&) { l.onSharedCancel(); }}},
        {"onSharedNativeFail",
         {.read = [](Listener&, const Text& text) { Engine::Debug::Log(text.value_or("")); },
          .json = [](Listener& l, J answer) { l.onSharedFail(answer.Int("code"), answer.Text("msg")); }}},
        {"acceptAgreement",
         {.read = [](Listener& l, const Text& text) { l.onAcceptAgreement(text == "true"); }}},
        {"onNativeIsSupportRewardedVideoAd",
         {.json = [](Listener& l, J answer) { l.onIsSupportRewardedVideoAd(answer.Int("status")); }}},
        {"onNativeRewardedVideoAdShow",
         {.json = [](Listener& l,
                     J answer) { l.onRewardedVideoAdShow(answer.Text("type"), answer.Int("status")); }}},
        {"onNativeShareQuery", {.read = [](Listener& l, const Text& text) { l.onShareQuery(text); }}},
        {"onNativeMsgSecCheck",
         {.json =
              [](Listener& l, J answer) {
                  l.onMsgSecCheck(answer.Text("content"), answer.Text("suggest"), answer.Int("label"));
              }}},
    };
    return table;
}

}  // namespace

bool FerrowSdkListener::ReceiveNativeMessage(std::string_view message, const Text& text) {
    const auto& table = EntryPoints();
    const auto entry = table.find(message);
    if (entry == table.end()) return false;
    const EntryPoint& entryPoint = entry->second;
    if (entryPoint.read) entryPoint.read(*this, text);
    if (entryPoint.json) {
        std::string error = "the text is absent";
        const std::optional<Json::Value> answer = text ? Json::TryParse(*text, &error) : std::nullopt;
        if (!answer) {
            // The text itself stays out of the log: login answers carry tokens.
            Engine::Debug::LogError("FerrowSdkListener." + std::string(message) +
                                    ": cannot read the answer: " + error);
            return true;
        }
        entryPoint.json(*this, *answer);
    }
    return true;
}

}  // namespace ferrowsdk
