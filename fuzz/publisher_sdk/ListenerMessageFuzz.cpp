// The listener's message readers: the first byte picks the message name, the
// rest is its text (with the first byte 0xFF: an absent text).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/publisher_sdk/SdkTestSupport.h"

namespace {
constexpr std::string_view Messages[] = {
    "onInitSuccess",
    "onInitFailed",
    "onLoginSuccess",
    "onSwitchAccountSuccess",
    "onLoginFailed",
    "onLoginCancel",
    "onLogoutSuccess",
    "onLogoutFailed",
    "onExitSuccess",
    "onExitFailed",
    "onGuestUpgradeSuccess",
    "onGuestUpgradeFailed",
    "onOpenPageSuccess",
    "onOpenPageComplete",
    "onOpenPageFailed",
    "onBackDownSuccess",
    "onNotchSuccess",
    "onNotchFailed",
    "onExtendNativeSuccess",
    "onExtendNativeFailed",
    "onStorageNativeSuccess",
    "onStorageNativeFailed",
    "onSuccess",
    "onFail",
    "onSharedSuccess",
    "onSharedCancel",
    "onSharedNativeFail",
    "acceptAgreement",
    "onNativeIsSupportRewardedVideoAd",
    "onNativeRewardedVideoAdShow",
    "onNativeShareQuery",
    "onNativeMsgSecCheck",
    "noSuchMessage",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static SdkTest::RecordingListener listener;
    const std::string_view message = Messages[data[0] % std::size(Messages)];
    const ferrowsdk::Text text =
        data[0] == 0xFF ? std::nullopt
                        : ferrowsdk::Text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const bool known = listener.ReceiveNativeMessage(message, text);
    // Every known message calls at most one handler; an unknown one calls none.
    if (listener.calls.size() > 1 || (!known && !listener.calls.empty())) std::abort();
    listener.calls.clear();
    return 0;
}
