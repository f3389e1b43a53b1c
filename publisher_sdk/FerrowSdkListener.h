#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/java/NativeMessages.h"
#include "publisher_sdk/Records.h"

namespace ferrowsdk {

// The scene component that receives the native SDK's answers. The engine
// delivers each native message (name and text) on the main thread to the
// object registered with FerrowSdk::setListener; the entry point of that name
// reads the text and calls one handler. Subclass it and implement the
// handlers.
class FerrowSdkListener : public Engine::Component, public Java::NativeMessageTarget {
public:
    virtual void onInitSuccess() = 0;
    virtual void onInitFailed(const ErrorMsg& message) = 0;
    virtual void onLoginSuccess(const UserInfo& userInfo) = 0;
    virtual void onLoginFailed(const ErrorMsg& errMsg) = 0;
    virtual void onLoginCancel(const ErrorMsg& errMsg) = 0;
    virtual void onSwitchAccountSuccess(const UserInfo& userInfo) = 0;
    virtual void onLogoutSuccess() = 0;
    virtual void onLogoutFailed() = 0;
    virtual void onOpenPageSuccess() = 0;
    virtual void onOpenPageComplete(const PageResult& pageResult) = 0;
    virtual void onOpenPageFailed(const ErrorMsg& errMsg) = 0;
    virtual void onGuestUpgradeSuccess() = 0;
    virtual void onGuestUpgradeFailed(const ErrorMsg& errMsg) = 0;
    virtual void onBackDownSuccess() = 0;
    virtual void onSucceed(const Text& infos) = 0;
    virtual void onFailed(const Text& message) = 0;
    virtual void onNotch(const NotchResult& notchResult) = 0;
    virtual void onExtendSuccess(const std::string& modName, const std::string& jsonRes) = 0;
    virtual void onExtendFailed(const std::string& modName, const ErrorMsg& errMsg) = 0;
    virtual void onStorageSuccess(const Text& value) = 0;
    virtual void onStorageFailed(const ErrorMsg& errMsg) = 0;
    virtual void onExitSuccess() = 0;
    virtual void onExitFailed() = 0;
    virtual void onSharedSuccess() = 0;
    virtual void onSharedCancel() = 0;
    virtual void onSharedFail(int32_t code, const std::string& msg) = 0;
    // No message reaches these two; only code that calls them makes them run.
    virtual void onReferrer(const Text& referrer) = 0;
    virtual void onLocalNotificationClickSuccess(const Text& notifyId) = 0;
    virtual void onAcceptAgreement(bool isAgree) = 0;
    virtual void onIsSupportRewardedVideoAd(int32_t status) = 0;
    virtual void onRewardedVideoAdShow(const std::string& type, int32_t status) = 0;
    virtual void onShareQuery(const Text& query) = 0;
    virtual void onMsgSecCheck(const std::string& content, const std::string& suggest, int32_t label) = 0;

    // The entry points, one per native message, named as the message: each
    // reads the message's text and calls one handler. Gameplay code may call
    // them too (through a FerrowSdkListener, since a subclass's handler of
    // the same name hides them). A JSON text that cannot be read calls no
    // handler and logs an error.
    void onInitSuccess(const Text& text);
    void onInitFailed(const Text& text);
    void onLoginSuccess(const Text& text);
    void onSwitchAccountSuccess(const Text& text);
    void onLoginFailed(const Text& text);
    void onLoginCancel(const Text& text);
    void onLogoutSuccess(const Text& text);
    void onLogoutFailed(const Text& text);
    void onExitSuccess(const Text& text);
    void onExitFailed(const Text& text);
    void onGuestUpgradeSuccess(const Text& text);
    void onGuestUpgradeFailed(const Text& text);
    void onOpenPageSuccess(const Text& text);
    void onOpenPageComplete(const Text& text);
    void onOpenPageFailed(const Text& text);
    void onBackDownSuccess(const Text& text);
    void onNotchSuccess(const Text& text);
    void onNotchFailed(const Text& text);
    void onExtendNativeSuccess(const Text& text);
    void onExtendNativeFailed(const Text& text);
    void onStorageNativeSuccess(const Text& text);
    void onStorageNativeFailed(const Text& text);
    void onSuccess(const Text& text);
    void onFail(const Text& text);
    void onSharedSuccess(const Text& text);
    void onSharedCancel(const Text& text);
    void onSharedNativeFail(const Text& text);
    void acceptAgreement(const Text& text);
    void onNativeIsSupportRewardedVideoAd(const Text& text);
    void onNativeRewardedVideoAdShow(const Text& text);
    void onNativeShareQuery(const Text& text);
    void onNativeMsgSecCheck(const Text& text);

    // The dispatcher: calls the entry point named `message` with `text`.
    // Returns false when no entry point has that name.
    bool ReceiveNativeMessage(std::string_view message, const Text& text) final;
};

}  // namespace ferrowsdk
