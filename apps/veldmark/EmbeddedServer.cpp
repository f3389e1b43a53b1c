#include "apps/veldmark/EmbeddedServer.h"

#include "apps/veldmark/ContentFiles.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;
using Limits = EmbeddedServer::Limits;

// How often a wait for the peer looks at the stop flag.
constexpr auto StopCheckInterval = std::chrono::milliseconds(50);

// Waits until `fd` is ready for `events`; false when the stop flag is set,
// `timeout` has passed since the call or `deadline` is reached.
bool WaitReady(int fd, short events, std::chrono::milliseconds timeout, Clock::time_point deadline,
               const std::atomic<bool>& stopping) {
    const auto end = std::min(Clock::now() + timeout, deadline);
    for (;;) {
        if (stopping) return false;
        const auto now = Clock::now();
        if (now >= end) return false;
        const auto slice = std::min(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1),
            std::chrono::milliseconds(StopCheckInterval));
        pollfd ready{fd, events, 0};
        const int result = ::poll(&ready, 1, static_cast<int>(slice.count()));
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
}

std::string AddressText(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
        port = ntohs(in.sin6_port);
    }
    return text;
}

// One connection's socket as the HTTP layer reads and writes it, with every
// wait bounded: reads end once the request time is over, writes once the
// connection time is over, both at once when the server stops. It also
// refuses to read more than one request's header and payload allowance, so
// a body without a declared length cannot grow without end either.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(int fd, const Limits& limits, const std::atomic<bool>& stopping)
        : m_Fd(fd),
          m_Limits(limits),
          m_Stopping(stopping),
          m_ReadDeadline(Clock::now() + limits.requestTime),
          m_WriteDeadline(Clock::now() + limits.connectionTime),
          m_ReadAllowance(limits.headerLimit + limits.payloadLimit) {}

    bool is_readable() const override {
        return m_Offset < m_Size || WaitReady(m_Fd, POLLIN, m_Limits.readTimeout, m_ReadDeadline, m_Stopping);
    }
    bool is_writable() const override {
        return WaitReady(m_Fd, POLLOUT, m_Limits.writeTimeout, m_WriteDeadline, m_Stopping);
    }

    ssize_t read(char* ptr, size_t size) override {
        if (m_Offset == m_Size) {
            if (m_ReadAllowance == 0) return -1;
            ssize_t got = -1;
            do {
                if (!is_readable()) return -1;
                got = ::recv(m_Fd, m_Buffer, std::min(sizeof m_Buffer, m_ReadAllowance), MSG_DONTWAIT);
            } while (got < 0 && Retry());
            if (got <= 0) return got;
            m_ReadAllowance -= static_cast<size_t>(got);
            m_Offset = 0;
            m_Size = static_cast<size_t>(got);
        }
        const size_t count = std::min(size, m_Size - m_Offset);
        std::memcpy(ptr, m_Buffer + m_Offset, count);
        m_Offset += count;
        return static_cast<ssize_t>(count);
    }

    // Never blocks in send: a peer that stops reading would hold it.
    ssize_t write(const char* ptr, size_t size) override {
        ssize_t sent = -1;
        do {
            if (!is_writable()) return -1;
            sent = ::send(m_Fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && Retry());
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_Fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = AddressText(address, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = AddressText(address, port);
    }
    socket_t socket() const override { return m_Fd; }

    using httplib::Stream::write;

private:
    static bool Retry() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

    int m_Fd;
    const Limits& m_Limits;
    const std::atomic<bool>& m_Stopping;
    Clock::time_point m_ReadDeadline;
    Clock::time_point m_WriteDeadline;
    size_t m_ReadAllowance;
    char m_Buffer[4096];
    size_t m_Offset = 0;
    size_t m_Size = 0;
};

// The HTTP server with its connections run through BoundedStream, one
// request each (a kept-alive connection would hold up the player's exit).
class BoundedServer final : public httplib::Server {
public:
    BoundedServer(const Limits& limits, const std::atomic<bool>& stopping)
        : m_Limits(limits), m_Stopping(stopping) {}

private:
    bool process_and_close_socket(socket_t sock) override {
        bool processed = false;
        if (!m_Stopping) {
            BoundedStream stream(sock, m_Limits, m_Stopping);
            bool closed = false;
            processed = process_request(stream, true, closed, nullptr);
        }
        // Read what the peer still sends for a moment, so the answer is not
        // lost to a reset of a connection closed with unread data.
        ::shutdown(sock, SHUT_WR);
        char discard[4096];
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        for (size_t drained = 0; drained < (size_t{64} << 10);) {
            if (!WaitReady(sock, POLLIN, m_Limits.readTimeout, until, m_Stopping)) break;
            const ssize_t got = ::recv(sock, discard, sizeof discard, MSG_DONTWAIT);
            if (got <= 0) break;
            drained += static_cast<size_t>(got);
        }
        ::close(sock);
        return processed;
    }

    const Limits& m_Limits;
    const std::atomic<bool>& m_Stopping;
};

// A declared body larger than the limit is refused before any of it is read.
httplib::Server::HandlerResponse RefuseLargeBodies(size_t limit, const httplib::Request& request,
                                                   httplib::Response& response) {
    const size_t count = request.get_header_value_count("Content-Length");
    for (size_t i = 0; i < count; ++i) {
        const std::string text = request.get_header_value("Content-Length", i);
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                         [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            response.status = 400;
            return httplib::Server::HandlerResponse::Handled;
        }
        // More digits than the limit has cannot be within it.
        if (text.size() > std::to_string(limit).size() || std::stoull(text) > limit) {
            response.status = 413;
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

namespace fs = std::filesystem;

void ServeFile(const fs::path& file, httplib::Response& response) {
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (!*in || error) {
        response.status = 404;
        return;
    }
    // Streamed from the file; the server cuts Range requests from it.
    response.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                  [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                      char buffer[64 * 1024];
                                      in->clear();
                                      in->seekg(static_cast<std::streamoff>(offset));
                                      while (length > 0) {
                                          const size_t chunk = std::min(length, sizeof buffer);
                                          in->read(buffer, static_cast<std::streamsize>(chunk));
                                          const auto got = static_cast<size_t>(in->gcount());
                                          if (got == 0 || !sink.write(buffer, got)) return false;
                                          length -= got;
                                          offset += got;
                                      }
                                      return true;
                                  });
}

}  // namespace

EmbeddedServer::EmbeddedServer() : EmbeddedServer(Limits{}) {}

EmbeddedServer::EmbeddedServer(const Limits& limits)
    : m_Limits(limits), m_Server(std::make_unique<BoundedServer>(m_Limits, m_Stopping)) {
    m_Server->set_payload_max_length(m_Limits.payloadLimit);
    m_Server->set_pre_routing_handler(
        [limit = m_Limits.payloadLimit](const httplib::Request& request, httplib::Response& response) {
            return RefuseLargeBodies(limit, request, response);
        });
    m_Server->Get("/config/config_Url.ashx", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content("1|" + ContentRoot(), "text/plain");
    });
    m_Server->Post("/crash", [this](const httplib::Request&, httplib::Response& response) {
        ++m_CrashReports;
        response.status = 200;
    });
    m_Server->Get(R"(/content(/.*)?)", [this](const httplib::Request& request, httplib::Response& response) {
        const auto file = m_ContentTree.empty() || m_AnsweredRoot
                              ? std::nullopt
                              : ContentFileBelow(m_ContentTree, std::string_view(request.path).substr(8));
        if (!file) {
            response.status = 404;
            return;
        }
        ServeFile(*file, response);
    });
}

EmbeddedServer::~EmbeddedServer() {
    Stop();
}

void EmbeddedServer::ServeContent(std::string tree) {
    m_ContentTree = std::move(tree);
}

void EmbeddedServer::AnswerContentRoot(std::string root) {
    m_AnsweredRoot = std::move(root);
}

bool EmbeddedServer::Start() {
    m_Port = m_Server->bind_to_any_port("127.0.0.1");
    if (m_Port <= 0) return false;
    m_Thread = std::thread([this] { m_Server->listen_after_bind(); });
    // A stop before the accept loop runs would be lost.
    for (int i = 0; i < 5000 && !m_Server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void EmbeddedServer::Stop() {
    if (!m_Thread.joinable()) return;
    // Every connection's waits end within one stop check; the accept loop
    // then joins workers that are about to finish.
    m_Stopping = true;
    m_Server->stop();
    m_Thread.join();
}

std::string EmbeddedServer::Base() const {
    return "http://127.0.0.1:" + std::to_string(m_Port);
}
std::string EmbeddedServer::ConfigUrl() const {
    return Base() + "/config/config_Url.ashx";
}
std::string EmbeddedServer::ContentRoot() const {
    return m_AnsweredRoot ? *m_AnsweredRoot : Base() + "/content";
}
std::string EmbeddedServer::CrashUrl() const {
    return Base() + "/crash";
}
