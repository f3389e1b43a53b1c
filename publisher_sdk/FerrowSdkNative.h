#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "publisher_sdk/Records.h"
#include "publisher_sdk/SharedContent.h"

namespace ferrowsdk {

class FerrowSdkListener;

struct LogMessage {
    std::string level;
    std::string message;
};

// The platform layer: holds back info log lines until the next line of
// another level, dispatches shares by type and forwards everything else to
// the Android layer. The operations without an Android counterpart do nothing.
class FerrowSdkNative {
public:
    static FerrowSdkNative& getInstance();

    void setListener(FerrowSdkListener* listener);
    void init();
    void reInit();
    void exit();
    void enableFloatBall(bool enable);
    void accountInherit();
    void acceptAgreement(bool isShowAgreement);
    void login(int32_t loginType);
    void logout();
    int32_t getProcessMemory();
    Text getUid();
    void updateRoleInfoWith(const RoleInfo* roleInfo, int32_t tp);
    void createRole(const RoleInfo* roleInfo);
    void enterGame(const RoleInfo* roleInfo);
    void updateRole(const RoleInfo* roleInfo);
    void openPage(int32_t tp, const Text& url);
    void exitGame();
    void userCenter();
    void customServer();
    void restartGame();
    void getDeviceNotch();
    // The native text, unparsed.
    Text getFWPresetProperties();
    void setFWSuperProperties(const Text& properties);
    void axEvent(const Text& eventName, const Text& properties);
    void axUserSet(const Text& properties);
    void axUserSetOnce(const Text& properties);
    void axUserAdd(const Text& properties);
    void timeEvent(const Text& eventName);
    void openAppStore();
    void guestUpgrade();
    void setLanguage(const Text& lang);
    // Lines of level "info" wait in the queue (the last QUEUE_SIZE of them);
    // any other level sends them, oldest first, and then itself as one batch.
    void logReport(const std::string& level, const std::string& message);
    void getExtend(const Text& modName, const Text& data);
    void getStorage(const Text& key);
    void setStorage(const Text& key, const Text& value);
    void shared(const std::shared_ptr<SharedContent>& sharedContent);
    void showNotification(int32_t notifyId, int32_t delayed, const Text& iconPath, const Text& title,
                          const Text& message);
    void cancelNotification(std::span<const int32_t> notifyIds);
    void registerUserNotification() {}
    void clearIconBadge() {}
    void minIsSupportRewardedVideoAd() {}
    void minShowRewardedVideoAd(const Text&) {}
    void minDefaultShareAppMessage(const MinSharedContent*) {}
    void minShareAppMessage(const MinSharedContent*) {}
    void minGetShareQuery() {}
    void minMsgSecCheck(const Text&) {}

    // The info lines waiting for the next batch (for inspection).
    const std::deque<LogMessage>& LogQueue() const { return logQueue; }

    FerrowSdkNative(const FerrowSdkNative&) = delete;
    FerrowSdkNative& operator=(const FerrowSdkNative&) = delete;

private:
    FerrowSdkNative() : QUEUE_SIZE(30) {}

    std::deque<LogMessage> logQueue;
    int32_t QUEUE_SIZE;
};

}  // namespace ferrowsdk
