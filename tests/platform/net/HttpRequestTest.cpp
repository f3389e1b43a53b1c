/*
 * Runs HttpRequest against an HTTP server on the local machine and lets engine frames pass until a
 * request reports that it is done. A sent request is completed by later frames, so waiting means
 * running frames, not blocking. The fixture supplies the runtime, a server with four routes and a
 * copy of the shared default settings, which tests change before sending. Raw ports that give no
 * HTTP answer cover refused connections and silence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/net/HttpRequest.h"
#include "tests/support/LocalServers.h"

using namespace Engine;
using Net::HttpRequest;
using TestSupport::LocalHttpServer;
using TestSupport::RawPort;
using TestSupport::RunFramesUntil;

namespace {

struct HttpRequestTest : testing::Test {
    Runtime runtime;
    LocalHttpServer server;
    // Copied before a test can change the settings, which are shared by the whole process, and put
    // back in TearDown.
    Net::HttpSettings saved = Net::DefaultSettings();

    void SetUp() override {
        // Echoes the query parameter, so a test can see that the query string reached the server:
        // appVersion=v2 gives "1|v2".
        server.Server().Get("/config", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("1|" + request.get_param_value("appVersion"), "text/plain");
        });
        // Sends a well-formed body with the 500, so the error flag has to come from the status.
        server.Server().Get("/fail", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("1|http://valid/", "text/plain");
        });
        server.Server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(4096, 'x'), "text/plain");
        });
        server.Server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/config?appVersion=v2");
        });
        server.Start();
    }
    void TearDown() override { Net::DefaultSettings() = saved; }

    std::shared_ptr<HttpRequest> Fetch(const std::string& url) {
        auto request = HttpRequest::Get(url)->Send();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. On a time-out
        // the unfinished request is still returned.
        EXPECT_TRUE(RunFramesUntil(runtime, [&] { return request->IsDone(); }));
        return request;
    }
};

TEST_F(HttpRequestTest, AnswersArriveOnALaterFrame) {
    auto request = HttpRequest::Get(server.Url("/config?appVersion=v1.0.4"));
    bool completed = false;
    // Registered before Send, so the completion cannot be missed.
    request->OnCompleted([&] { completed = true; });
    request->Send();
    EXPECT_FALSE(request->IsDone()) << "never inside Send";
    const uint64_t sentAt = runtime.FrameCount();
    ASSERT_TRUE(RunFramesUntil(runtime, [&] { return request->IsDone(); }));
    EXPECT_GT(runtime.FrameCount(), sentAt);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(request->Text(), "1|v1.0.4");
    EXPECT_EQ(request->Error(), "");

    EXPECT_EQ(Fetch(server.Url("/moved"))->Text(), "1|v2") << "redirects are followed";
}

TEST_F(HttpRequestTest, ErrorsAreFlaggedWithText) {
    // An answer with an error status is an HTTP error and not a network error; the two flags
    // exclude each other in these cases.
    auto failed = Fetch(server.Url("/fail"));
    EXPECT_TRUE(failed->IsHttpError());
    EXPECT_FALSE(failed->IsNetworkError());
    EXPECT_EQ(failed->ResponseCode(), 500);
    EXPECT_EQ(failed->Error(), "HTTP error 500");

    auto missing = Fetch(server.Url("/nothing-here"));
    EXPECT_TRUE(missing->IsHttpError());
    EXPECT_EQ(missing->ResponseCode(), 404);

    RawPort closed(false);
    closed.Release();
    // No answer arrives from the released port, so this is a network error without an HTTP status.
    auto refused = Fetch(closed.Url("/config"));
    EXPECT_TRUE(refused->IsNetworkError());
    EXPECT_FALSE(refused->IsHttpError());
    EXPECT_FALSE(refused->Error().empty());

    // A foreign scheme, plain words and an empty string must still reach the done state, or Fetch
    // would run into its limit.
    for (const char* url : {"file:///etc/hostname", "not a url", ""}) {
        auto bad = Fetch(url);
        EXPECT_TRUE(bad->IsNetworkError()) << url;
        EXPECT_EQ(bad->Text(), "") << url;
    }
}

TEST_F(HttpRequestTest, AServerThatNeverAnswersEndsAtTheTimeOut) {
    RawPort silent(true);
    Net::DefaultSettings().totalTimeoutSeconds = 0.3;
    auto request = Fetch(silent.Url("/config"));
    EXPECT_TRUE(request->IsNetworkError());
    // Leaves out the first letter, so both "Timed out" and "timed out" match.
    EXPECT_THAT(request->Error(), testing::HasSubstr("imed out"));

    auto own = HttpRequest::Get(silent.Url("/config"));
    // Raised after the request was made. Its own 0.2 s must win, since the wait below gives up
    // after 5.
    Net::DefaultSettings().totalTimeoutSeconds = 60;
    own->SetTimeout(0.2);
    own->Send();
    ASSERT_TRUE(RunFramesUntil(
        runtime, [&] { return own->IsDone(); }, 5));
    EXPECT_TRUE(own->IsNetworkError());
}

TEST_F(HttpRequestTest, TooLargeAnswersAbortsAndDroppedRequestsAreHarmless) {
    // The /big route sends 4096 bytes, over this limit of 1000; the short answer fetched at the
    // end fits.
    Net::DefaultSettings().maxResponseBytes = 1000;
    auto big = Fetch(server.Url("/big"));
    EXPECT_TRUE(big->IsNetworkError());
    EXPECT_EQ(big->Error(), "Response too large");

    RawPort silent(true);
    auto aborted = HttpRequest::Get(silent.Url("/x"))->Send();
    aborted->Abort();
    // Abort takes effect at once, with no frame in between.
    EXPECT_TRUE(aborted->IsDone());
    EXPECT_TRUE(aborted->IsNetworkError());
    EXPECT_EQ(aborted->Error(), "Request aborted");

    // The returned pointer is dropped at the end of the statement; the next request must work
    // regardless.
    HttpRequest::Get(silent.Url("/y"))->Send();  // nobody keeps it
    auto after = Fetch(server.Url("/config?appVersion=z"));
    EXPECT_EQ(after->Text(), "1|z");
}

TEST_F(HttpRequestTest, ARoutineWaitsForTheAnswer) {
    struct Asker : Component {
        std::string url;
        std::string answer;
        Routine Ask() {
            auto request = co_await HttpRequest::Get(url)->Send();
            // Ends the wait below: the "1|" prefix makes even an answer without a parameter
            // non-empty.
            answer = request->Text();
        }
    };
    auto scene = std::make_unique<Scene>("S");
    // A borrowed pointer. Moving the unique_ptr into the runtime leaves the scene at its address,
    // so it stays valid after LoadScene.
    auto* asker = scene->CreateObject("A")->AddComponent<Asker>();
    asker->url = server.Url("/config?appVersion=r");
    runtime.LoadScene(std::move(scene), LoadSceneMode::Single);
    asker->StartRoutine(asker->Ask());
    ASSERT_TRUE(RunFramesUntil(runtime, [&] { return !asker->answer.empty(); }));
    EXPECT_EQ(asker->answer, "1|r");
}

}  // namespace
