/*
 * Switches crash reporting on or off and drops events whose stack trace was seen before. Configure
 * reads mainferrowsdk::IsInit once, at the time of the call, and installs a hook that passes each
 * event to BeforeSend. That method compares the hash of the trace with a list guarded by m_Lock.
 */
#include "launcher/CrashReportConfiguration.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "launcher/mainferrowsdk.h"
#include "platform/engine/EngineLog.h"

namespace {

// 32-bit FNV-1a over the UTF-8 bytes of the stack-trace text.
int32_t StackTraceHash(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Without the cast a byte above 0x7F could be sign-extended and change the upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<int32_t>(hash);
}

}  // namespace

void CrashReportRuntimeConfiguration::Configure(CrashReport::Options& options) {
    options.enabled = mainferrowsdk::IsInit;
    Engine::Debug::LogError(std::string("CrashReportRuntimeConfiguration") +
                            "====" + (mainferrowsdk::IsInit ? "True" : "False"));
    // The hook keeps a bare pointer, so this object must outlive it.
    options.beforeSend = [this](CrashReport::Event event, const CrashReport::Hint& hint) {
        return BeforeSend(std::move(event), hint);
    };
}

std::optional<CrashReport::Event> CrashReportRuntimeConfiguration::BeforeSend(CrashReport::Event event,
                                                                              const CrashReport::Hint&) {
    if (!event.exception) return event;
    // Without a stack trace there is nothing to tell one exception from
    // another: such events are sent and leave no entry.
    const auto& stackTrace = event.exception->stackTrace;
    if (!stackTrace || stackTrace->empty()) return event;

    const int32_t hash = StackTraceHash(*stackTrace);
    std::lock_guard lock(m_Lock);
    // Search and insertion share one lock; otherwise two threads with the same trace could both
    // find it missing and both send.
    if (std::find(hashCodeList.begin(), hashCodeList.end(), hash) != hashCodeList.end()) return std::nullopt;
    hashCodeList.push_back(hash);
    return event;
}

std::vector<int32_t> CrashReportRuntimeConfiguration::HashCodeList() const {
    std::lock_guard lock(m_Lock);
    return hashCodeList;
}

void CrashReportBuildTimeConfiguration::Configure(CrashReport::Options&, CrashReport::BuildToolOptions&) {}
