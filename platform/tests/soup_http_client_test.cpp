/*
 * Runs the HTTP client against real loopback servers and checks what its completion receives: the
 * server's status and body, or an error with no status. The client is asynchronous, so most tests
 * go through a helper that starts one GET and runs the main loop until the completion, or a guard
 * timer, quits it. The cases cover odd answers, timeouts, redirects, refused connections,
 * oversized bodies and a client destroyed in mid-exchange.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/http/http_client.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/tests/loopback_http_server.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::LoopbackHttpServer;

// Runs one GET on the main loop and returns what its completion received.
platform::HttpResponse fetch(const std::string& url, platform::HttpClient& client,
                             platform::GLibMainQueue& queue) {
    // Stays empty until the completion runs, which tells a missing completion apart from one that
    // delivered an error.
    std::optional<platform::HttpResponse> received;
    client.get(url, [&](platform::HttpResponse response) {
        received = std::move(response);
        queue.quit();
    });
    // Without this timer a lost completion would leave the loop running for good. It is cancelled
    // after the run so that it cannot quit a later run of the same queue.
    auto guard = queue.postAfter(8.0, [&] { queue.quit(); });
    queue.run();
    guard->cancel();
    EXPECT_TRUE(received.has_value()) << "no completion for " << url;
    return received.value_or(platform::HttpResponse{});
}

// Shorter than the client's defaults, so the cases that wait for a timeout wait a fraction of a
// second; a piece of a trickle comes every half of the request bound.
constexpr platform::HttpTimeouts kShortTimeouts{.request = 0.5, .resource = 1.0};
// Must stay below the 0.5 s request bound, so that a trickling server never seems silent for long
// enough to hit that bound.
constexpr auto kTricklePause = 250ms;

// An exchange that fails has no status, an empty body and a reason in error. Any complete answer,
// even a 500, has an empty error.
struct Case {
    const char* name;
    LoopbackHttpServer::Behaviour behaviour;
    std::optional<int> status;
    std::string body;
    std::string error;
};

TEST(SoupHttpClient, DeliversWhatTheServerSentOrWhyNothingCame) {
    const std::string object = R"({"bridge":{"pid":812},"openSeq":1})";
    // In the trickle row the pieces come 250 ms apart, so the 0.5 s request bound is not reached
    // and the 1.0 s bound on the whole exchange has to end it. The body pieces add up to 5 of the
    // 6 promised bytes, so the answer is never complete.
    const std::vector<Case> cases = {
        {"object", {{LoopbackHttpServer::response(200, object)}}, 200, object, ""},
        {"status 500 with an object",
         {{LoopbackHttpServer::response(500, object)}},
         500,
         object,
         ""},
        {"non-object JSON", {{LoopbackHttpServer::response(200, "[1,2]")}}, 200, "[1,2]", ""},
        {"garbage", {{LoopbackHttpServer::response(200, "<html>")}}, 200, "<html>", ""},
        {"empty body", {{LoopbackHttpServer::response(204, "")}}, 204, "", ""},
        {"never answers", {{}, 0ms, false}, std::nullopt, "", "timed out"},
        {"stalls after the head",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{"}, 0ms, false},
         std::nullopt,
         "",
         "timed out"},
        {"trickles past the whole-exchange bound",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n", "{", "\"", "a", "\"", ":"},
          kTricklePause,
          false},
         std::nullopt,
         "",
         "timed out"},
    };
    platform::GLibMainQueue queue;
    auto client = platform::makeSoupHttpClient(kShortTimeouts);
    // The client and queue are shared by all rows while each row has its own server, so anything a
    // failed exchange left behind in the client would show in the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(c.behaviour);
        const auto started = std::chrono::steady_clock::now();
        const auto response = fetch(server.url(), *client, queue);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.error, c.error);
        // Every exchange ends within the whole-exchange bound (with scheduling slack).
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::duration<double>(kShortTimeouts.resource) + 0.8s);
    }
}

// A redirect's own answer is what comes back: a loopback request never ends up elsewhere.
TEST(SoupHttpClient, ARedirectIsDeliveredAndNotFollowed) {
    platform::GLibMainQueue queue;
    auto client = platform::makeSoupHttpClient();
    LoopbackHttpServer elsewhere({{LoopbackHttpServer::response(200, R"({"bridge":{"pid":1}})")}},
                                 "127.0.0.2");
    const auto port = std::to_string(elsewhere.port());
    // The first two targets would lead to the other server, by address and by host name. The
    // relative one leads back to the redirecting server, so there the 302 and that server's own
    // count show that it was not followed.
    for (const std::string& target :
         {"http://127.0.0.2:" + port + "/api/resolve/bridge", "http://localhost:" + port + "/",
          std::string("/elsewhere")}) {
        SCOPED_TRACE(target);
        LoopbackHttpServer redirecting(
            {{LoopbackHttpServer::response(302, "", "Location: " + target + "\r\n")}});
        const auto response = fetch(redirecting.url(), *client, queue);
        EXPECT_EQ(response.status, 302);
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(redirecting.connections(), 1);
    }
    // Checked once after the loop, so it covers all the targets.
    EXPECT_EQ(elsewhere.connections(), 0);
}

TEST(SoupHttpClient, ARefusedConnectionIsAFailureWithoutStatus) {
    platform::GLibMainQueue queue;
    auto client = platform::makeSoupHttpClient();
    // Nothing accepts on this port, so the connection fails before any HTTP is exchanged. Only the
    // presence of a reason is checked, not its wording.
    const auto port = std::to_string(platform::testing::refusingPort());
    const auto response = fetch("http://127.0.0.1:" + port + "/api/resolve/bridge", *client, queue);
    EXPECT_FALSE(response.status.has_value());
    EXPECT_FALSE(response.error.empty());
}

TEST(SoupHttpClient, ABodyPastTheLimitIsAFailure) {
    platform::GLibMainQueue queue;
    // The body is 100 spaces and "{}", 102 bytes against a limit of 64. The status is withheld
    // too, though the server sent 200, so a cut-off body cannot pass for a whole one.
    auto client = platform::makeSoupHttpClient({}, 64);
    LoopbackHttpServer server({{LoopbackHttpServer::response(200, std::string(100, ' ') + "{}")}});
    const auto response = fetch(server.url(), *client, queue);
    EXPECT_FALSE(response.status.has_value());
    EXPECT_EQ(response.error, "body too large");
}

TEST(SoupHttpClient, ADestroyedClientCallsNoCompletion) {
    platform::GLibMainQueue queue;
    LoopbackHttpServer server({{}, 0ms, false});
    bool called = false;
    {
        // The client lives only in this block. The loop runs for 0.2 s so that the request is
        // under way, and unanswered, when the client is destroyed.
        auto client = platform::makeSoupHttpClient();
        client->get(server.url(), [&](const platform::HttpResponse&) { called = true; });
        auto soon = queue.postAfter(0.2, [&] { queue.quit(); });
        queue.run();
    }
    // Runs the loop for another 0.3 s so that a completion still queued after the destruction
    // would have its chance to run and be caught.
    auto drain = queue.postAfter(0.3, [&] { queue.quit(); });
    queue.run();
    EXPECT_FALSE(called);
}

}  // namespace
