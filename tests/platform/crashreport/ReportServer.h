#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A report endpoint on 127.0.0.1 that keeps every body it receives and
// answers with a settable status.
class ReportServer {
public:
    // Port 0 takes any free port.
    explicit ReportServer(int port = 0) {
        m_Server.Post("/report", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_Mutex);
            m_Bodies.push_back(request.body);
            response.status = m_Status;
            m_Received.notify_all();
        });
        if (port == 0)
            m_Port = m_Server.bind_to_any_port("127.0.0.1");
        else if (m_Server.bind_to_port("127.0.0.1", port))
            m_Port = port;
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
    }
    ~ReportServer() { Stop(); }

    void Stop() {
        // stop() before the accept loop runs would be lost.
        for (int i = 0; i < 5000 && m_Port > 0 && !m_Server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_Server.stop();
        if (m_Thread.joinable()) m_Thread.join();
    }

    int Port() const { return m_Port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/report"; }
    void Status(int status) {
        std::lock_guard lock(m_Mutex);
        m_Status = status;
    }
    std::vector<std::string> Bodies() const {
        std::lock_guard lock(m_Mutex);
        return m_Bodies;
    }
    // Waits until `count` bodies arrived; false after the time-out.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(m_Mutex);
        return m_Received.wait_for(lock, timeout, [&] { return m_Bodies.size() >= count; });
    }

private:
    httplib::Server m_Server;
    int m_Port = -1;
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Received;
    std::vector<std::string> m_Bodies;
    int m_Status = 200;
};
