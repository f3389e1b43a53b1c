#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/crashreport/CrashReport.h"

// Run-time options of the crash-report client: reporting only after the
// agreement, and every stack trace reported once per process.
class CrashReportRuntimeConfiguration : public CrashReport::RuntimeOptionsConfiguration {
public:
    void Configure(CrashReport::Options& options) override;

    std::optional<CrashReport::Event> BeforeSend(CrashReport::Event event, const CrashReport::Hint& hint);

    // A copy of the hashes of the stack traces reported so far.
    std::vector<int32_t> HashCodeList() const;

private:
    mutable std::mutex m_Lock;
    std::vector<int32_t> hashCodeList;
};

class CrashReportBuildTimeConfiguration : public CrashReport::BuildTimeOptionsConfiguration {
public:
    void Configure(CrashReport::Options& options, CrashReport::BuildToolOptions& buildToolOptions) override;
};
