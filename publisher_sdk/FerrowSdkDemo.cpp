/*
 * Drives a test screen for the SDK facade. The constructor publishes the button operations by
 * name, Start registers the screen as listener and initialises the SDK, and each tap then becomes
 * a facade call. Answers come back later through the handlers, several of which write their
 * content to the one label, replacing the previous text. Login, logout, exit and the agreement
 * also switch to the waiting view, and from there only the home button leads back.
 */
#include "publisher_sdk/FerrowSdkDemo.h"

#include <stdexcept>
#include <utility>

#include "platform/engine/ComponentRegistry.h"
#include "platform/ui/UiInput.h"
#include "publisher_sdk/FerrowSdk.h"
#include "publisher_sdk/TextComponents.h"

namespace ferrowsdk {

namespace {

// Throws instead of returning, so a handler that calls it ends there. Neither the listener's entry
// points nor its dispatcher catch the exception, so it travels on to whoever delivered the
// message.
[[noreturn]] void NotImplemented() {
    throw std::logic_error("The method or operation is not implemented.");
}

// Turns an absent text into an empty one, so the label lines can be joined without a check for
// each field.
std::string Or(const Text& text) {
    return text.value_or("");
}

}  // namespace

// Passed unchanged to axEvent. The properties are JSON text rather than a structure, so the quotes
// inside the literal must stay escaped.
const std::string FerrowSdkDemo::SampleEventName = "sdk_demo_event";
const std::string FerrowSdkDemo::SampleEventProperties = "{\"screen\":\"sdk_demo\",\"step\":1}";
const std::string FerrowSdkDemo::SampleShareTitle = "Veldmark: come and play";
const std::string FerrowSdkDemo::SampleShareImageUrl = "https://veldmark.invalid/share/default.png";
const std::string FerrowSdkDemo::SampleShareAppTitle = "Veldmark: join my team";
const std::string FerrowSdkDemo::SampleShareAppImageUrl = "https://veldmark.invalid/share/team.png";

// The strings are what scene bindings look up, and the member pointers are what runs. Renaming a
// method alone leaves its binding intact; changing its string breaks scenes that use it.
FerrowSdkDemo::FerrowSdkDemo() {
    using Operation = void (FerrowSdkDemo::*)();
    // Static because the list is the same for every instance; only the closures made from it below
    // belong to one object.
    static const std::pair<const char*, Operation> operations[] = {
        {"tapHome", &FerrowSdkDemo::tapHome},
        {"tapLogin", &FerrowSdkDemo::tapLogin},
        {"tapLogout", &FerrowSdkDemo::tapLogout},
        {"tapExit", &FerrowSdkDemo::tapExit},
        {"tapAcceptAgreem", &FerrowSdkDemo::tapAcceptAgreem},
        {"tapEvent", &FerrowSdkDemo::tapEvent},
        {"tapGetPower", &FerrowSdkDemo::tapGetPower},
        {"isSupportRewardedVideoAd", &FerrowSdkDemo::isSupportRewardedVideoAd},
        {"showRewardedVideoAd", &FerrowSdkDemo::showRewardedVideoAd},
        {"defaultShareAppMessage", &FerrowSdkDemo::defaultShareAppMessage},
        {"shareAppMessage", &FerrowSdkDemo::shareAppMessage},
        {"getShareQuery", &FerrowSdkDemo::getShareQuery},
        {"tapRealName", &FerrowSdkDemo::tapRealName},
        {"tapHealthTips", &FerrowSdkDemo::tapHealthTips},
        {"tapHealthSwitch", &FerrowSdkDemo::tapHealthSwitch},
    };
    // The member pointer is copied into the closure, so it outlives the loop variable. The closure
    // also holds a plain this pointer and may run only while the component exists.
    for (const auto& [name, operation] : operations)
        RegisterMethod(name, [this, call = operation] { (this->*call)(); });
}

void FerrowSdkDemo::Start() {
    // Comes before init so that the answer to init already has a receiver.
    FerrowSdk::getInstance().setListener(this);
    FerrowSdk::getInstance().init();
    ShowActionView();
}

// A reference the scene left empty is skipped.
void FerrowSdkDemo::ShowActionView() {
    if (btnNode) btnNode->SetActive(true);
    // Hides the scene object that carries the button, not just the button component; btnNode is a
    // scene object itself and needs no such step.
    if (btnHome) btnHome->Owner().SetActive(false);
}

// Hiding the button group keeps a second request from being tapped while the first is pending. No
// answer handler restores it: ShowActionView runs only from Start and tapHome.
void FerrowSdkDemo::ShowWaitingView() {
    if (btnHome) btnHome->Owner().SetActive(true);
    if (btnNode) btnNode->SetActive(false);
}

// Taken by value and moved on, so the strings built by the handlers are not copied again here.
void FerrowSdkDemo::Show(std::string text) {
    if (infoText) infoText->SetText(std::move(text));
}

void FerrowSdkDemo::tapHome() {
    ShowActionView();
}
// The view changes right after the request is sent, without waiting for its outcome, so the
// waiting view also appears when the login later fails or is cancelled.
void FerrowSdkDemo::tapLogin() {
    FerrowSdk::getInstance().loginWithType(-1);
    ShowWaitingView();
}
void FerrowSdkDemo::tapLogout() {
    FerrowSdk::getInstance().logout();
    ShowWaitingView();
}
void FerrowSdkDemo::tapExit() {
    FerrowSdk::getInstance().exit();
    ShowWaitingView();
}
void FerrowSdkDemo::tapAcceptAgreem() {
    FerrowSdk::getInstance().acceptAgreement(true);
    ShowWaitingView();
}
// Stays in the action view, as do the power, ad and share operations, so these can be tapped
// repeatedly.
void FerrowSdkDemo::tapEvent() {
    FerrowSdk::getInstance().axEvent(SampleEventName, SampleEventProperties);
}
void FerrowSdkDemo::tapGetPower() {
    FerrowSdk::getInstance().getExtend(std::string("battery_power"));
}
void FerrowSdkDemo::isSupportRewardedVideoAd() {
    FerrowSdk::getInstance().minIsSupportRewardedVideoAd();
}
void FerrowSdkDemo::showRewardedVideoAd() {
    FerrowSdk::getInstance().minShowRewardedVideoAd(std::string("cd"));
}
void FerrowSdkDemo::defaultShareAppMessage() {
    // Lives on the stack and is passed by address, so the pointer is valid only until this method
    // returns. The same holds in shareAppMessage.
    MinSharedContent content;
    content.toCurrentGroup = 0;
    content.title = SampleShareTitle;
    content.imageUrl = SampleShareImageUrl;
    FerrowSdk::getInstance().minDefaultShareAppMessage(&content);
}
void FerrowSdkDemo::shareAppMessage() {
    MinSharedContent content;
    content.toCurrentGroup = 0;
    content.title = SampleShareAppTitle;
    content.imageUrl = SampleShareAppImageUrl;
    FerrowSdk::getInstance().minShareAppMessage(&content);
}
void FerrowSdkDemo::getShareQuery() {
    FerrowSdk::getInstance().minGetShareQuery();
}
void FerrowSdkDemo::tapRealName() {}
void FerrowSdkDemo::tapHealthTips() {}
void FerrowSdkDemo::tapHealthSwitch() {}

void FerrowSdkDemo::onInitSuccess() {
    Show("onInitSuccess");
}
// With userName "Ann", an absent token and uid "7", the label reads onLoginSuccess, then name:Ann,
// an empty token: and uid:7, each on its own line.
void FerrowSdkDemo::onLoginSuccess(const UserInfo& userInfo) {
    Show("onLoginSuccess\n name:" + Or(userInfo.userName) + "\n token:" + Or(userInfo.token) +
         "\n uid:" + Or(userInfo.uid));
}
void FerrowSdkDemo::onLoginFailed(const ErrorMsg& errMsg) {
    Show("onLoginFailed\n errMsg:" + Or(errMsg.errMsg));
}
void FerrowSdkDemo::onLoginCancel(const ErrorMsg& errMsg) {
    Show("onLoginCancel\n errMsg:" + Or(errMsg.errMsg));
}
// The number is shown as received, without being interpreted.
void FerrowSdkDemo::onIsSupportRewardedVideoAd(int32_t status) {
    Show("onIsSupportRewardedVideoAd\n status:" + std::to_string(status));
}
void FerrowSdkDemo::onRewardedVideoAdShow(const std::string& type, int32_t status) {
    Show("onRewardedVideoAdShow\n type:" + type + "\n status:" + std::to_string(status));
}
void FerrowSdkDemo::onShareQuery(const Text& query) {
    Show("onShareQuery\n type:" + Or(query) + "\n");
}

// These answers are accepted without touching the label. After a login followed by a logout, for
// example, the login text stays visible.
void FerrowSdkDemo::onExitSuccess() {}
void FerrowSdkDemo::onLogoutSuccess() {}
void FerrowSdkDemo::onExtendSuccess(const std::string&, const std::string&) {}
void FerrowSdkDemo::onAcceptAgreement(bool) {}
void FerrowSdkDemo::onMsgSecCheck(const std::string&, const std::string&, int32_t) {}

void FerrowSdkDemo::onInitFailed(const ErrorMsg&) {
    NotImplemented();
}
void FerrowSdkDemo::onSwitchAccountSuccess(const UserInfo&) {
    NotImplemented();
}
void FerrowSdkDemo::onLogoutFailed() {
    NotImplemented();
}
void FerrowSdkDemo::onOpenPageSuccess() {
    NotImplemented();
}
void FerrowSdkDemo::onOpenPageComplete(const PageResult&) {
    NotImplemented();
}
void FerrowSdkDemo::onOpenPageFailed(const ErrorMsg&) {
    NotImplemented();
}
void FerrowSdkDemo::onGuestUpgradeSuccess() {
    NotImplemented();
}
void FerrowSdkDemo::onGuestUpgradeFailed(const ErrorMsg&) {
    NotImplemented();
}
void FerrowSdkDemo::onBackDownSuccess() {
    NotImplemented();
}
void FerrowSdkDemo::onSucceed(const Text&) {
    NotImplemented();
}
void FerrowSdkDemo::onFailed(const Text&) {
    NotImplemented();
}
void FerrowSdkDemo::onNotch(const NotchResult&) {
    NotImplemented();
}
void FerrowSdkDemo::onExtendFailed(const std::string&, const ErrorMsg&) {
    NotImplemented();
}
void FerrowSdkDemo::onStorageSuccess(const Text&) {
    NotImplemented();
}
void FerrowSdkDemo::onStorageFailed(const ErrorMsg&) {
    NotImplemented();
}
void FerrowSdkDemo::onExitFailed() {
    NotImplemented();
}
void FerrowSdkDemo::onSharedSuccess() {
    NotImplemented();
}
void FerrowSdkDemo::onSharedCancel() {
    NotImplemented();
}
void FerrowSdkDemo::onSharedFail(int32_t, const std::string&) {
    NotImplemented();
}
void FerrowSdkDemo::onReferrer(const Text&) {
    NotImplemented();
}
void FerrowSdkDemo::onLocalNotificationClickSuccess(const Text&) {
    NotImplemented();
}

void RegisterSdkDemoComponents() {
    Engine::RegisterUiComponents();
    Engine::RegisterUiInputComponents();
    RegisterTextComponents();
    // Each string is the field name a scene description uses and is bound to the member beside it.
    // Scenes depend on the string, so it has to survive a renaming of the member.
    Engine::RegisterComponent<FerrowSdkDemo>("FerrowSdkDemo")
        .Field("btnHome", &FerrowSdkDemo::btnHome)
        .Field("btnNode", &FerrowSdkDemo::btnNode)
        .Field("infoText", &FerrowSdkDemo::infoText);
}

}  // namespace ferrowsdk
