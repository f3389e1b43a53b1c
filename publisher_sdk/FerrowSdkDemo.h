#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <string>

#include "platform/ui/Ui.h"
#include "publisher_sdk/FerrowSdkListener.h"

namespace ferrowsdk {

// A screen for trying the SDK bridge by hand: buttons call facade
// operations, and the screen, as the listener, shows the answers in one
// label. Two views: the action view (the button group shown, the home
// button hidden) and the waiting view (the other way round).
class FerrowSdkDemo : public FerrowSdkListener {
public:
    Engine::Ref<Engine::Button> btnHome;       // back to the action view
    Engine::Ref<Engine::SceneObject> btnNode;  // the group of action buttons
    Engine::Ref<Engine::Label> infoText;       // the latest answer

    // Sample values of the analytics event and the two share buttons.
    static const std::string SampleEventName;
    static const std::string SampleEventProperties;
    static const std::string SampleShareTitle;
    static const std::string SampleShareImageUrl;
    static const std::string SampleShareAppTitle;
    static const std::string SampleShareAppImageUrl;

    // Registers every button operation as a method of its name, for the
    // scene's click bindings.
    FerrowSdkDemo();
    void Start() override;

    // Button operations.
    void tapHome();
    void tapLogin();
    void tapLogout();
    void tapExit();
    void tapAcceptAgreem();
    void tapEvent();
    void tapGetPower();
    void isSupportRewardedVideoAd();
    void showRewardedVideoAd();
    void defaultShareAppMessage();
    void shareAppMessage();
    void getShareQuery();
    void tapRealName();
    void tapHealthTips();
    void tapHealthSwitch();

    void onInitSuccess() override;
    void onInitFailed(const ErrorMsg& message) override;
    void onLoginSuccess(const UserInfo& userInfo) override;
    void onLoginFailed(const ErrorMsg& errMsg) override;
    void onLoginCancel(const ErrorMsg& errMsg) override;
    void onSwitchAccountSuccess(const UserInfo& userInfo) override;
    void onLogoutSuccess() override;
    void onLogoutFailed() override;
    void onOpenPageSuccess() override;
    void onOpenPageComplete(const PageResult& pageResult) override;
    void onOpenPageFailed(const ErrorMsg& errMsg) override;
    void onGuestUpgradeSuccess() override;
    void onGuestUpgradeFailed(const ErrorMsg& errMsg) override;
    void onBackDownSuccess() override;
    void onSucceed(const Text& infos) override;
    void onFailed(const Text& message) override;
    void onNotch(const NotchResult& notchResult) override;
    void onExtendSuccess(const std::string& modName, const std::string& jsonRes) override;
    void onExtendFailed(const std::string& modName, const ErrorMsg& errMsg) override;
    void onStorageSuccess(const Text& value) override;
    void onStorageFailed(const ErrorMsg& errMsg) override;
    void onExitSuccess() override;
    void onExitFailed() override;
    void onSharedSuccess() override;
    void onSharedCancel() override;
    void onSharedFail(int32_t code, const std::string& msg) override;
    void onReferrer(const Text& referrer) override;
    void onLocalNotificationClickSuccess(const Text& notifyId) override;
    void onAcceptAgreement(bool isAgree) override;
    void onIsSupportRewardedVideoAd(int32_t status) override;
    void onRewardedVideoAdShow(const std::string& type, int32_t status) override;
    void onShareQuery(const Text& query) override;
    void onMsgSecCheck(const std::string& content, const std::string& suggest, int32_t label) override;

private:
    void ShowActionView();
    void ShowWaitingView();
    void Show(std::string text);
};

// Registers "FerrowSdkDemo" (btnHome, btnNode, infoText) for scene
// descriptions, and with it the UI and text components its scene uses.
void RegisterSdkDemoComponents();

}  // namespace ferrowsdk
