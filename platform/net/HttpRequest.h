#pragma once

#include <memory>
#include <string>

#include "platform/engine/AsyncOperation.h"
#include "platform/engine/MainThreadQueue.h"

// HTTP client over libcurl. A request runs on the client's background
// thread; its result is handed to the main thread and arrives on a later
// frame than Send, never inside it. A routine waits for it with
// `co_await request->Send();`.
namespace Net {

struct HttpSettings {
    // A server that accepts and never answers ends as a network error
    // after the total time-out.
    double connectTimeoutSeconds = 15;
    double totalTimeoutSeconds = 60;
    long maxRedirects = 8;
    // A longer answer ends as a network error.
    size_t maxResponseBytes = 16 * 1024 * 1024;
};

// The client's defaults for new requests (main thread).
HttpSettings& DefaultSettings();

class HttpRequest : public Engine::AsyncOperation, public std::enable_shared_from_this<HttpRequest> {
public:
    static std::shared_ptr<HttpRequest> Get(std::string url);
    ~HttpRequest() override;

    const std::string& Url() const { return m_Url; }
    // Total time-out of this request in seconds; 0 keeps the client default.
    void SetTimeout(double seconds) { m_TimeoutSeconds = seconds; }

    // Starts the request (once); its completion goes to the current
    // runtime's main-thread queue. Only http and https URLs are fetched.
    std::shared_ptr<HttpRequest> Send();
    // Ends a running request at once as a network error "Request aborted".
    void Abort();

    // No answer: refused, unreachable, timed out, aborted, malformed URL.
    bool IsNetworkError() const { return m_NetworkError; }
    // An answer with a status of 400 or more.
    bool IsHttpError() const { return m_ResponseCode >= 400; }
    // What went wrong, empty on success.
    const std::string& Error() const { return m_Error; }
    long ResponseCode() const { return m_ResponseCode; }
    // The body of the answer as received.
    const std::string& Text() const { return m_Text; }

    struct Result {
        bool networkError = false;
        long responseCode = 0;
        std::string error;
        std::string body;
    };

    // Main thread: records the result and finishes the operation (the
    // client's transport delivers through it).
    void Complete(Result result);

private:
    explicit HttpRequest(std::string url);

    std::string m_Url;
    double m_TimeoutSeconds = 0;
    bool m_Sent = false;
    bool m_NetworkError = false;
    long m_ResponseCode = 0;
    std::string m_Error;
    std::string m_Text;
    std::shared_ptr<void> m_Job;
};

}  // namespace Net
