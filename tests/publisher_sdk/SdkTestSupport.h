#pragma once

#include <string>
#include <vector>

#include "platform/engine/EngineLog.h"
#include "platform/java/Java.h"
#include "publisher_sdk/FerrowSdkListener.h"

namespace SdkTest {

// The process's JVM (with -Xcheck:jni) and the stand-in game activity,
// started on first use; `withActivity` false leaves the player's current
// activity empty. Neither is ever released.
inline const Java::Object& StandIn(bool withActivity = true) {
    // The initialiser runs once, so only the first caller's withActivity counts and later
    // arguments have no effect. The VM has to start before any Java object is made. Holding the
    // object through a pointer means no static destructor calls into the JVM at process exit.
    static const Java::Object* activity = [withActivity] {
        Java::StartVm({.classPath = {}, .options = {"-Xcheck:jni"}});
        return new Java::Object(withActivity ? Java::StartStandInActivity() : Java::Object());
    }();
    return *activity;
}

// The calls the stand-in recorded since the last take, one per entry.
inline std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    // A null answer is treated as no calls.
    const std::string all = StandIn().CallString("takeCalls").value_or("");
    size_t start = 0;
    // Splits at newlines, with or without one at the end: "a\nb" gives "a" from 0 to 1, then "b"
    // from 2 to the end at 3, and start becomes 4, which stops the loop. An entry must not contain
    // a raw newline itself, or it would count as two.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        calls.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return calls;
}

// Quotes a present value, so an empty string prints as "" and cannot be confused with an absent
// one. Nothing inside the value is escaped.
inline std::string Show(const ferrowsdk::Text& text) {
    return text ? '"' + *text + '"' : "absent";
}

// Writes every handler call as one line into `calls`.
class RecordingListener : public ferrowsdk::FerrowSdkListener {
public:
    std::vector<std::string> calls;
    // When set, onInitSuccess throws before it notes anything, so the failed handler leaves no
    // line in calls.
    bool throwOnInit = false;

    static std::string Describe(const ferrowsdk::ErrorMsg& e) {
        return "tp=" + Show(e.tp) + " errMsg=" + Show(e.errMsg);
    }
    static std::string Describe(const ferrowsdk::UserInfo& u) {
        // The cast selects the ErrorMsg overload for the inherited fields; without it the call
        // would pick this same function and recurse without end.
        return Describe(static_cast<const ferrowsdk::ErrorMsg&>(u)) + " uid=" + Show(u.uid) +
               " userName=" + Show(u.userName) + " token=" + Show(u.token) + " age=" + Show(u.age) +
               " extra=" + Show(u.extra) + " open_id=" + Show(u.open_id) +
               " channel_user_id=" + Show(u.channel_user_id) + " is_guest=" + std::to_string(u.is_guest) +
               " is_new=" + (u.is_new ? "true" : "false");
    }

    void onInitSuccess() override {
        if (throwOnInit) throw std::runtime_error("handler failed");
        Note("onInitSuccess()");
    }
    void onInitFailed(const ferrowsdk::ErrorMsg& m) override { Note("onInitFailed(" + Describe(m) + ")"); }
    void onLoginSuccess(const ferrowsdk::UserInfo& u) override {
        Note("onLoginSuccess(" + Describe(u) + ")");
    }
    void onLoginFailed(const ferrowsdk::ErrorMsg& m) override { Note("onLoginFailed(" + Describe(m) + ")"); }
    void onLoginCancel(const ferrowsdk::ErrorMsg& m) override { Note("onLoginCancel(" + Describe(m) + ")"); }
    void onSwitchAccountSuccess(const ferrowsdk::UserInfo& u) override {
        Note("onSwitchAccountSuccess(" + Describe(u) + ")");
    }
    void onLogoutSuccess() override { Note("onLogoutSuccess()"); }
    void onLogoutFailed() override { Note("onLogoutFailed()"); }
    void onOpenPageSuccess() override { Note("onOpenPageSuccess()"); }
    void onOpenPageComplete(const ferrowsdk::PageResult& p) override {
        Note("onOpenPageComplete(tp=" + Show(p.tp) + ")");
    }
    void onOpenPageFailed(const ferrowsdk::ErrorMsg& m) override {
        Note("onOpenPageFailed(" + Describe(m) + ")");
    }
    void onGuestUpgradeSuccess() override { Note("onGuestUpgradeSuccess()"); }
    void onGuestUpgradeFailed(const ferrowsdk::ErrorMsg& m) override {
        Note("onGuestUpgradeFailed(" + Describe(m) + ")");
    }
    void onBackDownSuccess() override { Note("onBackDownSuccess()"); }
    void onSucceed(const ferrowsdk::Text& infos) override { Note("onSucceed(" + Show(infos) + ")"); }
    void onFailed(const ferrowsdk::Text& message) override { Note("onFailed(" + Show(message) + ")"); }
    void onNotch(const ferrowsdk::NotchResult& n) override {
        // The std::string conversion is needed because the conditional yields a plain character
        // pointer, and two of those cannot be joined with +.
        Note("onNotch(" + std::string(n.hasNotch ? "true" : "false") + " " + std::to_string(n.top) + " " +
             std::to_string(n.bottom) + " " + std::to_string(n.left) + " " + std::to_string(n.right) + ")");
    }
    // Both arguments are plain strings that cannot be absent, so they are quoted directly instead
    // of going through Show.
    void onExtendSuccess(const std::string& modName, const std::string& jsonRes) override {
        Note("onExtendSuccess(\"" + modName + "\", \"" + jsonRes + "\")");
    }
    void onExtendFailed(const std::string& modName, const ferrowsdk::ErrorMsg& m) override {
        Note("onExtendFailed(\"" + modName + "\", " + Describe(m) + ")");
    }
    void onStorageSuccess(const ferrowsdk::Text& value) override {
        Note("onStorageSuccess(" + Show(value) + ")");
    }
    void onStorageFailed(const ferrowsdk::ErrorMsg& m) override {
        Note("onStorageFailed(" + Describe(m) + ")");
    }
    void onExitSuccess() override { Note("onExitSuccess()"); }
    void onExitFailed() override { Note("onExitFailed()"); }
    void onSharedSuccess() override { Note("onSharedSuccess()"); }
    void onSharedCancel() override { Note("onSharedCancel()"); }
    void onSharedFail(int32_t code, const std::string& msg) override {
        Note("onSharedFail(" + std::to_string(code) + ", \"" + msg + "\")");
    }
    void onReferrer(const ferrowsdk::Text& referrer) override { Note("onReferrer(" + Show(referrer) + ")"); }
    void onLocalNotificationClickSuccess(const ferrowsdk::Text& id) override {
        Note("onLocalNotificationClickSuccess(" + Show(id) + ")");
    }
    void onAcceptAgreement(bool isAgree) override {
        Note(std::string("onAcceptAgreement(") + (isAgree ? "true" : "false") + ")");
    }
    void onIsSupportRewardedVideoAd(int32_t status) override {
        Note("onIsSupportRewardedVideoAd(" + std::to_string(status) + ")");
    }
    void onRewardedVideoAdShow(const std::string& type, int32_t status) override {
        Note("onRewardedVideoAdShow(\"" + type + "\", " + std::to_string(status) + ")");
    }
    void onShareQuery(const ferrowsdk::Text& query) override { Note("onShareQuery(" + Show(query) + ")"); }
    void onMsgSecCheck(const std::string& content, const std::string& suggest, int32_t label) override {
        Note("onMsgSecCheck(\"" + content + "\", \"" + suggest + "\", " + std::to_string(label) + ")");
    }

private:
    // Appends in order of arrival, so calls also shows the sequence of callbacks. Nothing here
    // clears the list; a test that wants a fresh start does so itself.
    void Note(std::string line) { calls.push_back(std::move(line)); }
};

}  // namespace SdkTest
