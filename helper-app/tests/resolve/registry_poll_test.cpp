// The registry poll against a server of the test's own on loopback, through the real HTTP client
// and main loop: whatever answers on the registry's port, the helper neither crashes, nor goes
// elsewhere, nor takes an error for a registry, nor lets a value forge or flood its log.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper-app/Sources/resolve/resolve_watcher.h"
#include "helper-app/tests/resolve/resolve_test_support.h"
#include "platform/mainqueue/main_queue.h"
#include "platform/tests/loopback_http_server.h"

using foundation::Json;
using platform::testing::LoopbackHttpServer;
using quillery::helper::ResolveWatcher;

namespace {

// Forwards to the real client and ends the main loop once the watcher has taken the answer.
class OnePollClient final : public platform::HttpClient {
  public:
    OnePollClient(platform::HttpClient& client, platform::GLibMainQueue& queue)
        : client_(client), queue_(queue) {}
    void get(const std::string& url, Completion completion) override {
        client_.get(url, [this, completion](platform::HttpResponse response) {
            completion(std::move(response));
            queue_.post([this] { queue_.quit(); });  // after the watcher's own continuation
        });
    }

  private:
    platform::HttpClient& client_;
    platform::GLibMainQueue& queue_;
};

std::string httpAnswer(int status, const std::string& body, const std::string& headers = "") {
    return LoopbackHttpServer::response(status, body, headers);
}

std::string withBridge(const std::string& pid, const std::string& port) {
    return R"({"bridge": {"pid": )" + pid + R"(, "port": )" + port + R"(}, "openSeq": 1})";
}

class RegistryPollTest : public quillery::helper::testing::ResolveTestBase {
  protected:
    struct Poll {
        std::vector<Json> published;
        std::vector<std::string> lines;  // all of the helper log's new lines
    };
    // Resolve launches, the watcher polls `url` once, `between` runs and it polls again when
    // given, Resolve quits; what the polls gave.
    Poll poll(const std::string& url, const std::function<void()>& between = {}) {
        const size_t before = lines().size();
        auto soup = platform::makeSoupHttpClient();
        OnePollClient client(*soup, loop_);
        ResolveWatcher::Environment environment{loop_, workspace_, client, defaults_, *log_, url};
        ResolveWatcher watcher(environment, true);
        Poll poll;
        watcher.setOnRegistryChange([&](const Json& r) { poll.published.push_back(r); });
        launchResolve();
        runUntilThePollIsTaken();
        if (between) {
            between();
            watcher.tick();
            runUntilThePollIsTaken();
        }
        const auto all = lines();
        poll.lines.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        watcher.setOnRegistryChange({});
        quitResolve();
        return poll;
    }

    void runUntilThePollIsTaken() {
        auto guard = loop_.postAfter(8.0, [this] { loop_.quit(); });
        loop_.run();
        guard->cancel();
    }

    platform::GLibMainQueue loop_;
};

TEST_F(RegistryPollTest, AHostileAnswerIsNoRegistryAndLogsNothingItSays) {
    // Where redirects point: servers answering with a registry the helper must never take.
    const std::string elsewhereAnswer = httpAnswer(200, withBridge("666", "1"));
    LoopbackHttpServer otherPort({{elsewhereAnswer}});
    LoopbackHttpServer otherHost({{elsewhereAnswer}}, "127.0.0.2");
    const auto to = [](const std::string& host, const LoopbackHttpServer& server) {
        return "Location: http://" + host + ":" + std::to_string(server.port()) +
               "/api/resolve/bridge\r\n";
    };
    const std::string deep = R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1, "deep": )" +
                             std::string(200'000, '[') + std::string(200'000, ']') + "}";
    const std::string newline = R"x("812\n2026-01-01T00:00:00.000Z Server spawned (pid 1)")x";
    const std::string none = "ResolveWatcher: bridge none openSeq=1";
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> lines;  // the watcher's bridge lines
    };
    const std::vector<Case> cases = {
        {"a registry",
         httpAnswer(200, withBridge("812", "0")),
         {"ResolveWatcher: bridge pid 812 openSeq=1"}},
        {"the widest pid and port",
         httpAnswer(200, withBridge("2147483647", "65535")),
         {"ResolveWatcher: bridge pid 2147483647 openSeq=1"}},
        {"nested 200,000 levels deep", httpAnswer(200, deep), {}},
        {"302 to another port", httpAnswer(302, "", to("127.0.0.1", otherPort)), {}},
        {"302 to another host", httpAnswer(302, "", to("127.0.0.2", otherHost)), {}},
        {"302 to another host name", httpAnswer(302, "", to("localhost", otherPort)), {}},
        {"500 with a registry", httpAnswer(500, withBridge("812", "640")), {}},
        {"404 with a registry", httpAnswer(404, withBridge("812", "640")), {}},
        {"a pid holding a newline", httpAnswer(200, withBridge(newline, "640")), {none}},
        {"a 900 KB pid",
         httpAnswer(200,
                    withBridge(std::string(1, '"').append(900'000, '8').append(1, '"'), "640")),
         {none}},
        {"a pid as text", httpAnswer(200, withBridge("\"812\"", "640")), {none}},
        {"pid 0", httpAnswer(200, withBridge("0", "640")), {none}},
        {"a negative pid", httpAnswer(200, withBridge("-812", "640")), {none}},
        {"a pid past 32 bits", httpAnswer(200, withBridge("2147483648", "640")), {none}},
        {"a fractional pid", httpAnswer(200, withBridge("812.5", "640")), {none}},
        {"a huge pid", httpAnswer(200, withBridge("1e300", "640")), {none}},
        {"a Boolean pid", httpAnswer(200, withBridge("true", "640")), {none}},
        {"a port past 65535", httpAnswer(200, withBridge("812", "65536")), {none}},
        {"a negative port", httpAnswer(200, withBridge("812", "-1")), {none}},
        {"a port as an object", httpAnswer(200, withBridge("812", "{\"a\": 1}")), {none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server({{c.answer}});
        const auto poll = this->poll(server.url());
        std::vector<std::string> bridge;
        for (const auto& line : poll.lines) {
            EXPECT_TRUE(line.starts_with("ResolveWatcher: ")) << "forged: " << line;
            EXPECT_LT(line.size(), 200u);
            if (line.starts_with("ResolveWatcher: bridge ")) {
                bridge.push_back(line);
            }
        }
        EXPECT_EQ(bridge, c.lines);
        ASSERT_EQ(poll.published.size(), c.lines.size());
        if (c.lines == std::vector<std::string>{none}) {
            EXPECT_TRUE(poll.published.front()["bridge"].is_null()) << "the page sees no bridge";
        }
        EXPECT_EQ(server.connections(), 1);
    }
    EXPECT_EQ(otherPort.connections(), 0);
    EXPECT_EQ(otherHost.connections(), 0);
}

// A restarted server counts again from where the last one may have been: its new epoch is what
// tells a new request for the panel from the one already answered.
TEST_F(RegistryPollTest, ANewEpochWithTheSamePidPortAndOpenSeqIsAChange) {
    const std::string registry = R"({"bridge": {"pid": 812, "port": 0}, "openSeq": 1, "epoch": )";
    LoopbackHttpServer server({{httpAnswer(200, registry + R"("e1"})")}});
    const auto polled = poll(
        server.url(), [&] { server.answerFromNowOn({{httpAnswer(200, registry + R"("e2"})")}}); });
    ASSERT_EQ(polled.published.size(), 2u);
    EXPECT_EQ(polled.published[1]["epoch"], "e2");
    EXPECT_EQ(polled.lines, (std::vector<std::string>{"ResolveWatcher: isResolveRunning = true",
                                                      "ResolveWatcher: bridge pid 812 openSeq=1",
                                                      "ResolveWatcher: bridge pid 812 openSeq=1"}));
}

}  // namespace
