// Requests to the player's embedded server, over a real connection to
// 127.0.0.1: the bytes are sent as they are, the writing side closed, and
// the answer read until the server closes. Every answer is an HTTP answer,
// and a declared body past the payload limit is refused unread.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "apps/veldmark/EmbeddedServer.h"

namespace {

EmbeddedServer& Server() {
    static const std::unique_ptr<EmbeddedServer> server = [] {
        EmbeddedServer::Limits limits;
        limits.payloadLimit = 4096;
        limits.headerLimit = 4096;
        limits.readTimeout = std::chrono::milliseconds(200);
        limits.writeTimeout = std::chrono::milliseconds(200);
        limits.requestTime = std::chrono::milliseconds(500);
        limits.connectionTime = std::chrono::milliseconds(1000);
        auto made = std::make_unique<EmbeddedServer>(limits);
        const auto tree =
            std::filesystem::temp_directory_path() / ("server-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(tree / "CodeUp" / "PC");
        std::ofstream(tree / "CodeUp" / "PC" / "version.txt") << "1";
        made->ServeContent(tree.string());
        if (!made->Start()) std::abort();
        return made;
    }();
    return *server;
}

int Port() {
    static const int port = [] {
        const std::string url = Server().ConfigUrl();
        return std::stoi(url.substr(url.rfind(':') + 1));
    }();
    return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may refuse before it read everything
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        if (std::chrono::steady_clock::now() > until) std::abort();  // the server held the connection
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) != 1) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
    return 0;
}
