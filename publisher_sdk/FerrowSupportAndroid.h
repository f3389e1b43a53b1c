#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "publisher_sdk/Records.h"
#include "publisher_sdk/SharedContent.h"

// JNI types stay out of this header: gameplay code includes it.
namespace Java {
class Argument;
class Object;
}  // namespace Java

namespace ferrowsdk {

class FerrowSdkListener;

// Calls the game activity's Java methods: each operation is one call of one
// method by name. The activity is the engine player's current activity, read
// once when the layer is created; without one, every operation logs an error,
// calls nothing and returns the empty text or 0. A Java exception thrown by the
// activity reaches the caller as Java::JavaError.
class FerrowSupportAndroid {
public:
    static FerrowSupportAndroid& getInstance();

    void setListener(FerrowSdkListener* listener);
    void init();
    void exit();
    void enableFloatBall(bool enable);
    void accountInherit();
    void login(int32_t loginType);
    void acceptAgreement(bool isShowAgreement);
    void logout();
    Text getUid();
    int32_t getProcessMemory();
    void restartGame();
    void exitGame();
    void updateRoleInfo(const RoleInfo* roleInfo, int32_t tp);
    void openPage(int32_t tp, const Text& url);
    void userCenter();
    void openAppStore();
    void customServer();
    Text getFWPresetProperties();
    void setFWSuperProperties(const Text& properties);
    void axEvent(const Text& eventName, const Text& properties);
    void timeEvent(const Text& eventName);
    void axUserSet(const Text& properties);
    void axUserSetOnce(const Text& properties);
    void axUserAdd(const Text& properties);
    void guestUpgrade();
    void setLanguage(const Text& lang);
    void getDeviceNotch();
    void logMulti(const Text& json);
    void getExtend(const Text& modName, const Text& data);
    void getStorage(const Text& key);
    void setStorage(const Text& key, const Text& value);
    void sharedApp(const std::shared_ptr<SharedContent>& sharedContent);
    void sharedLink(const std::shared_ptr<SharedContent>& sharedContent);
    void sharedPictureLocal(const std::shared_ptr<SharedContent>& sharedContent);
    void sharedPictureUrl(const std::shared_ptr<SharedContent>& sharedContent);
    void sharedVideo(const std::shared_ptr<SharedContent>& sharedContent);
    void showNotification(int32_t notifyId, int32_t delayed, const Text& iconPath, const Text& title,
                          const Text& message);
    void cancelNotifycation(std::span<const int32_t> values);

    ~FerrowSupportAndroid();
    FerrowSupportAndroid(const FerrowSupportAndroid&) = delete;
    FerrowSupportAndroid& operator=(const FerrowSupportAndroid&) = delete;

private:
    FerrowSupportAndroid();

    // False, with an error line naming `operation`, when there is no activity.
    bool HasActivity(std::string_view operation) const;
    void Call(std::string_view operation, std::string_view method,
              std::initializer_list<Java::Argument> args = {});

    // The activity; never null, holding a null reference without one.
    std::unique_ptr<Java::Object> ao;
};

}  // namespace ferrowsdk
