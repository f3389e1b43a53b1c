#pragma once

#include <atomic>
#include <string>

namespace CrashReport {

enum class UploadResult {
    Sent,      // 2xx
    Rejected,  // the server refused this body for good (4xx other than 408 and 429)
    Failed,    // network error, time-out, 5xx: try again later
};

// POSTs a JSON body; returns early with Failed once `abort` is set.
UploadResult PostJson(const std::string& url, const std::string& body, const std::atomic<bool>& abort,
                      std::string& error);

}  // namespace CrashReport
