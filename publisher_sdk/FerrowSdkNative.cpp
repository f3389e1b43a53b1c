/*
 * Forwards SDK operations from gameplay code to the single Android layer, adding logic of its own
 * in just a few places. Log reporting keeps state: info lines collect in a bounded queue until a
 * line of another level turns them and itself into one JSON batch. Sharing picks the Android call
 * from the type stored in the content, and the three role reports share one path and differ by a
 * number. Checks for a missing activity and for incomplete payloads are left to the Android layer.
 */
#include "publisher_sdk/FerrowSdkNative.h"

#include "platform/engine/EngineLog.h"
#include "platform/json/Json.h"
#include "publisher_sdk/FerrowSupportAndroid.h"

namespace ferrowsdk {
namespace {
// Looked up on each call instead of being stored: the first operation that gets here creates the
// Android layer, and that is the moment the current activity is read.
FerrowSupportAndroid& Android() {
    return FerrowSupportAndroid::getInstance();
}

// One element of the batch array; logReport uses it both for queued lines and for the line that
// triggers the sending, so they have the same shape.
Json::Value LogLine(const std::string& level, const std::string& message) {
    return Json::Value::Object()
        .Add("log_level", Json::Value::String(level))
        .Add("log_message", Json::Value::String(message));
}
}  // namespace

FerrowSdkNative& FerrowSdkNative::getInstance() {
    static FerrowSdkNative instance;
    return instance;
}

void FerrowSdkNative::setListener(FerrowSdkListener* listener) {
    Android().setListener(listener);
}
void FerrowSdkNative::init() {
    Android().init();
}
// Sends the same request as init. It does not read the current activity again, nor does it clear
// the queued log lines.
void FerrowSdkNative::reInit() {
    Android().init();
}
void FerrowSdkNative::exit() {
    Android().exit();
}
void FerrowSdkNative::enableFloatBall(bool enable) {
    Android().enableFloatBall(enable);
}
void FerrowSdkNative::accountInherit() {
    Android().accountInherit();
}
void FerrowSdkNative::acceptAgreement(bool isShowAgreement) {
    Android().acceptAgreement(isShowAgreement);
}
void FerrowSdkNative::login(int32_t loginType) {
    Android().login(loginType);
}
void FerrowSdkNative::logout() {
    Android().logout();
}
int32_t FerrowSdkNative::getProcessMemory() {
    return Android().getProcessMemory();
}
Text FerrowSdkNative::getUid() {
    return Android().getUid();
}
// A null roleInfo may be passed: the Android layer logs an error and sends nothing.
void FerrowSdkNative::updateRoleInfoWith(const RoleInfo* roleInfo, int32_t tp) {
    Android().updateRoleInfo(roleInfo, tp);
}
// This and the next two differ only in the number that follows the role fields: 1 here, 2 for
// enterGame, 3 for updateRole.
void FerrowSdkNative::createRole(const RoleInfo* roleInfo) {
    updateRoleInfoWith(roleInfo, 1);
}
void FerrowSdkNative::enterGame(const RoleInfo* roleInfo) {
    updateRoleInfoWith(roleInfo, 2);
}
void FerrowSdkNative::updateRole(const RoleInfo* roleInfo) {
    updateRoleInfoWith(roleInfo, 3);
}
void FerrowSdkNative::openPage(int32_t tp, const Text& url) {
    Android().openPage(tp, url);
}
void FerrowSdkNative::exitGame() {
    Android().exitGame();
}
void FerrowSdkNative::userCenter() {
    Android().userCenter();
}
void FerrowSdkNative::customServer() {
    Android().customServer();
}
void FerrowSdkNative::restartGame() {
    Android().restartGame();
}
void FerrowSdkNative::getDeviceNotch() {
    Android().getDeviceNotch();
}
Text FerrowSdkNative::getFWPresetProperties() {
    return Android().getFWPresetProperties();
}
void FerrowSdkNative::setFWSuperProperties(const Text& properties) {
    Android().setFWSuperProperties(properties);
}
void FerrowSdkNative::axEvent(const Text& eventName, const Text& properties) {
    Android().axEvent(eventName, properties);
}
void FerrowSdkNative::axUserSet(const Text& properties) {
    Android().axUserSet(properties);
}
void FerrowSdkNative::axUserSetOnce(const Text& properties) {
    Android().axUserSetOnce(properties);
}
void FerrowSdkNative::axUserAdd(const Text& properties) {
    Android().axUserAdd(properties);
}
void FerrowSdkNative::timeEvent(const Text& eventName) {
    Android().timeEvent(eventName);
}
void FerrowSdkNative::openAppStore() {
    Android().openAppStore();
}
void FerrowSdkNative::guestUpgrade() {
    Android().guestUpgrade();
}
void FerrowSdkNative::setLanguage(const Text& lang) {
    Android().setLanguage(lang);
}

void FerrowSdkNative::logReport(const std::string& level, const std::string& message) {
    // The match is exact and case-sensitive, so "Info" or an empty level counts as another level
    // and sends the queue.
    if (level == "info") {
        logQueue.push_back({level, message});
        // Trimmed after the push, so the newest line stays: with a limit of 30, the 31st info line
        // drops the first.
        if (logQueue.size() > static_cast<size_t>(QUEUE_SIZE)) logQueue.pop_front();
        return;
    }
    // With info lines A and B waiting, an "error" line C gives the array A, B, C. With an empty
    // queue the array holds C alone.
    Json::Value batch = Json::Value::Array();
    for (const LogMessage& line : logQueue) batch.Push(LogLine(line.level, line.message));
    // Emptied before the call, so queued lines are handed over at most once: if there is no
    // activity or the Java call throws, they are not kept for the next batch.
    logQueue.clear();
    batch.Push(LogLine(level, message));
    Android().logMulti(batch.ToString());
}

void FerrowSdkNative::getExtend(const Text& modName, const Text& data) {
    Android().getExtend(modName, data);
}
void FerrowSdkNative::getStorage(const Text& key) {
    Android().getStorage(key);
}
void FerrowSdkNative::setStorage(const Text& key, const Text& value) {
    Android().setStorage(key, value);
}

void FerrowSdkNative::shared(const std::shared_ptr<SharedContent>& sharedContent) {
    FerrowSupportAndroid& android = Android();
    if (!sharedContent) {
        Engine::Debug::LogError("shared:参数错误");
        return;
    }
    // The type is the one set by the builder's last effective step. A builder given a link and
    // then a picture is shared as a picture, and its link is ignored.
    switch (sharedContent->getSharedType()) {
        case SharedContent::SHARED_APP:
            android.sharedApp(sharedContent);
            break;
        case SharedContent::SHARED_LINK:
            android.sharedLink(sharedContent);
            break;
        case SharedContent::SHARED_PICTURE_PATH:
            android.sharedPictureLocal(sharedContent);
            break;
        case SharedContent::SHARED_PICTURE_URL:
            android.sharedPictureUrl(sharedContent);
            break;
        case SharedContent::SHARED_VIDEO:
            android.sharedVideo(sharedContent);
            break;
        default:
            break;  // no kind chosen: nothing to share
    }
}

void FerrowSdkNative::showNotification(int32_t notifyId, int32_t delayed, const Text& iconPath,
                                       const Text& title, const Text& message) {
    Android().showNotification(notifyId, delayed, iconPath, title, message);
}

// The ids are only viewed, so the caller's array must stay alive until the call returns.
void FerrowSdkNative::cancelNotification(std::span<const int32_t> notifyIds) {
    Android().cancelNotifycation(notifyIds);
}

}  // namespace ferrowsdk
