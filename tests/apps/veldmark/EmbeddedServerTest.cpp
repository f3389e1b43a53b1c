#include <gtest/gtest.h>
#include <httplib.h>

#include "apps/veldmark/EmbeddedServer.h"

namespace {

TEST(EmbeddedServer, ConfigurationAnswerNamesTheEmbeddedContentRoot) {
    EmbeddedServer server;
    ASSERT_TRUE(server.Start());
    const std::string url = server.ConfigUrl();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u);
    ASSERT_NE(url.find("/config/config_Url.ashx"), std::string::npos);

    const size_t pathStart = url.find('/', 7);
    httplib::Client client(url.substr(0, pathStart));
    const auto answer = client.Get((url.substr(pathStart) + "?appVersion=v1.0.4").c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "1|" + server.ContentRoot());

    const auto report = client.Post("/crash", "{}", "application/json");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200);
    EXPECT_EQ(server.CrashReportsReceived(), 1);
}

}  // namespace
