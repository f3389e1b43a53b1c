#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// What the player serves itself on 127.0.0.1 when no configuration URL is
// given: the configuration endpoint, an endpoint that takes crash reports,
// and, unless another content root was named, the content tree at /content.
class EmbeddedServer {
public:
    EmbeddedServer();
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Before Start: the folder served as static files below /content.
    void ServeContent(std::string tree);
    // Before Start: the root the configuration answer names instead of the
    // embedded one; then no content is served.
    void AnswerContentRoot(std::string root);

    // Binds a free port; false when none could be bound.
    bool Start();
    void Stop();

    std::string ConfigUrl() const;
    // The root the configuration endpoint answers with.
    std::string ContentRoot() const;
    std::string CrashUrl() const;
    int CrashReportsReceived() const { return m_CrashReports; }

private:
    std::string Base() const;

    std::unique_ptr<httplib::Server> m_Server;
    std::thread m_Thread;
    int m_Port = -1;
    std::string m_ContentTree;
    std::optional<std::string> m_AnsweredRoot;
    std::atomic<int> m_CrashReports{0};
};
