#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <optional>
#include <string>

// The records the bridge hands to the game. A text that was never filled is
// absent (std::nullopt); a text read from a message may be empty.
namespace ferrowsdk {

using Text = std::optional<std::string>;

// Failure detail: the bridge fills only `errMsg`.
class ErrorMsg {
public:
    virtual ~ErrorMsg() = default;
    Text tp;
    Text errMsg;
};

// Login result; `errMsg` holds the answer's "msg".
class UserInfo : public ErrorMsg {
public:
    Text uid;
    Text userName;
    Text token;
    Text age;
    Text extra;
    Text open_id;
    Text channel_user_id;
    int32_t is_guest = 0;
    bool is_new = false;
};

// An opened SDK page was closed.
class PageResult {
public:
    Text tp;
};

// The screen cut-out as the native SDK reports it.
class NotchResult {
public:
    bool hasNotch = false;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t left = 0;
    int32_t right = 0;
};

// Filled by the game and passed through to the role report unchanged.
class RoleInfo {
public:
    Text serverId;
    Text serverName;
    Text serverGroup;
    Text serverArea;
    Text roleId;
    Text roleName;
    Text roleLevel;
    Text vipLevel;
    Text roleBalance;
    Text roleGender;
    Text rolePower;
    Text roleCreateTime;
    Text partyId;
    Text partyName;
    Text professionId;
    Text profession;
    Text partyRoleId;
    Text partyRoleName;
    Text friendlist;
    Text appServerId;
};

// The device properties of the native SDK.
class FWPresetProperties {
public:
    Text bundle_id;
    Text source_channel;
    Text ad_position;
    Text os;
    Text system_language;
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    Text device_brand;
    Text cpu_name;
    Text device_model;
    int32_t total_memory = 0;
    int32_t total_space = 0;
    Text carrier;
    Text manufacture;
    Text network_type;
    Text os_version;
    Text app_version;
    Text distinct_id;
    Text zq_distinct_id;
    Text device_id;
    int32_t device_level = 0;
    float refresh_rate = 0;
    Text country;
    Text timezone;
    Text channel_device_id;
    Text op_id;
    Text op_game_id;
    Text sdk_ver;
    Text timezone_str;
    Text channel_sdk_ver;
    int32_t is_simulator = 0;
};

// Argument of the mini-game share operations, which do nothing on Android.
class MinSharedContent {
public:
    Text title;
    Text imageUrl;
    Text imageUrlId;
    int32_t toCurrentGroup = 0;
    Text path;
    Text query;
};

}  // namespace ferrowsdk
