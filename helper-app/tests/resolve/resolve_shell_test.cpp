#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "helper-app/Sources/app/helper_app.h"
#include "helper-app/tests/resolve/recording_panel.h"
#include "helper-app/tests/resolve/resolve_test_support.h"
#include "platform/testing/recording_opener.h"

using quillery::helper::MenuRow;
using quillery::helper::QuilleryHelperApp;
using quillery::helper::ResolvePanel;
using quillery::helper::ResolveServices;
using quillery::helper::testing::kResolvePid;
using quillery::helper::testing::RecordingPanel;

namespace {

class NoLoginItems final : public platform::LoginItems {
  public:
    platform::LoginItemStatus status() const override { return platform::LoginItemStatus::enabled; }
    void registerItem() override {}
    void unregisterItem() override {}
};

class ResolveShellTest : public quillery::helper::testing::ResolveTestBase {
  protected:
    void SetUp() override {
        ResolveTestBase::SetUp();
        script_ = home_.path() / "server.sh";
        std::ofstream(script_) << "exec sleep 600\n";
    }
    void TearDown() override {
        if (app_ && app_->serverManager().process()) {
            ::kill(app_->serverManager().process()->pid(), SIGKILL);
        }
        app_.reset();
    }
    void boot() {
        app_ = std::make_unique<QuilleryHelperApp>(QuilleryHelperApp::Environment{
            queue_, workspace_, loginItems_, opener_, [](int) {}, false, "/bin/sh", script_, 0,
            *log_, nullptr,
            ResolveServices{http_, defaults_, [this]() -> ResolvePanel& { return panel_; }, true}});
    }
    std::vector<std::string> titles() {
        std::vector<std::string> rows;
        for (const auto& row : app_->menu()) {
            rows.push_back(row.kind == MenuRow::Kind::divider ? "--" : row.title);
        }
        return rows;
    }
    bool logged(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    std::filesystem::path script_;
    NoLoginItems loginItems_;
    platform::testing::RecordingOpener opener_;
    RecordingPanel panel_;
    std::unique_ptr<QuilleryHelperApp> app_;
};

TEST_F(ResolveShellTest, ResolveWakesTheServerAndBringsItsRowsUntilItQuits) {
    boot();
    EXPECT_FALSE(app_->isInserted());
    launchResolve();
    EXPECT_TRUE(logged("Resolve launched \u2014 waking server"));
    EXPECT_TRUE(app_->isInserted());
    const std::vector<std::string> running = {"",
                                              "--",
                                              "Restart Server",
                                              "View Logs\u2026",
                                              "Open Quillery Docs",
                                              "Open Quillery for Resolve",
                                              "Connect Quillery in Resolve",
                                              "--",
                                              "Launch at Login",
                                              "--",
                                              "Quit Quillery Helper"};
    auto rows = titles();
    rows[0].clear();  // the status text
    EXPECT_EQ(rows, running);

    answer(R"({"bridge": {"pid": 812, "port": 640}, "openSeq": 1})");
    EXPECT_EQ(panel_.calls[1], R"(show {"bridge":{"pid":812,"port":640},"openSeq":1})");
    quitResolve();
    EXPECT_TRUE(logged("Resolve quit \u2014 stopping server, hiding icon"));
    EXPECT_FALSE(app_->isInserted());
    EXPECT_EQ(panel_.calls.back(), "hide");
    EXPECT_EQ(titles().size(), running.size() - 2);
}

TEST_F(ResolveShellTest, ResolveRunningAtBootStartsTheServerAndCountsAsAnEditor) {
    launchResolve();
    boot();
    EXPECT_TRUE(app_->isInserted());
    EXPECT_FALSE(logged("Helper boot \u2014 Premiere closed, staying idle"));
    EXPECT_EQ(http_.started, 1) << "the first request goes out during boot";
    workspace_.launch(7, "com.adobe.PremierePro.25");
    workspace_.quit(7);
    EXPECT_TRUE(logged("Premiere quit \u2014 Resolve still running, server stays up"));
    EXPECT_EQ(workspace_.applications.front().processIdentifier, kResolvePid);
}

}  // namespace
