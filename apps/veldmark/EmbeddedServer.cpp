#include "apps/veldmark/EmbeddedServer.h"

#include <httplib.h>

#include <chrono>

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
}

EmbeddedServer::~EmbeddedServer() {
    Stop();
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
    return Base() + "/content";
}
std::string EmbeddedServer::CrashUrl() const {
    return Base() + "/crash";
}
