/*
 * Checks when a registry opens the Resolve panel window, first on the policy alone and then
 * through the wiring that requests registries and drives the panel. The policy remembers what it
 * has shown, so the order of the registries decides each answer. In the wiring tests
 * launchResolve() starts the requests, answer() completes one, and advancing the queue lets the
 * next go out. The recording panel keeps its calls as text, which lets a test compare both their
 * order and their JSON.
 */
#include "helper-app/Sources/resolve/resolve_panel_policy.h"

#include <gtest/gtest.h>

#include "helper-app/Sources/resolve/resolve_wiring.h"
#include "helper-app/tests/resolve/recording_panel.h"
#include "helper-app/tests/resolve/resolve_test_support.h"

using foundation::Json;
using quillery::helper::ResolvePanel;
using quillery::helper::ResolvePanelPolicy;
using quillery::helper::ResolveServices;
using quillery::helper::ResolveWiring;
using quillery::helper::testing::RecordingPanel;

namespace {

struct Step {
    const char* registry;
    bool shows;
};

// One policy serves all the steps, so an expected answer holds only after the steps above it;
// moving or removing a step can change the later ones.
void runSteps(const std::vector<Step>& steps) {
    ResolvePanelPolicy policy;
    for (const auto& step : steps) {
        EXPECT_EQ(policy.shouldShow(Json::parse(step.registry)), step.shows) << step.registry;
    }
}

// Within "e1" the count opens at 2 and at 3, but not at 3 again or back at 2. The change to "e2"
// starts the count afresh, so 1 opens although 3 was already shown.
TEST(ResolvePanelPolicy, AGrowingOpenSeqWithinAnEpochOpensTheWindow) {
    runSteps({
        {R"({"openSeq": 2, "epoch": "e1"})", true},
        {R"({"openSeq": 3, "epoch": "e1"})", true},
        {R"({"openSeq": 3, "epoch": "e1"})", false},
        {R"({"openSeq": 2, "epoch": "e1"})", false},
        {R"({"openSeq": 1, "epoch": "e2"})", true},
        {R"({"openSeq": 1, "epoch": "e2"})", false},
        {R"({"openSeq": 1, "epoch": 7})", true},  // an epoch of another type reads as ""
    });
}

// openSeq stays 0, so the bridge alone decides. An auto of true does not open; the string "yes" is
// not true and opens. That uses up the one opening, so pids 2 and 3 stay hidden, with the null
// bridge between them not giving it back.
TEST(ResolvePanelPolicy, ARegistrationWithoutAutoOpensOncePerRun) {
    runSteps({
        {R"({"bridge": {"pid": 1, "auto": true}, "openSeq": 0})", false},
        {R"({"bridge": {"pid": 1, "auto": "yes"}, "openSeq": 0})", true},
        {R"({"bridge": {"pid": 2}, "openSeq": 0})", false},
        {R"({"bridge": null, "openSeq": 0})", false},
        {R"({"bridge": {"pid": 3, "auto": false}, "openSeq": 0})", false},
    });
}

// The first registry has two reasons to open, and one call uses up both: the count is stored as 4
// and the registration opening is spent. Pid 2 with 4 therefore stays hidden, while 5 opens.
TEST(ResolvePanelPolicy, AGrowingOpenSeqOpensEvenAfterTheOneRegistrationOpening) {
    ResolvePanelPolicy policy;
    EXPECT_TRUE(policy.shouldShow(Json::parse(R"({"bridge": {"pid": 1}, "openSeq": 4})")));
    EXPECT_EQ(policy.resolveShownSeq, 4);
    EXPECT_TRUE(policy.resolveWindowShownOnce);
    EXPECT_FALSE(policy.shouldShow(Json::parse(R"({"bridge": {"pid": 2}, "openSeq": 4})")));
    EXPECT_TRUE(policy.shouldShow(Json::parse(R"({"bridge": {"pid": 2}, "openSeq": 5})")));
}

class ResolveWiringTest : public quillery::helper::testing::ResolveTestBase {
  protected:
    void make() {
        wiring_ = std::make_unique<ResolveWiring>(queue_, workspace_, *log_,
                                                  ResolveServices{http_, defaults_,
                                                                  [this]() -> ResolvePanel& {
                                                                      ++panelsAsked_;
                                                                      return panel_;
                                                                  },
                                                                  true});
        // Connected here by hand, so that Resolve starting or quitting reaches the wiring's
        // runningChanged().
        wiring_->watcher().onRunningChange([this] { wiring_->runningChanged(); });
    }
    std::vector<std::string> titles() {
        std::vector<std::string> rows;
        for (const auto& row : wiring_->menuRows()) {
            rows.push_back(row.title);
        }
        return rows;
    }

    RecordingPanel panel_;
    int panelsAsked_ = 0;
    // Declared after the panel, so it is destroyed before the panel its callback refers to.
    std::unique_ptr<ResolveWiring> wiring_;
};

TEST_F(ResolveWiringTest, EveryRegistryReachesThePageAndOnlyAGrowingOpenSeqShowsTheWindow) {
    make();
    launchResolve();
    answer(R"({"bridge": null, "openSeq": 2, "epoch": "e"})");
    queue_.advance(1.0);
    answer(R"({"bridge": {"pid": 812, "port": 1, "auto": true}, "openSeq": 2, "epoch": "e"})");
    // The expected texts have their keys in alphabetical order, as Json writes them, not in the
    // order of the answers above.
    const std::string first = R"({"bridge":null,"epoch":"e","openSeq":2})";
    const std::string second =
        R"({"bridge":{"auto":true,"pid":812,"port":1},"epoch":"e","openSeq":2})";
    // For each registry, "last" comes before "emit bridge", and a show falls between them. The
    // second registry repeats openSeq 2 and its bridge has auto true, so it gets no show.
    EXPECT_EQ(panel_.calls,
              (std::vector<std::string>{"last " + first, "show " + first, "emit bridge " + first,
                                        "last " + second, "emit bridge " + second}));
}

TEST_F(ResolveWiringTest, AGrownOpenSeqWhileResolveIsNotRunningIsConsumedAndNotAnsweredLater) {
    make();
    launchResolve();
    answer(R"({"bridge": null, "openSeq": 0, "epoch": "e"})");
    queue_.advance(1.0);
    quitResolve();  // the request now in flight completes after the quit
    answer(R"({"bridge": null, "openSeq": 5, "epoch": "e"})");
    EXPECT_EQ(wiring_->policy().resolveShownSeq, 5);
    launchResolve();
    // The extra key makes this registry differ from the one before, while openSeq stays at the 5
    // already consumed.
    answer(R"({"bridge": null, "openSeq": 5, "epoch": "e", "later": 1})");
    for (const auto& call : panel_.calls) {
        EXPECT_FALSE(call.starts_with("show")) << call;
    }
}

TEST_F(ResolveWiringTest, AnOpenRequestAtTheStartOfANewEpochShowsTheWindow) {
    make();
    launchResolve();
    // The text stops inside the epoch string; each answer below completes it with its own epoch,
    // so openSeq is 1 both times.
    const std::string registry = R"({"bridge": {"pid": 812, "port": 0, "auto": true}, "openSeq": 1,
                                     "epoch": ")";
    answer(registry + R"(e1"})");
    queue_.advance(1.0);
    answer(registry + R"(e2"})");  // the server restarted and a panel asked at once
    std::vector<std::string> shown;
    for (const auto& call : panel_.calls) {
        if (call.starts_with("show")) {
            shown.push_back(call);
        }
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find(R"("epoch":"e2")"), std::string::npos) << shown[1];
}

TEST_F(ResolveWiringTest, TheResolveRowsShowOnlyWhileResolveRunsAndAQuitHidesThePanel) {
    make();
    EXPECT_TRUE(titles().empty());
    launchResolve();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Open Quillery for Resolve",
                                                  "Connect Quillery in Resolve"}));
    answer(R"({"bridge": {"pid": 812}, "openSeq": 0})");
    // This bridge has no auto, so its registration has already opened the panel; clearing those
    // calls leaves just what the menu row causes.
    panel_.calls.clear();
    wiring_->menuRows()[0].activate();
    EXPECT_EQ(panel_.calls, std::vector<std::string>{R"(show {"bridge":{"pid":812},"openSeq":0})"});
    panel_.calls.clear();
    quitResolve();
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(panel_.calls.back(), "hide");
}

}  // namespace
