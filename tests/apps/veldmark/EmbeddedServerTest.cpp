/*
 * Runs an EmbeddedServer on the loopback interface and checks its configuration answer, content
 * files, crash reports, size and time limits, and shutdown. Ordinary requests go through an HTTP
 * client whose address is cut from ConfigUrl, so the server has to be started first. Cases that
 * need an incomplete, oversized or very slow request use a bare socket instead. Content roots and
 * limits are set before Start in these tests. The timing checks compare against bounds well apart
 * from the configured limits, which leaves room for a slow machine.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "apps/veldmark/EmbeddedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(EmbeddedServer, ConfigurationAnswerNamesTheEmbeddedContentRoot) {
    EmbeddedServer server;
    ASSERT_TRUE(server.Start());
    const std::string url = server.ConfigUrl();
    // rfind with position 0 can match only at the start, so this is a prefix test.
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
    // The counter is per server object, so the single report above must bring it to exactly 1.
    EXPECT_EQ(server.CrashReportsReceived(), 1);
}

namespace fs = std::filesystem;

// Lives for one test and removes its files at the end. The path depends on the process id alone,
// so two of these must not be alive at once in one process. `root` is declared before `tree`
// because `tree` is built from it.
struct ContentTree {
    fs::path root = fs::temp_directory_path() / ("embedded-tree-" + std::to_string(getpid()));
    fs::path tree = root / "tree";
    ContentTree() {
        fs::remove_all(root);
        fs::create_directories(tree / "CodeUp/PC/DefaultPackage");
        // The two dots inside the name are harmless and the file must be served, so refusing each
        // path that contains ".." would be too strict. The temporary stream closes at the end of
        // the statement, which puts the bytes on disk before any request.
        std::ofstream(tree / "CodeUp/PC/DefaultPackage/a..b.bin", std::ios::binary) << "0123456789";
        std::ofstream(root / "secret.txt") << "outside";
        // The link lies inside the served tree but its target does not, so a check of the path
        // text alone would not catch it.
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
    // The query is ignored and doubled slashes count as one, while a folder is not served as a
    // file. From tree/CodeUp two steps up lead to root/secret.txt, which exists, so the 404 for
    // that path, plain or percent-encoded, means refusal and not absence. The last path lacks the
    // slash after "content" and must not match the prefix.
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

    // Offsets count from 0 and an open range runs to the end: 4 to 9 gives six bytes. The closed
    // range 2-4 below includes both ends and gives three.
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
    // Naming another root takes precedence although ServeContent was called first: the answer
    // carries the given address, and a file that exists in the tree gets 404.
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

int PortOf(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// A hand-driven connection to 127.0.0.1, for peers no HTTP client would be.
class RawClient {
public:
    explicit RawClient(int port) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // A failed connection is recorded and not thrown, so tests assert Connected before relying
        // on the socket.
        m_Connected = ::connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_Fd); }
    bool Connected() const { return m_Connected; }
    // MSG_NOSIGNAL turns a send to a closed connection into an error; without it the signal would
    // end the whole test program. A result of false therefore usually means that the server has
    // hung up.
    bool Send(const std::string& text) {
        return ::send(m_Fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Whether the server answered or closed within `milliseconds`.
    bool Readable(int milliseconds) {
        // poll also reports a hang-up or error, though just POLLIN is asked for, so a closed
        // connection counts as readable. Zero milliseconds would only look without waiting.
        pollfd ready{m_Fd, POLLIN, 0};
        return ::poll(&ready, 1, milliseconds) == 1;
    }
    // What the server sends until it closes (at most two seconds).
    std::string ReadToEnd() {
        std::string text;
        char buffer[4096];
        const auto until = Clock::now() + std::chrono::seconds(2);
        // A silence of 100 ms ends the loop as well, so callers first wait with Readable until the
        // answer has begun.
        while (Clock::now() < until && Readable(100)) {
            const ssize_t got = ::recv(m_Fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

private:
    int m_Fd = -1;
    bool m_Connected = false;
};

// The limits are staggered: 400 ms for a single read or write, 800 ms for a request, 2000 ms for a
// connection. A byte every 100 ms stays within the first and can only be stopped by the longer
// ones.
EmbeddedServer::Limits SmallLimits() {
    EmbeddedServer::Limits limits;
    limits.payloadLimit = 1024;
    limits.headerLimit = 1024;
    limits.readTimeout = std::chrono::milliseconds(400);
    limits.writeTimeout = std::chrono::milliseconds(400);
    limits.requestTime = std::chrono::milliseconds(800);
    limits.connectionTime = std::chrono::milliseconds(2000);
    return limits;
}

TEST(EmbeddedServer, BodiesPastThePayloadLimitAreRefusedOnEveryEndpoint) {
    EmbeddedServer server(SmallLimits());
    ASSERT_TRUE(server.Start());
    const int port = PortOf(server.ConfigUrl());
    struct Case {
        const char* name;
        std::string head;
        std::string expected;
    };
    // The payload limit here is 1024 bytes, so a declared 2000 is already too much. The length
    // with 23 digits does not fit in 64 bits and must count as too large, 413, while -5 is
    // malformed and gets 400. An empty `expected` selects the chunked path below, where no
    // particular status is required.
    const Case cases[] = {
        // Refused from the declared length, before any of the body comes.
        {"declared crash report", "POST /crash HTTP/1.1\r\nHost: a\r\nContent-Length: 1073741824\r\n\r\n",
         "HTTP/1.1 413"},
        {"declared on a GET",
         "GET /config/config_Url.ashx HTTP/1.1\r\nHost: a\r\nContent-Length: 2000\r\n\r\n", "HTTP/1.1 413"},
        {"unknown path", "PUT /other HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         "HTTP/1.1 413"},
        {"length not a number", "POST /crash HTTP/1.1\r\nHost: a\r\nContent-Length: -5\r\n\r\n",
         "HTTP/1.1 400"},
        // No declared length: the body ends the request once past the limit.
        {"chunked", "POST /crash HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(c.head));
        if (c.expected.empty()) {
            // Sends chunks of 100 bytes until the server answers (bounded).
            const std::string chunk = "64\r\n" + std::string(100, 'x') + "\r\n";
            // The "64" in each chunk is hexadecimal for 100 bytes. Eleven chunks make 1100 bytes
            // and pass the limit of 1024, so the bound of 200 chunks, 20000 bytes, is far more
            // than a working server accepts.
            bool answered = false;
            for (int i = 0; i < 200 && !answered; ++i) {
                if (!client.Send(chunk)) break;
                answered = client.Readable(1);
            }
            EXPECT_TRUE(answered || client.Readable(1000)) << "the server kept reading";
        } else {
            // Only the head has been sent, so a server that waited for the body first would stay
            // silent and fail here.
            EXPECT_TRUE(client.Readable(1000)) << "no answer without the body";
            EXPECT_EQ(client.ReadToEnd().rfind(c.expected, 0), 0u);
        }
    }
    // None of the refused requests may count as a report, including the chunked one whose body
    // partly arrived.
    EXPECT_EQ(server.CrashReportsReceived(), 0);
}

// Sends the start of a request, then one header byte every 100 ms: each read
// sees data well within its time-out. Returns how long the server took to
// end the connection (or the trickle's whole `span` when it never did).
std::chrono::milliseconds TrickleUntilDropped(RawClient& client, std::chrono::milliseconds span) {
    const auto start = Clock::now();
    // The header line is left open, so the bytes that follow extend its value and the request head
    // never completes.
    client.Send("POST /crash HTTP/1.1\r\nHost: a\r\nX-Slow: ");
    while (Clock::now() - start < span) {
        // The wait sets the pace of one byte per 100 ms and also notices at once when the server
        // answers or closes.
        if (client.Readable(100)) break;
        if (!client.Send("x")) break;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(EmbeddedServer, ARequestTrickledByteByByteEndsAtTheRequestTime) {
    EmbeddedServer server(SmallLimits());
    ASSERT_TRUE(server.Start());
    RawClient client(PortOf(server.ConfigUrl()));
    ASSERT_TRUE(client.Connected());
    // A server that never dropped the client would use up the whole 4000 ms. The bound of 3000
    // lies between that and the 800 ms request time.
    EXPECT_LT(TrickleUntilDropped(client, std::chrono::milliseconds(4000)).count(), 3000);
}

TEST(EmbeddedServer, StopNeverWaitsOnAStuckClient) {
    // Default limits: the client would be allowed ten seconds.
    EmbeddedServer server;
    ASSERT_TRUE(server.Start());
    RawClient trickling(PortOf(server.ConfigUrl()));
    ASSERT_TRUE(trickling.Connected());
    RawClient silent(PortOf(server.ConfigUrl()));
    // Declares ten bytes and sends two, so the server is left waiting for eight that never come.
    ASSERT_TRUE(silent.Send("POST /crash HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n12"));
    std::thread trickle([&] { TrickleUntilDropped(trickling, std::chrono::milliseconds(6000)); });
    // Gives the server time to take up both connections, so that Stop meets requests in progress
    // and not an idle server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto start = Clock::now();
    server.Stop();
    const auto took = Clock::now() - start;
    // Joined after the time was taken, so the trickling thread does not add to the measurement. It
    // ends when its connection is dropped, or at the latest after about six seconds.
    trickle.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
    EXPECT_EQ(server.CrashReportsReceived(), 0);
}

}  // namespace
