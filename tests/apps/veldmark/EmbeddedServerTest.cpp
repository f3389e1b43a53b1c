#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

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

namespace fs = std::filesystem;

struct ContentTree {
    fs::path root = fs::temp_directory_path() / ("embedded-tree-" + std::to_string(getpid()));
    fs::path tree = root / "tree";
    ContentTree() {
        fs::remove_all(root);
        fs::create_directories(tree / "CodeUp/PC/DefaultPackage");
        std::ofstream(tree / "CodeUp/PC/DefaultPackage/a..b.bin", std::ios::binary) << "0123456789";
        std::ofstream(root / "secret.txt") << "outside";
        fs::create_symlink(root / "secret.txt", tree / "link.txt");
    }
    ~ContentTree() { fs::remove_all(root); }
};

httplib::Client ClientOf(const EmbeddedServer& server) {
    const std::string url = server.ConfigUrl();
    return httplib::Client(url.substr(0, url.find('/', 7)));
}

TEST(EmbeddedServer, ServesTheContentTreeWithRangesAndDoubledSlashes) {
    ContentTree files;
    EmbeddedServer server;
    server.ServeContent(files.tree.string());
    ASSERT_TRUE(server.Start());
    httplib::Client client = ClientOf(server);

    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"/content/CodeUp/PC/DefaultPackage/a..b.bin", 200, "0123456789"},
        {"/content//CodeUp/PC//DefaultPackage/a..b.bin?t=123", 200, "0123456789"},
        {"/content/CodeUp/PC/DefaultPackage/missing.bin", 404, ""},
        {"/content/CodeUp/PC/DefaultPackage", 404, ""},
        {"/content/CodeUp/../../secret.txt", 404, ""},
        {"/content/CodeUp/%2e%2e/%2e%2e/secret.txt", 404, ""},
        {"/content/link.txt", 404, ""},
        {"/contentCodeUp/PC/DefaultPackage/a..b.bin", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = client.Get(c.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(answer->body, c.body);
        }
    }

    const auto part = client.Get("/content/CodeUp/PC/DefaultPackage/a..b.bin", {{"Range", "bytes=4-"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "456789");
    const auto middle = client.Get("/content/CodeUp/PC/DefaultPackage/a..b.bin", {{"Range", "bytes=2-4"}});
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->status, 206);
    EXPECT_EQ(middle->body, "234");
}

TEST(EmbeddedServer, AnotherContentRootIsAnsweredAndNoContentServed) {
    ContentTree files;
    EmbeddedServer server;
    server.ServeContent(files.tree.string());
    server.AnswerContentRoot("http://cdn.test/root/");
    ASSERT_TRUE(server.Start());
    httplib::Client client = ClientOf(server);
    const auto answer = client.Get("/config/config_Url.ashx?appVersion=v1.0.4");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "1|http://cdn.test/root/");
    const auto file = client.Get("/content/CodeUp/PC/DefaultPackage/a..b.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 404);
}

}  // namespace
