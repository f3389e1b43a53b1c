#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "publisher_sdk/Records.h"
#include "publisher_sdk/SharedContent.h"

namespace ferrowsdk {

class FerrowSdkListener;

// The game's one way to the publisher's SDK. Answers arrive asynchronously
// through the listener's handlers; only getProcessMemory, getUid and
// getFWPresetProperties return a value.
class FerrowSdk {
public:
    static FerrowSdk& getInstance();

    // Registers the listener's scene object as the receiver of every answer.
    void setListener(FerrowSdkListener* listener);
    void init();
    void reInit();
    void exit();
    void enableFloatBall(bool enable);
    void accountInherit();
    // isShow: the native SDK shows its user agreement; the choice returns
    // through onAcceptAgreement.
    void acceptAgreement(bool isShow);
    void login();
    void loginWithType(int32_t loginType);
    void logout();
    int32_t getProcessMemory();
    Text getUid();
    void createRole(const RoleInfo* roleInfo);
    void enterGame(const RoleInfo* roleInfo);
    void updateRole(const RoleInfo* roleInfo);
    void openPage(int32_t tp, const Text& url);
    void exitGame();
    void userCenter();
    void customServer();
    void restartGame();
    void getDeviceNotch();
    // Reads the native SDK's device properties in a fixed key order. A text
    // that is absent or not JSON throws Json::ParseError; an empty text or a
    // value that does not convert logs an error and returns what was read.
    FWPresetProperties getFWPresetProperties();
    void setFWSuperProperties(const Text& properties);
    void axEvent(const Text& eventName, const Text& properties);
    void axUserSet(const Text& properties);
    void axUserSetOnce(const Text& properties);
    void axUserAdd(const Text& properties);
    void timeEvent(const Text& eventName);
    void openAppStore();
    void guestUpgrade();
    void setLanguage(const Text& language);
    void logReport(const std::string& level, const std::string& msg);
    void getExtend(const Text& modName);
    void getExtend(const Text& modName, const Text& data);
    void getStorage();
    void setStorage(const Text& value);
    void shared(const std::shared_ptr<SharedContent>& sharedContent);
    void showNotification(int32_t notifyId, int32_t delayed, const Text& iconPath, const Text& title,
                          const Text& message);
    void cancelNotification(std::span<const int32_t> notifyIds);
    // Mini-game operations: nothing on Android.
    void minIsSupportRewardedVideoAd();
    void minShowRewardedVideoAd(const Text& type);
    void minDefaultShareAppMessage(const MinSharedContent* minSharedContent);
    void minShareAppMessage(const MinSharedContent* minSharedContent);
    void minGetShareQuery();
    void minMsgSecCheck(const Text& content);

    FerrowSdk(const FerrowSdk&) = delete;
    FerrowSdk& operator=(const FerrowSdk&) = delete;

private:
    FerrowSdk() = default;
};

}  // namespace ferrowsdk
