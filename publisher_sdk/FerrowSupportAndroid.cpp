/*
 * Turns each operation into a call of a named Java method on the game activity held in one shared
 * object. Most operations go through Call, which checks for the activity, logs an error when there
 * is none and otherwise invokes the method. Operations that return a value or do work around the
 * call make that check themselves. Shares and role reports first validate their input, so bad
 * input is logged and never reaches Java.
 */
#include "publisher_sdk/FerrowSupportAndroid.h"

#include <string>

#include "platform/engine/EngineLog.h"
#include "platform/java/Java.h"
#include "publisher_sdk/FerrowSdkListener.h"

namespace ferrowsdk {
namespace {

// A listener never added to a scene object has no object, hence no name.
bool Attached(const Engine::Component& component) {
    return component.GetComponent<Engine::Component>() != nullptr;
}

}  // namespace

// Built on first use, and the activity is not looked up again later, so the first call has to come
// when the activity already exists.
FerrowSupportAndroid& FerrowSupportAndroid::getInstance() {
    static FerrowSupportAndroid instance;
    return instance;
}

// The holder is allocated before the lookup, so it exists even when the lookup throws; the other
// methods dereference it without a null check.
FerrowSupportAndroid::FerrowSupportAndroid() : ao(std::make_unique<Java::Object>()) {
    // An exception leaving the constructor would reach whichever operation came first, and the
    // static would be constructed anew on the next call. Caught here, it leaves a layer without an
    // activity.
    try {
        *ao = Java::CurrentActivity();
    } catch (const std::exception& e) {
        // No Java side at all (no JVM, no player class): as without an activity.
        Engine::Debug::LogError(std::string("FerrowSupportAndroid: no current activity: ") + e.what());
    }
}

// Defaulted here and not in the header because unique_ptr needs the complete Java::Object to
// delete it, and the header only declares that type.
FerrowSupportAndroid::~FerrowSupportAndroid() = default;

// Tests the Java reference inside the holder, not the holder pointer.
bool FerrowSupportAndroid::HasActivity(std::string_view operation) const {
    if (*ao) return true;
    Engine::Debug::LogError(std::string(operation) + " error, current activity is null");
    return false;
}

// `operation` appears only in the error line, while `method` is the Java name. They often differ,
// as with "init" and "requestInit", so renaming one must not change the other.
void FerrowSupportAndroid::Call(std::string_view operation, std::string_view method,
                                std::initializer_list<Java::Argument> args) {
    if (HasActivity(operation)) ao->Call(method, args);
}

void FerrowSupportAndroid::setListener(FerrowSdkListener* listener) {
    // The order matters: the owner may be asked for only once the listener is known to be non-null
    // and attached. All three cases give the same error line.
    if (!listener || !Attached(*listener) || listener->Owner().IsBeingDestroyed()) {
        Engine::Debug::LogError("set FerrowSdkListener error, listener is null");
        return;
    }
    // Java receives only the object's name, not the listener. A later rename is not passed on
    // until setListener is called again.
    const std::string name = listener->Owner().Name();
    // Checked here and not through Call, so that the log line below appears only when the name is
    // really about to be sent.
    if (!HasActivity("setListener")) return;
    Engine::Debug::Log("setReceiverObjectName " + name);
    ao->Call("setReceiverObjectName", {name});
}

void FerrowSupportAndroid::init() {
    Call("init", "requestInit");
}
void FerrowSupportAndroid::exit() {
    Call("exit", "requestExit");
}
void FerrowSupportAndroid::enableFloatBall(bool enable) {
    Call("enableFloatBall", "enableFloatBall", {enable});
}
void FerrowSupportAndroid::accountInherit() {
    Call("accountInherit", "requestAccountInherit");
}
void FerrowSupportAndroid::login(int32_t loginType) {
    Call("login", "requestLogin", {loginType});
}
void FerrowSupportAndroid::acceptAgreement(bool isShowAgreement) {
    Call("acceptAgreement", "acceptAgreement", {isShowAgreement});
}
void FerrowSupportAndroid::logout() {
    Call("logout", "requestLogout");
}

// Without an activity the result is a present but empty text, not std::nullopt, so testing the
// optional does not reveal the missing activity.
Text FerrowSupportAndroid::getUid() {
    if (!HasActivity("getUid")) return std::string();
    return ao->CallString("getUid");
}

// A result of 0 can mean that there is no activity.
int32_t FerrowSupportAndroid::getProcessMemory() {
    if (!HasActivity("getProcessMemory")) return 0;
    return ao->CallInt("getProcessMemory");
}

void FerrowSupportAndroid::restartGame() {
    Call("restartGame", "requestRestartActivity");
}
void FerrowSupportAndroid::exitGame() {
    Call("exitGame", "exitGame");
}

// Java gets 19 texts by position: 18 role fields and then tp. Their order is part of the contract
// with the Java method, and since they are all text, a swapped pair would not be noticed by the
// compiler.
void FerrowSupportAndroid::updateRoleInfo(const RoleInfo* roleInfo, int32_t tp) {
    if (!roleInfo) {
        Engine::Debug::LogError("updateRoleInfo is error, roleInfo is null");
        return;
    }
    if (!HasActivity("updateRoleInfo")) return;
    const RoleInfo& r = *roleInfo;
    // An absent field is sent as empty text, so Java cannot tell the two apart. The views point
    // into the caller's record, which must stay unchanged during the call.
    const auto text = [](const Text& field) -> std::string_view {
        return field ? std::string_view(*field) : "";
    };
    // serverGroup and serverArea are not sent; roleCreateTime goes after appServerId.
    ao->Call("requestUpdateRole",
             {text(r.serverId), text(r.serverName), text(r.roleId), text(r.roleName), text(r.roleLevel),
              text(r.vipLevel), text(r.roleBalance), text(r.roleGender), text(r.rolePower), text(r.partyId),
              text(r.partyName), text(r.professionId), text(r.profession), text(r.partyRoleId),
              text(r.partyRoleName), text(r.friendlist), text(r.appServerId), text(r.roleCreateTime),
              std::to_string(tp)});
    // Reached only when the Java call returned without throwing.
    Engine::Debug::LogWarning("updateRoleInfo executed");
}

// Here tp is passed as a number, whereas updateRoleInfo sends its tp as decimal text, 3 as "3".
void FerrowSupportAndroid::openPage(int32_t tp, const Text& url) {
    Call("openPage", "openPage", {tp, url});
}
void FerrowSupportAndroid::userCenter() {
    Call("userCenter", "userCenter");
}
void FerrowSupportAndroid::openAppStore() {
    Call("openAppStore", "openAppStore");
}
void FerrowSupportAndroid::customServer() {
    Call("customServer", "customServer");
}

Text FerrowSupportAndroid::getFWPresetProperties() {
    if (!HasActivity("getFWPresetProperties")) return std::string();
    return ao->CallString("getFWPresetProperties");
}

void FerrowSupportAndroid::setFWSuperProperties(const Text& properties) {
    Call("setFWSuperProperties", "setFWSuperProperties", {properties});
}
void FerrowSupportAndroid::axEvent(const Text& eventName, const Text& properties) {
    Call("axEvent", "axEvent", {eventName, properties});
}
void FerrowSupportAndroid::timeEvent(const Text& eventName) {
    Call("timeEvent", "timeEvent", {eventName});
}
void FerrowSupportAndroid::axUserSet(const Text& properties) {
    Call("axUserSet", "axUserSet", {properties});
}
void FerrowSupportAndroid::axUserSetOnce(const Text& properties) {
    Call("axUserSetOnce", "axUserSetOnce", {properties});
}
void FerrowSupportAndroid::axUserAdd(const Text& properties) {
    Call("axUserAdd", "axUserAdd", {properties});
}
void FerrowSupportAndroid::guestUpgrade() {
    Call("guestUpgrade", "requestGuestUpgrade");
}
void FerrowSupportAndroid::setLanguage(const Text& lang) {
    Call("setLanguage", "requestSetLanguage", {lang});
}
void FerrowSupportAndroid::getDeviceNotch() {
    Call("getDeviceNotch", "requestNotch");
}
// Takes a whole batch as one JSON text; FerrowSdkNative::logReport builds it as an array of
// objects.
void FerrowSupportAndroid::logMulti(const Text& json) {
    Call("logMulti", "logMulti", {json});
}
void FerrowSupportAndroid::getExtend(const Text& modName, const Text& data) {
    Call("getExtend", "requestExtend", {modName, data});
}
// Only makes the request; the stored value is not returned from this call.
void FerrowSupportAndroid::getStorage(const Text& key) {
    Call("getStorage", "requestStorage", {key});
}
void FerrowSupportAndroid::setStorage(const Text& key, const Text& value) {
    Call("setStorage", "requestSetStorage", {key, value});
}

// The content is not read.
void FerrowSupportAndroid::sharedApp(const std::shared_ptr<SharedContent>&) {
    Call("sharedApp", "sharedApp");
}

void FerrowSupportAndroid::sharedLink(const std::shared_ptr<SharedContent>& sharedContent) {
    // The share type alone does not prove that a link is present: the builder accepts a null one
    // and still sets the type.
    if (!sharedContent || !sharedContent->getLinkContent()) {
        Engine::Debug::LogError("sharedLink:参数错误");
        return;
    }
    Call("sharedLink", "sharedLink", {sharedContent->getText(), sharedContent->getLinkContent()->getUrl()});
}

void FerrowSupportAndroid::sharedPictureLocal(const std::shared_ptr<SharedContent>& sharedContent) {
    // The list is absent until a first picture is added, and front() needs at least one element,
    // so both are tested before the call below. Only the first picture is sent: after adding A and
    // then B, the path of A goes to Java.
    if (!sharedContent || !sharedContent->getPictureLocalList() ||
        sharedContent->getPictureLocalList()->empty()) {
        Engine::Debug::LogError("sharedPictureLocal:参数错误");
        return;
    }
    Call("sharedPictureLocal", "sharedPictureLocal",
         {sharedContent->getText(), sharedContent->getPictureLocalList()->front()->getPath()});
}

void FerrowSupportAndroid::sharedPictureUrl(const std::shared_ptr<SharedContent>& sharedContent) {
    // Same conditions as for local pictures, and again only the first entry is sent. The entry
    // itself needs no null test because the builder does not store null pictures.
    if (!sharedContent || !sharedContent->getPictureUrlList() ||
        sharedContent->getPictureUrlList()->empty()) {
        Engine::Debug::LogError("sharedPictureUrl:参数错误");
        return;
    }
    Call("sharedPictureUrl", "sharedPictureUrl",
         {sharedContent->getText(), sharedContent->getPictureUrlList()->front()->getUrl()});
}

void FerrowSupportAndroid::sharedVideo(const std::shared_ptr<SharedContent>& sharedContent) {
    if (!sharedContent || !sharedContent->getVideoContent()) {
        Engine::Debug::LogError("sharedVideo:参数错误");
        return;
    }
    const VideoContent& video = *sharedContent->getVideoContent();
    // The description comes first and the share text second, unlike the other shares, which start
    // with the text.
    Call("sharedVideo", "sharedVideo",
         {video.getDescription(), sharedContent->getText(), video.getVideoPath()});
}

void FerrowSupportAndroid::showNotification(int32_t notifyId, int32_t delayed, const Text& iconPath,
                                            const Text& title, const Text& message) {
    Call("showNotification", "showNotification", {notifyId, delayed, iconPath, title, message});
}

// The Java method is spelled "cancelNotification", unlike this one. All ids travel as a single
// array argument, so one call covers them, and an empty span still makes the call.
void FerrowSupportAndroid::cancelNotifycation(std::span<const int32_t> values) {
    Call("cancelNotifycation", "cancelNotification", {values});
}

}  // namespace ferrowsdk
