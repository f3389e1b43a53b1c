#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/core/Utility.h"

namespace Korvane {

enum class KorvaneLogLevel : uint8_t {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    Fatal = 4,
};

// The framework's logging front end. It formats a message and hands it to
// the one installed helper; with no helper a call returns at once, without
// formatting or converting anything.
class KorvaneLog {
public:
    // Where log messages go. `message` holds a std::string for every call
    // that formats or passes text (an empty any for a missing text) and the
    // caller's own value for the value overload.
    class ILogHelper {
    public:
        virtual ~ILogHelper() = default;
        virtual void Log(KorvaneLogLevel level, const std::any& message) = 0;
    };

    KorvaneLog() = delete;

    // Installs the helper (nullptr removes it). The log does not own it: the
    // installer keeps it alive until it is replaced or removed. Meant for the
    // main thread at start and shutdown.
    static void SetLogHelper(ILogHelper* logHelper) noexcept {
        s_LogHelper.store(logHelper, std::memory_order_release);
    }
    static ILogHelper* LogHelper() noexcept { return s_LogHelper.load(std::memory_order_acquire); }

    // This clang-format breaks requires clauses.
    // clang-format off
#define KORVANE_LOG_LEVEL(Name)                                                                             \
    template <class V>                                                                                      \
        requires(!std::is_convertible_v<const V&, std::string_view> &&                                      \
                 !std::is_same_v<std::decay_t<V>, std::nullptr_t>)                                          \
    static void Name(V&& message) {                                                                         \
        if (ILogHelper* helper = LogHelper())                                                               \
            helper->Log(KorvaneLogLevel::Name, std::any(std::forward<V>(message)));                         \
    }                                                                                                       \
    static void Name(const char* message) { LogText(KorvaneLogLevel::Name, message); }                     \
    static void Name(std::string_view message) { LogText(KorvaneLogLevel::Name, message); }                \
    static void Name(const std::string& message) { LogText(KorvaneLogLevel::Name, std::string_view(message)); } \
    static void Name(FormatText format, const FormatArg& arg0) {                                            \
        if (ILogHelper* helper = LogHelper())                                                               \
            helper->Log(KorvaneLogLevel::Name, std::any(Utility::Text::Format(format, arg0)));              \
    }                                                                                                       \
    static void Name(FormatText format, const FormatArg& arg0, const FormatArg& arg1) {                     \
        if (ILogHelper* helper = LogHelper())                                                               \
            helper->Log(KorvaneLogLevel::Name, std::any(Utility::Text::Format(format, arg0, arg1)));        \
    }                                                                                                       \
    static void Name(FormatText format, const FormatArg& arg0, const FormatArg& arg1, const FormatArg& arg2) { \
        if (ILogHelper* helper = LogHelper())                                                               \
            helper->Log(KorvaneLogLevel::Name, std::any(Utility::Text::Format(format, arg0, arg1, arg2)));  \
    }                                                                                                       \
    static void Name(FormatText format, FormatArgs args) {                                                  \
        if (ILogHelper* helper = LogHelper())                                                               \
            helper->Log(KorvaneLogLevel::Name, std::any(Utility::Text::Format(format, args)));              \
    }
    // clang-format on
    KORVANE_LOG_LEVEL(Debug)
    KORVANE_LOG_LEVEL(Info)
    KORVANE_LOG_LEVEL(Warning)
    KORVANE_LOG_LEVEL(Error)
    KORVANE_LOG_LEVEL(Fatal)
#undef KORVANE_LOG_LEVEL

private:
    static void LogText(KorvaneLogLevel level, const char* message) {
        if (ILogHelper* helper = LogHelper()) {
            helper->Log(level, message ? std::any(std::string(message)) : std::any());
        }
    }
    static void LogText(KorvaneLogLevel level, std::string_view message) {
        if (ILogHelper* helper = LogHelper()) helper->Log(level, std::any(std::string(message)));
    }

    static inline std::atomic<ILogHelper*> s_LogHelper{nullptr};
};

}  // namespace Korvane
