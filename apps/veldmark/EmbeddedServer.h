#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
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
//
// Any local program can connect, so every connection is bounded: its request
// must arrive within `requestTime`, each wait for the peer ends after the
// read or write time-out, the connection ends after `connectionTime`
// whatever the peer does, and no request body may exceed `payloadLimit`.
// Stop() ends every open connection at once, so it never waits on a client.
class EmbeddedServer {
public:
    struct Limits {
        // A spooled crash report is at most 1 MiB.
        std::size_t payloadLimit = std::size_t{1} << 20;
        // Request line and headers together.
        std::size_t headerLimit = std::size_t{64} << 10;
        std::chrono::milliseconds readTimeout{5000};
        std::chrono::milliseconds writeTimeout{5000};
        std::chrono::milliseconds requestTime{10000};
        std::chrono::milliseconds connectionTime{60000};
    };

    EmbeddedServer();
    explicit EmbeddedServer(const Limits& limits);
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
    // Ends every connection and the accept loop; bounded in time.
    void Stop();

    std::string ConfigUrl() const;
    // The root the configuration endpoint answers with.
    std::string ContentRoot() const;
    std::string CrashUrl() const;
    int CrashReportsReceived() const { return m_CrashReports; }

private:
    std::string Base() const;

    Limits m_Limits;
    std::atomic<bool> m_Stopping{false};
    std::unique_ptr<httplib::Server> m_Server;
    std::thread m_Thread;
    int m_Port = -1;
    std::string m_ContentTree;
    std::optional<std::string> m_AnsweredRoot;
    std::atomic<int> m_CrashReports{0};
};
