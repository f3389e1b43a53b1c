#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include "publisher_sdk/FerrowSdkListener.h"

// The start-up gate of the launcher scene: starts the publisher SDK, asks for
// the user agreement once initialisation succeeded, and on acceptance turns
// crash reporting on and hands over to the boot controller.
class mainferrowsdk : public ferrowsdk::FerrowSdkListener {
public:
    // Set once the user accepted the agreement; never cleared.
    static inline bool IsInit = false;

    void Start() override;
    void TessalytapAcceptAgreem();

    void onInitSuccess() override;
    void onInitFailed(const ferrowsdk::ErrorMsg&) override {}
    void onLoginSuccess(const ferrowsdk::UserInfo&) override {}
    void onLoginFailed(const ferrowsdk::ErrorMsg&) override {}
    void onLoginCancel(const ferrowsdk::ErrorMsg&) override {}
    void onSwitchAccountSuccess(const ferrowsdk::UserInfo&) override {}
    void onLogoutSuccess() override {}
    void onLogoutFailed() override {}
    void onOpenPageSuccess() override {}
    void onOpenPageComplete(const ferrowsdk::PageResult&) override {}
    void onOpenPageFailed(const ferrowsdk::ErrorMsg&) override {}
    void onGuestUpgradeSuccess() override {}
    void onGuestUpgradeFailed(const ferrowsdk::ErrorMsg&) override {}
    void onBackDownSuccess() override {}
    void onSucceed(const ferrowsdk::Text&) override {}
    void onFailed(const ferrowsdk::Text&) override {}
    void onNotch(const ferrowsdk::NotchResult&) override {}
    void onExtendSuccess(const std::string&, const std::string&) override {}
    void onExtendFailed(const std::string&, const ferrowsdk::ErrorMsg&) override {}
    void onStorageSuccess(const ferrowsdk::Text&) override {}
    void onStorageFailed(const ferrowsdk::ErrorMsg&) override {}
    void onExitSuccess() override {}
    void onExitFailed() override {}
    void onSharedSuccess() override {}
    void onSharedCancel() override {}
    void onSharedFail(int32_t, const std::string&) override {}
    void onReferrer(const ferrowsdk::Text&) override {}
    void onLocalNotificationClickSuccess(const ferrowsdk::Text&) override {}
    void onAcceptAgreement(bool isAgree) override;
    void onIsSupportRewardedVideoAd(int32_t) override {}
    void onRewardedVideoAdShow(const std::string&, int32_t) override {}
    void onShareQuery(const ferrowsdk::Text&) override {}
    void onMsgSecCheck(const std::string&, const std::string&, int32_t) override {}
};
