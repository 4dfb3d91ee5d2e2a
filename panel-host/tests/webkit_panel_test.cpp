// The bridge, the navigation policy and the reply adapter in a real WebKitGTK web view on the
// test's X display (run under xvfb-run).
#include <gtest/gtest.h>

#include <filesystem>

#include "panel-host/bridge/reply_handler.h"
#include "panel-host/tests/web_view_harness.h"
#include "panel-host/webview/panel_page.h"

namespace quillery::panel {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = QUILLERY_PANEL_FIXTURES;

class GtkEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};
const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// A panel page in a shown window, with a probe channel, a recording URL opener and a log.
class PanelInWebView : public ::testing::Test {
  protected:
    void open(const std::string& fixture, OperationTable operations = {}) {
        auto view = platform::makeWebKitWebView();
        widget_ = view.get();
        widget_->addScriptMessageHandler("probe", probe_);
        PanelPageHost host;
        host.operations = std::move(operations);
        host.log = [this](const std::string& line) { log_.push_back(line); };
        host.opener = &opener_;
        host.pageLoaded = [this] { ++loads_; };
        page_ = std::make_unique<PanelPage>(std::move(view), env_, std::move(host));
        window_.show(*widget_);
        page_->loadPage(kFixtures / fixture);
    }

    bool logged(const std::string& line) const {
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    }

    Json env_ = PanelBridge::envForBridge(Json{{"port", 9876}}, PanelProgram{});
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    RecordingOpener opener_;
    std::vector<std::string> log_;
    int loads_ = 0;
    TestWindow window_;
    platform::WebKitWebViewWidget* widget_ = nullptr;
    std::unique_ptr<PanelPage> page_;
};

OperationTable echoTable() {
    return {{"echo", [](const Json& args, Reply reply) { replyValue(reply, {{"echo", args}}); }}};
}

TEST_F(PanelInWebView, CallsResolveWithTheReplyAndRejectWithTheErrorWord) {
    open("bridge.html", echoTable());
    ASSERT_TRUE(runUntil([&] {
        return probe_->has("echo") && probe_->has("unknownError") && probe_->has("badError");
    }));
    EXPECT_EQ(probe_->get("env"), env_);
    EXPECT_EQ(probe_->get("echo"), (Json{{"echo", {{"a", 1}}}}));
    EXPECT_EQ(probe_->get("unknownError"), "unknown_op");
    EXPECT_EQ(probe_->get("badError"), "bad_message");
}

TEST_F(PanelInWebView, EventsReachListenersWithQuotesAndBackslashesInTheirNames) {
    open("bridge.html");
    ASSERT_TRUE(runUntil([&] { return probe_->has("ready"); }));
    page_->emit("we\"ird\\name", Json{{"n", 1}});
    ASSERT_TRUE(runUntil([&] { return probe_->has("event"); }));
    EXPECT_EQ(probe_->get("event"), (Json{{"n", 1}}));
}

TEST_F(PanelInWebView, ConsoleLinesAndUncaughtErrorsArriveAsLogCalls) {
    open("bridge.html");
    ASSERT_TRUE(runUntil([&] { return logged(R"([info] hello {"b":[1,2]})"); }));
    log_.clear();
    page_->loadPage(kFixtures / "uncaught.html");
    ASSERT_TRUE(runUntil([&] { return log_.size() >= 2; }));
    EXPECT_PRED2(
        [](const std::vector<std::string>& lines, const std::string& prefix) {
            for (const auto& line : lines) {
                if (line.rfind(prefix, 0) == 0) {
                    return true;
                }
            }
            return false;
        },
        log_, "[error] Uncaught ");
    for (const auto& line : log_) {
        std::cerr << line << "\n";
    }
}

}  // namespace
}  // namespace quillery::panel
