/*
 * Passes the game's requests on to the single FerrowSdkNative object and holds no state of its
 * own. Arguments go through unchanged, in some methods with a fixed value added, such as a login
 * type or the storage key. The device properties take a longer path: the native text is parsed as
 * JSON and copied key by key into a typed record, driven by a table that pairs each key with a
 * record field. Answers that are not returned directly reach the listener later, so setListener
 * has to come before a request whose answer matters.
 */
#include "publisher_sdk/FerrowSdk.h"

#include <variant>

#include "platform/engine/EngineLog.h"
#include "platform/json/Json.h"
#include "publisher_sdk/FerrowSdkNative.h"

namespace ferrowsdk {
namespace {

// Looked up again on each call, so the facade stores no reference to the native object.
FerrowSdkNative& Native() {
    return FerrowSdkNative::getInstance();
}

// Shared by getStorage and setStorage, so both address the same entry. With another key,
// getStorage would no longer ask for what was stored under this one.
constexpr const char* StorageKey = "dk";

// The device-property keys in the order they are read; a failed conversion
// leaves its field and every later one at its initial value.
using P = FWPresetProperties;
// Ties a JSON key to the member it fills. The variant has one alternative per supported field
// type, so a member of another type needs a new alternative here and a branch of its own in Store,
// whose last branch treats whatever is neither Text nor int32_t as a float.
struct PropertyKey {
    const char* key;
    std::variant<Text P::*, int32_t P::*, float P::*> field;
};
// The alternative follows from the member's declared type, so changing a field from int32_t to
// float in the record also changes its conversion, with no edit here. The place of a new entry
// matters: a bad value in it costs all the entries after it.
const PropertyKey PropertyKeys[] = {
    {"bundle_id", &P::bundle_id},
    {"os", &P::os},
    {"source_channel", &P::source_channel},
    {"ad_position", &P::ad_position},
    {"system_language", &P::system_language},
    {"screen_width", &P::screen_width},
    {"screen_height", &P::screen_height},
    {"device_model", &P::device_model},
    {"carrier", &P::carrier},
    {"manufacture", &P::manufacture},
    {"cpu_name", &P::cpu_name},
    {"total_space", &P::total_space},
    {"total_memory", &P::total_memory},
    {"network_type", &P::network_type},
    {"os_version", &P::os_version},
    {"app_version", &P::app_version},
    {"distinct_id", &P::distinct_id},
    {"zq_distinct_id", &P::zq_distinct_id},
    {"device_id", &P::device_id},
    {"device_level", &P::device_level},
    {"refresh_rate", &P::refresh_rate},
    {"country", &P::country},
    {"timezone", &P::timezone},
    {"channel_device_id", &P::channel_device_id},
    {"op_id", &P::op_id},
    {"op_game_id", &P::op_game_id},
    {"sdk_ver", &P::sdk_ver},
    {"timezone_str", &P::timezone_str},
    {"channel_sdk_ver", &P::channel_sdk_ver},
    {"is_simulator", &P::is_simulator},
};

// Stores one key's value; false when it does not convert.
bool Store(FWPresetProperties& record, const PropertyKey& key, const std::string& value) {
    // std::visit needs the same return type for every alternative, which is why each branch
    // returns a bool, even the Text branch that cannot fail.
    return std::visit(
        [&](auto field) {
            using Field = std::remove_reference_t<decltype(record.*field)>;
            // Applied to a member access, decltype yields a reference type. Without
            // remove_reference_t above, neither comparison would match and every field would fall
            // through to the float branch.
            if constexpr (std::is_same_v<Field, Text>) {
                record.*field = value;
                return true;
            } else if constexpr (std::is_same_v<Field, int32_t>) {
                const auto number = Json::ToInt32(value);
                // Written only on success, so a value that does not convert leaves the field's
                // initial value in place.
                if (number) record.*field = *number;
                return number.has_value();
            } else {
                const auto number = Json::ToFloat(value);
                if (number) record.*field = *number;
                return number.has_value();
            }
        },
        key.field);
}

}  // namespace

// Constructed on the first call; C++ guarantees that this happens once even if several threads
// arrive together.
FerrowSdk& FerrowSdk::getInstance() {
    static FerrowSdk instance;
    return instance;
}

void FerrowSdk::setListener(FerrowSdkListener* listener) {
    Native().setListener(listener);
}
void FerrowSdk::init() {
    Native().init();
}
void FerrowSdk::reInit() {
    Native().init();
}
void FerrowSdk::exit() {
    Native().exit();
}
void FerrowSdk::enableFloatBall(bool enable) {
    Native().enableFloatBall(enable);
}
void FerrowSdk::accountInherit() {
    Native().accountInherit();
}
void FerrowSdk::acceptAgreement(bool isShow) {
    Native().acceptAgreement(isShow);
}
// Same as loginWithType(-1), the value used when the caller picks no login type.
void FerrowSdk::login() {
    loginWithType(-1);
}
void FerrowSdk::loginWithType(int32_t loginType) {
    Native().login(loginType);
}
void FerrowSdk::logout() {
    Native().logout();
}
int32_t FerrowSdk::getProcessMemory() {
    return Native().getProcessMemory();
}
Text FerrowSdk::getUid() {
    return Native().getUid();
}
// createRole, enterGame and updateRole share one native call and differ only in the number 1, 2 or
// 3, so each number must stay with its method.
void FerrowSdk::createRole(const RoleInfo* roleInfo) {
    Native().updateRoleInfoWith(roleInfo, 1);
}
void FerrowSdk::enterGame(const RoleInfo* roleInfo) {
    Native().updateRoleInfoWith(roleInfo, 2);
}
void FerrowSdk::updateRole(const RoleInfo* roleInfo) {
    Native().updateRoleInfoWith(roleInfo, 3);
}
void FerrowSdk::openPage(int32_t tp, const Text& url) {
    Native().openPage(tp, url);
}
void FerrowSdk::exitGame() {
    Native().exitGame();
}
void FerrowSdk::userCenter() {
    Native().userCenter();
}
void FerrowSdk::customServer() {
    Native().customServer();
}
void FerrowSdk::restartGame() {
    Native().restartGame();
}
void FerrowSdk::getDeviceNotch() {
    Native().getDeviceNotch();
}

FWPresetProperties FerrowSdk::getFWPresetProperties() {
    const Text text = Native().getFWPresetProperties();
    // Checked before the text is dereferenced below. Using the parser's own exception type lets a
    // caller handle an absent text and a malformed one in the same catch.
    if (!text) throw Json::ParseError("The device-property text is absent.", 0);
    FWPresetProperties record;
    // Has to come before Parse, because an empty string is not valid JSON. The caller gets a
    // record with its initial values instead of an exception.
    if (text->empty()) {
        Engine::Debug::LogError("getFWPresetProperties: the device-property text is empty.");
        return record;
    }
    const Json::Value properties = Json::Parse(*text);
    for (const PropertyKey& key : PropertyKeys) {
        const std::string value = properties.Text(key.key);
        if (!Store(record, key, value)) {
            Engine::Debug::LogError(std::string("getFWPresetProperties: the value of '") + key.key + "' ('" +
                                    value + "') is not in a correct format.");
            // If the sixth entry, screen_width, did not convert, the five fields from bundle_id to
            // system_language would keep what was read, while screen_width and the rest would stay
            // at their initial values. The caller sees this only in the log, since the record
            // carries no error mark.
            break;
        }
    }
    return record;
}

void FerrowSdk::setFWSuperProperties(const Text& properties) {
    Native().setFWSuperProperties(properties);
}
void FerrowSdk::axEvent(const Text& eventName, const Text& properties) {
    Native().axEvent(eventName, properties);
}
void FerrowSdk::axUserSet(const Text& properties) {
    Native().axUserSet(properties);
}
void FerrowSdk::axUserSetOnce(const Text& properties) {
    Native().axUserSetOnce(properties);
}
void FerrowSdk::axUserAdd(const Text& properties) {
    Native().axUserAdd(properties);
}
void FerrowSdk::timeEvent(const Text& eventName) {
    Native().timeEvent(eventName);
}
void FerrowSdk::openAppStore() {
    Native().openAppStore();
}
void FerrowSdk::guestUpgrade() {
    Native().guestUpgrade();
}
void FerrowSdk::setLanguage(const Text& language) {
    Native().setLanguage(language);
}
void FerrowSdk::logReport(const std::string& level, const std::string& msg) {
    Native().logReport(level, msg);
}
// Sends an empty JSON object as the data, for modules that need no arguments.
void FerrowSdk::getExtend(const Text& modName) {
    getExtend(modName, "{}");
}
void FerrowSdk::getExtend(const Text& modName, const Text& data) {
    Native().getExtend(modName, data);
}
void FerrowSdk::getStorage() {
    Native().getStorage(StorageKey);
}
void FerrowSdk::setStorage(const Text& value) {
    Native().setStorage(StorageKey, value);
}
void FerrowSdk::shared(const std::shared_ptr<SharedContent>& sharedContent) {
    Native().shared(sharedContent);
}
void FerrowSdk::showNotification(int32_t notifyId, int32_t delayed, const Text& iconPath, const Text& title,
                                 const Text& message) {
    Native().showNotification(notifyId, delayed, iconPath, title, message);
}
// The span does not own the ids, so the caller's array must stay alive until this call returns.
void FerrowSdk::cancelNotification(std::span<const int32_t> notifyIds) {
    Native().cancelNotification(notifyIds);
}
void FerrowSdk::minIsSupportRewardedVideoAd() {
    Native().minIsSupportRewardedVideoAd();
}
void FerrowSdk::minShowRewardedVideoAd(const Text& type) {
    Native().minShowRewardedVideoAd(type);
}
void FerrowSdk::minDefaultShareAppMessage(const MinSharedContent* minSharedContent) {
    Native().minDefaultShareAppMessage(minSharedContent);
}
void FerrowSdk::minShareAppMessage(const MinSharedContent* minSharedContent) {
    Native().minShareAppMessage(minSharedContent);
}
void FerrowSdk::minGetShareQuery() {
    Native().minGetShareQuery();
}
void FerrowSdk::minMsgSecCheck(const Text& content) {
    Native().minMsgSecCheck(content);
}

}  // namespace ferrowsdk
