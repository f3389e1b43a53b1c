/*
 * Runs HTTP GET requests on one background thread and brings their results back to the main
 * thread. Send copies what the transfer needs into a Job and queues it with the Transport; the
 * worker starts it, collects the body through WriteBody and, in Finish, posts the result to the
 * queue stored at Send, where Complete records it. The mutex guards the incoming and cancelled
 * lists and the stop flag, while the easy handles belong to the worker until it has been joined.
 * The job refers to its request weakly, so a request nobody holds can be destroyed and cancel its
 * transfer.
 */
#include "platform/net/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/engine/Runtime.h"

namespace Net {
namespace {

struct Job {
    std::string url;
    HttpSettings settings;
    double timeoutSeconds = 0;
    std::weak_ptr<HttpRequest> target;
    std::shared_ptr<Engine::MainThreadQueue> queue;
    // Worker thread only:
    CURL* easy = nullptr;
    std::string body;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    const size_t bytes = size * count;
    // The size is tested before appending, so a body of exactly maxResponseBytes passes and one
    // more byte ends it. tooLarge lets Finish tell this from other write errors.
    if (job->body.size() + bytes > job->settings.maxResponseBytes) {
        job->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    job->body.append(data, bytes);
    return bytes;
}

// One background thread drives every transfer through a curl multi handle.
class Transport {
public:
    static Transport& Instance() {
        static Transport transport;
        return transport;
    }

    void Add(std::shared_ptr<Job> job) {
        std::lock_guard lock(m_Mutex);
        // The thread is started with the first job; the lock keeps two callers from starting it
        // twice.
        if (!m_Worker.joinable()) m_Worker = std::thread([this] { Run(); });
        m_Incoming.push_back(std::move(job));
        curl_multi_wakeup(m_Multi);
    }

    // Just queues the job, because the easy handle may be touched by the worker alone while it
    // runs.
    void Cancel(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(m_Mutex);
        m_Cancelled.push_back(job);
        curl_multi_wakeup(m_Multi);
    }

private:
    Transport() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_Multi = curl_multi_init();
    }

    ~Transport() {
        {
            std::lock_guard lock(m_Mutex);
            m_Stopping = true;
            curl_multi_wakeup(m_Multi);
        }
        // The lock is released first: the worker needs it to see m_Stopping. After the join this
        // thread may touch m_Active.
        if (m_Worker.joinable()) m_Worker.join();
        for (auto& [easy, job] : m_Active) {
            curl_multi_remove_handle(m_Multi, easy);
            curl_easy_cleanup(easy);
        }
        curl_multi_cleanup(m_Multi);
        curl_global_cleanup();
    }

    void Start(const std::shared_ptr<Job>& job) {
        CURL* easy = curl_easy_init();
        job->easy = easy;
        // 1.5 seconds become 1500 ms and negative values 0, which curl takes as no total limit, or
        // as its own default for connecting.
        const auto ms = [](double seconds) { return static_cast<long>(std::max(0.0, seconds) * 1000.0); };
        const double total =
            job->timeoutSeconds > 0 ? job->timeoutSeconds : job->settings.totalTimeoutSeconds;
        curl_easy_setopt(easy, CURLOPT_URL, job->url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, job->settings.maxRedirects);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms(job->settings.connectTimeoutSeconds));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms(total));
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Veldmark");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
        // curl keeps raw pointers into the job; the entry in m_Active keeps it alive until Drop.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, job.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, job->errorBuffer);
        m_Active[easy] = job;
        curl_multi_add_handle(m_Multi, easy);
    }

    void Drop(CURL* easy) {
        curl_multi_remove_handle(m_Multi, easy);
        curl_easy_cleanup(easy);
        m_Active.erase(easy);
    }

    void Finish(CURL* easy, CURLcode code) {
        auto it = m_Active.find(easy);
        if (it == m_Active.end()) return;
        // A copy of the pointer, since Drop erases the map's own before the job is last used.
        std::shared_ptr<Job> job = it->second;
        HttpRequest::Result result;
        if (code != CURLE_OK) {
            result.networkError = true;
            result.error = job->tooLarge         ? "Response too large"
                           : job->errorBuffer[0] ? std::string(job->errorBuffer)
                                                 : std::string(curl_easy_strerror(code));
        } else {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.responseCode);
            // A 404 is still an answer: the body is kept and networkError stays false.
            if (result.responseCode >= 400)
                result.error = "HTTP error " + std::to_string(result.responseCode);
            result.body = std::move(job->body);
        }
        Drop(easy);
        job->queue->Post([target = job->target, result = std::move(result)]() mutable {
            if (auto request = target.lock()) request->Complete(std::move(result));
        });
    }

    void Run() {
        while (true) {
            std::vector<std::shared_ptr<Job>> incoming, cancelled;
            {
                std::lock_guard lock(m_Mutex);
                if (m_Stopping) return;
                incoming.swap(m_Incoming);
                cancelled.swap(m_Cancelled);
            }
            // Cancellations come before starts, so a job queued and cancelled within one pass
            // never opens a connection.
            for (auto& job : cancelled) {
                if (job->easy && m_Active.contains(job->easy)) Drop(job->easy);
                // Not started yet: drop it from the incoming batch.
                std::erase(incoming, job);
            }
            for (auto& job : incoming) Start(job);
            int running = 0;
            curl_multi_perform(m_Multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_Multi, &left)) {
                if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
            }
            // Sleeps until a socket is ready, until Add, Cancel or the destructor wakes it, or
            // until one second has passed.
            curl_multi_poll(m_Multi, nullptr, 0, 1000, nullptr);
        }
    }

    std::mutex m_Mutex;
    CURLM* m_Multi = nullptr;
    std::thread m_Worker;
    bool m_Stopping = false;
    std::vector<std::shared_ptr<Job>> m_Incoming;
    std::vector<std::shared_ptr<Job>> m_Cancelled;
    std::unordered_map<CURL*, std::shared_ptr<Job>> m_Active;  // worker thread only
};

}  // namespace

HttpSettings& DefaultSettings() {
    static HttpSettings settings;
    return settings;
}

HttpRequest::HttpRequest(std::string url) : m_Url(std::move(url)) {}

std::shared_ptr<HttpRequest> HttpRequest::Get(std::string url) {
    return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(url)));
}

HttpRequest::~HttpRequest() {
    if (m_Job && !IsDone()) Transport::Instance().Cancel(std::static_pointer_cast<Job>(m_Job));
}

std::shared_ptr<HttpRequest> HttpRequest::Send() {
    auto self = shared_from_this();
    // A second Send returns the same request and starts nothing.
    if (m_Sent) return self;
    m_Sent = true;
    Engine::Runtime* runtime = Engine::Runtime::Current();
    // Without a queue to post to, the failure is recorded before Send returns.
    if (!runtime) {
        Complete({true, 0, "No runtime to deliver the answer", {}});
        return self;
    }
    auto job = std::make_shared<Job>();
    job->url = m_Url;
    job->settings = DefaultSettings();
    job->timeoutSeconds = m_TimeoutSeconds;
    job->target = self;
    job->queue = runtime->MainQueue();
    m_Job = job;
    Transport::Instance().Add(job);
    return self;
}

void HttpRequest::Abort() {
    if (!m_Sent || IsDone()) return;
    if (m_Job) Transport::Instance().Cancel(std::static_pointer_cast<Job>(m_Job));
    Complete({true, 0, "Request aborted", {}});
}

void HttpRequest::Complete(Result result) {
    // The first result wins: an answer already posted when Abort ran is ignored here.
    if (IsDone()) return;
    m_NetworkError = result.networkError;
    m_ResponseCode = result.responseCode;
    m_Error = std::move(result.error);
    m_Text = std::move(result.body);
    Finish();
}

}  // namespace Net
