#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// What the player serves itself on 127.0.0.1 when no configuration URL is
// given: the configuration endpoint, whose answer names the embedded content
// root, and an endpoint that takes crash reports.
class EmbeddedServer {
public:
    EmbeddedServer();
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Binds a free port; false when none could be bound.
    bool Start();
    void Stop();

    std::string ConfigUrl() const;
    std::string ContentRoot() const;
    std::string CrashUrl() const;
    int CrashReportsReceived() const { return m_CrashReports; }

private:
    std::string Base() const;

    std::unique_ptr<httplib::Server> m_Server;
    std::thread m_Thread;
    int m_Port = -1;
    std::atomic<int> m_CrashReports{0};
};
