#include "apps/veldmark/EmbeddedServer.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// The file below `tree` that a request path names. Empty segments (doubled
// slashes) are skipped as static servers merge them; "." and ".." segments
// and anything that leads outside the tree (also through a link) name none.
std::optional<fs::path> FileBelow(const fs::path& tree, std::string_view path) {
    fs::path file = tree;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(start, slash - start);
        start = slash + 1;
        if (segment.empty()) continue;
        if (segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos ||
            segment.find('\\') != std::string_view::npos)
            return std::nullopt;
        file /= std::string(segment);
    }
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error || !fs::is_regular_file(real, error)) return std::nullopt;
    const fs::path root = fs::canonical(tree, error);
    if (error) return std::nullopt;
    const auto [rootEnd, realAt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (rootEnd != root.end()) return std::nullopt;
    return real;
}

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

EmbeddedServer::EmbeddedServer() : m_Server(std::make_unique<httplib::Server>()) {
    // One request per connection: a kept-alive connection would hold up the
    // player's exit until it times out.
    m_Server->set_keep_alive_max_count(1);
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
                              : FileBelow(m_ContentTree, std::string_view(request.path).substr(8));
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
    return true;
}

void EmbeddedServer::Stop() {
    if (!m_Thread.joinable()) return;
    // A stop before the accept loop runs would be lost.
    for (int i = 0; i < 5000 && !m_Server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
