#pragma once

// Servers on 127.0.0.1 for tests that talk HTTP for real.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/engine/Runtime.h"

namespace TestSupport {

// A cpp-httplib server on a free port of 127.0.0.1, stopped on destruction.
class LocalHttpServer {
public:
    LocalHttpServer() {
        // One request per connection, so stopping never waits for idle
        // keep-alive connections.
        m_Server.set_keep_alive_max_count(1);
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
    }
    ~LocalHttpServer() { Stop(); }
    httplib::Server& Server() { return m_Server; }
    void Start() {
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
        while (!m_Server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Stop() {
        m_Server.stop();
        if (m_Thread.joinable()) m_Thread.join();
    }
    int Port() const { return m_Port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_Port) + path;
    }

private:
    httplib::Server m_Server;
    std::thread m_Thread;
    int m_Port = 0;
};

// A socket bound to 127.0.0.1. Listening, the kernel accepts connections
// that nobody ever answers; closed (Release), the port refuses.
class RawPort {
public:
    explicit RawPort(bool listen) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        if (listen) ::listen(m_Fd, 16);
    }
    ~RawPort() { Release(); }
    void Release() {
        if (m_Fd >= 0) ::close(m_Fd);
        m_Fd = -1;
    }
    int Port() const { return m_Port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_Port) + path;
    }

private:
    int m_Fd = -1;
    int m_Port = 0;
};

// Runs frames of a runtime on the real clock until `done` or the wall-clock
// limit; true when done.
inline bool RunFramesUntil(Engine::Runtime& runtime, const std::function<bool()>& done,
                           double limitSeconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        runtime.RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace TestSupport
