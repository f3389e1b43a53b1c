#pragma once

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

    // The entry points: `message` names one (the native message's name) and
    // `text` is its text. Returns false when no entry point has that name. A
    // JSON text that cannot be read calls no handler and logs an error.
    bool ReceiveNativeMessage(std::string_view message, const Text& text) final;
};

}  // namespace ferrowsdk
