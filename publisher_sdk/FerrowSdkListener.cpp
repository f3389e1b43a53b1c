/*
 * Turns named native messages carrying one text into typed handler calls. ReceiveNativeMessage
 * looks the name up in a fixed table and runs the matching entry point, which ignores the text,
 * passes it on as it is, wraps it in an ErrorMsg, or parses it as JSON into a record or arguments.
 * The entry point then calls a virtual handler implemented by the subclass. Entry points that
 * parse JSON skip the handler when the text cannot be read; the others call it whatever the text
 * holds.
 */
#include "publisher_sdk/FerrowSdkListener.h"

#include <unordered_map>

#include "platform/engine/EngineLog.h"
#include "platform/json/Json.h"

namespace ferrowsdk {
namespace {

using Listener = FerrowSdkListener;

// For failures whose text is the message itself, not JSON. An absent text stays absent in errMsg,
// so the handler runs even when no reason was given.
ErrorMsg Failure(const Text& text) {
    ErrorMsg error;
    error.errMsg = text;
    return error;
}

// Shared by login and account switch, whose answers have the same shape. The field names match the
// JSON keys except for errMsg, which is filled from "msg".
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

// The text of `message` as a JSON value; nothing, with an error logged, when
// it cannot be read.
std::optional<Json::Value> ReadAnswer(std::string_view message, const Text& text) {
    // Preset for the case where TryParse is not run at all; when parsing fails, the parser's own
    // message is logged instead.
    std::string error = "the text is absent";
    std::optional<Json::Value> answer = text ? Json::TryParse(*text, &error) : std::nullopt;
    // The text itself stays out of the log: login answers carry tokens.
    if (!answer) {
        Engine::Debug::LogError("FerrowSdkListener." + std::string(message) +
                                ": cannot read the answer: " + error);
    }
    return answer;
}

using EntryPoint = void (Listener::*)(const Text&);

// Pairs message names with entry points. Many names are overloaded, and the EntryPoint type makes
// the compiler choose the overload that takes a Text rather than the handler. The string_view keys
// point at string literals, which live as long as the program, so nothing dangles. A new message
// needs a line here as well as its entry point, or the dispatcher will not find it.
const std::unordered_map<std::string_view, EntryPoint>& EntryPoints() {
    static const std::unordered_map<std::string_view, EntryPoint> table = {
        {"onInitSuccess", &Listener::onInitSuccess},
        {"onInitFailed", &Listener::onInitFailed},
        {"onLoginSuccess", &Listener::onLoginSuccess},
        {"onSwitchAccountSuccess", &Listener::onSwitchAccountSuccess},
        {"onLoginFailed", &Listener::onLoginFailed},
        {"onLoginCancel", &Listener::onLoginCancel},
        {"onLogoutSuccess", &Listener::onLogoutSuccess},
        {"onLogoutFailed", &Listener::onLogoutFailed},
        {"onExitSuccess", &Listener::onExitSuccess},
        {"onExitFailed", &Listener::onExitFailed},
        {"onGuestUpgradeSuccess", &Listener::onGuestUpgradeSuccess},
        {"onGuestUpgradeFailed", &Listener::onGuestUpgradeFailed},
        {"onOpenPageSuccess", &Listener::onOpenPageSuccess},
        {"onOpenPageComplete", &Listener::onOpenPageComplete},
        {"onOpenPageFailed", &Listener::onOpenPageFailed},
        {"onBackDownSuccess", &Listener::onBackDownSuccess},
        {"onNotchSuccess", &Listener::onNotchSuccess},
        {"onNotchFailed", &Listener::onNotchFailed},
        {"onExtendNativeSuccess", &Listener::onExtendNativeSuccess},
        {"onExtendNativeFailed", &Listener::onExtendNativeFailed},
        {"onStorageNativeSuccess", &Listener::onStorageNativeSuccess},
        {"onStorageNativeFailed", &Listener::onStorageNativeFailed},
        {"onSuccess", &Listener::onSuccess},
        {"onFail", &Listener::onFail},
        {"onSharedSuccess", &Listener::onSharedSuccess},
        {"onSharedCancel", &Listener::onSharedCancel},
        {"onSharedNativeFail", &Listener::onSharedNativeFail},
        {"acceptAgreement", &Listener::acceptAgreement},
        {"onNativeIsSupportRewardedVideoAd", &Listener::onNativeIsSupportRewardedVideoAd},
        {"onNativeRewardedVideoAdShow", &Listener::onNativeRewardedVideoAdShow},
        {"onNativeShareQuery", &Listener::onNativeShareQuery},
        {"onNativeMsgSecCheck", &Listener::onNativeMsgSecCheck},
    };
    return table;
}

}  // namespace

// The empty argument list selects the virtual handler. Passing the text on would call this entry
// point again without end.
void FerrowSdkListener::onInitSuccess(const Text&) {
    onInitSuccess();
}
void FerrowSdkListener::onInitFailed(const Text& text) {
    onInitFailed(Failure(text));
}
void FerrowSdkListener::onLoginSuccess(const Text& text) {
    // The UserInfo argument selects the handler overload of the same name, so this is not a
    // recursive call.
    if (const auto answer = ReadAnswer("onLoginSuccess", text)) onLoginSuccess(ReadUser(*answer));
}
void FerrowSdkListener::onSwitchAccountSuccess(const Text& text) {
    if (const auto answer = ReadAnswer("onSwitchAccountSuccess", text))
        onSwitchAccountSuccess(ReadUser(*answer));
}
void FerrowSdkListener::onLoginFailed(const Text& text) {
    onLoginFailed(Failure(text));
}
void FerrowSdkListener::onLoginCancel(const Text& text) {
    onLoginCancel(Failure(text));
}
void FerrowSdkListener::onLogoutSuccess(const Text&) {
    onLogoutSuccess();
}
void FerrowSdkListener::onLogoutFailed(const Text&) {
    onLogoutFailed();
}
void FerrowSdkListener::onExitSuccess(const Text&) {
    onExitSuccess();
}
void FerrowSdkListener::onExitFailed(const Text&) {
    onExitFailed();
}
void FerrowSdkListener::onGuestUpgradeSuccess(const Text&) {
    onGuestUpgradeSuccess();
}
void FerrowSdkListener::onGuestUpgradeFailed(const Text& text) {
    onGuestUpgradeFailed(Failure(text));
}
void FerrowSdkListener::onOpenPageSuccess(const Text&) {
    onOpenPageSuccess();
}
// The page record is built only after a successful read, so the handler is not given a half-filled
// one.
void FerrowSdkListener::onOpenPageComplete(const Text& text) {
    if (const auto answer = ReadAnswer("onOpenPageComplete", text)) {
        PageResult page;
        page.tp = answer->Text("tp");
        onOpenPageComplete(page);
    }
}
void FerrowSdkListener::onOpenPageFailed(const Text& text) {
    onOpenPageFailed(Failure(text));
}
void FerrowSdkListener::onBackDownSuccess(const Text&) {
    onBackDownSuccess();
}
// Success and failure both end in onNotch, so a subclass has one place to handle the layout.
void FerrowSdkListener::onNotchSuccess(const Text& text) {
    if (const auto answer = ReadAnswer("onNotchSuccess", text)) {
        NotchResult notch;
        notch.hasNotch = answer->Bool("has_notch");
        notch.top = answer->Int("top");
        notch.bottom = answer->Int("bottom");
        notch.left = answer->Int("left");
        notch.right = answer->Int("right");
        onNotch(notch);
    }
}
// Drops the text and reports a record with its initial values, so code waiting for onNotch still
// gets its call.
void FerrowSdkListener::onNotchFailed(const Text&) {
    onNotch(NotchResult());
}
void FerrowSdkListener::onExtendNativeSuccess(const Text& text) {
    if (const auto answer = ReadAnswer("onExtendNativeSuccess", text))
        onExtendSuccess(answer->Text("mod_name"), answer->Text("msg"));
}
// Failure() does not fit here: the text is JSON that holds the module's name beside the message,
// and the handler needs both. An unreadable text therefore reaches no handler, unlike the
// plain-text failures.
void FerrowSdkListener::onExtendNativeFailed(const Text& text) {
    if (const auto answer = ReadAnswer("onExtendNativeFailed", text)) {
        ErrorMsg error;
        error.errMsg = answer->Text("msg");
        onExtendFailed(answer->Text("mod_name"), error);
    }
}
// The stored value is passed on unparsed, absent or not. The handler also takes a Text, so it
// needs a different name from the entry point; an equal name would declare the same function
// twice. This applies to onSuccess, onFail and onNativeShareQuery too.
void FerrowSdkListener::onStorageNativeSuccess(const Text& text) {
    onStorageSuccess(text);
}
void FerrowSdkListener::onStorageNativeFailed(const Text& text) {
    onStorageFailed(Failure(text));
}
void FerrowSdkListener::onSuccess(const Text& text) {
    onSucceed(text);
}
void FerrowSdkListener::onFail(const Text& text) {
    onFailed(text);
}
void FerrowSdkListener::onSharedSuccess(const Text&) {
    onSharedSuccess();
}
void FerrowSdkListener::onSharedCancel(const Text&) {
    onSharedCancel();
}
void FerrowSdkListener::onSharedNativeFail(const Text& text) {
    // Logged before parsing, so the text is on record even if it turns out not to be JSON. An
    // absent text is logged as an empty line.
    Engine::Debug::Log(text.value_or(""));
    if (const auto answer = ReadAnswer("onSharedNativeFail", text))
        onSharedFail(answer->Int("code"), answer->Text("msg"));
}
void FerrowSdkListener::acceptAgreement(const Text& text) {
    // Only the exact text "true" counts as consent. "True", "1", an empty text and an absent one
    // all report false.
    onAcceptAgreement(text == "true");
}
void FerrowSdkListener::onNativeIsSupportRewardedVideoAd(const Text& text) {
    if (const auto answer = ReadAnswer("onNativeIsSupportRewardedVideoAd", text))
        onIsSupportRewardedVideoAd(answer->Int("status"));
}
void FerrowSdkListener::onNativeRewardedVideoAdShow(const Text& text) {
    if (const auto answer = ReadAnswer("onNativeRewardedVideoAdShow", text))
        onRewardedVideoAdShow(answer->Text("type"), answer->Int("status"));
}
// The query goes to the handler as raw text, so the subclass has to interpret it and cope with its
// absence.
void FerrowSdkListener::onNativeShareQuery(const Text& text) {
    onShareQuery(text);
}
void FerrowSdkListener::onNativeMsgSecCheck(const Text& text) {
    if (const auto answer = ReadAnswer("onNativeMsgSecCheck", text))
        onMsgSecCheck(answer->Text("content"), answer->Text("suggest"), answer->Int("label"));
}

bool FerrowSdkListener::ReceiveNativeMessage(std::string_view message, const Text& text) {
    const auto& table = EntryPoints();
    const auto entry = table.find(message);
    // An unknown name is reported to the caller by the result alone; nothing is logged here.
    if (entry == table.end()) return false;
    (this->*entry->second)(text);
    // Means that an entry point was found and run, not that a handler was called. An
    // onLoginSuccess message with broken JSON logs an error, calls no handler and still returns
    // true.
    return true;
}

}  // namespace ferrowsdk
