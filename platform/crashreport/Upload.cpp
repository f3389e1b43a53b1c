/*
 * Sends one JSON body with a blocking libcurl transfer and sorts the outcome into an UploadResult.
 * The calling thread stays in PostJson until the server answers, a time limit passes or the
 * progress callback sees the abort flag. `error` is written on every path except Sent.
 */
#include "platform/crashreport/Upload.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace CrashReport {
namespace {

// Claiming the full size tells libcurl the data was taken; a smaller count would fail the
// transfer, and with no callback the response would go to stdout.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A nonzero result makes curl_easy_perform stop with an error code, which PostJson reports as
// Failed.
int AbortCheck(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

}  // namespace

UploadResult PostJson(const std::string& url, const std::string& body, const std::atomic<bool>& abort,
                      std::string& error) {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        error = "cannot create an HTTP request";
        return UploadResult::Failed;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so `body` must stay unchanged until the transfer
    // ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
    // Progress callbacks are off by default; without this AbortCheck would not run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AbortCheck);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &abort);

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        error = curl_easy_strerror(code);
        return UploadResult::Failed;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300) return UploadResult::Sent;
    error = "HTTP " + std::to_string(status);
    // Redirects are not followed, so a 302 also ends as Failed, like 429 or 503, while 404 is
    // Rejected.
    if (status >= 400 && status < 500 && status != 408 && status != 429) return UploadResult::Rejected;
    return UploadResult::Failed;
}

}  // namespace CrashReport
