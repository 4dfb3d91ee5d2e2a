// The panel window's code is loaded on the first show: what reaches the panel, and when.
#include "helper-app/Sources/resolve/deferred_resolve_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "helper-app/Sources/resolve/resolve_panel_module.h"
#include "helper-app/tests/resolve/recording_panel.h"

using foundation::Json;
using quillery::helper::DeferredResolvePanel;
using quillery::helper::ResolvePanel;
namespace ResolvePanelModule = quillery::helper::ResolvePanelModule;
using quillery::helper::testing::RecordingPanel;

namespace {

// Before the first show, events and hides are dropped and only the newest registry is kept. Here
// openSeq 1 is replaced by 2, so the new panel gets 2 first, then the show, and never hears of the
// early "bridge" event.
TEST(DeferredResolvePanel, MakesThePanelOnTheFirstShowWithTheLastRegistry) {
    RecordingPanel recording;
    int made = 0;
    DeferredResolvePanel panel([&]() -> ResolvePanel* {
        ++made;
        return &recording;
    });
    panel.setLastRegistry(Json{{"openSeq", 1}});
    panel.emit("bridge", Json{{"openSeq", 1}});
    panel.hide();
    panel.setLastRegistry(Json{{"openSeq", 2}});
    EXPECT_EQ(made, 0);

    panel.show(std::nullopt);
    panel.emit("bridge", Json{{"openSeq", 2}});
    panel.setLastRegistry(Json{{"openSeq", 3}});
    // Once the panel exists, each call is passed straight on, in order. A registry given to show()
    // arrives with that show and not as a separate "last" call.
    panel.show(Json{{"openSeq", 4}});
    panel.hide();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{
                                   "last {\"openSeq\":2}", "show -", "emit bridge {\"openSeq\":2}",
                                   "last {\"openSeq\":3}", "show {\"openSeq\":4}", "hide"}));
}

// A factory that returns null is not asked again on the second show, so a missing panel costs one
// attempt. Later calls have to cope with having no panel to pass on to.
TEST(DeferredResolvePanel, AsksOnceWhenThereIsNoPanelToBeHad) {
    int made = 0;
    DeferredResolvePanel panel([&]() -> ResolvePanel* {
        ++made;
        return nullptr;
    });
    panel.setLastRegistry(Json{{"openSeq", 1}});
    panel.show(std::nullopt);
    panel.emit("bridge", Json::object());
    panel.show(std::nullopt);
    panel.hide();
    EXPECT_EQ(made, 1);
}

TEST(ResolvePanelModule, LogsWhyAMissingModuleGivesNoPanel) {
    std::vector<std::string> lines;
    const ResolvePanelModule::Host host{[&](const std::string& line) { lines.push_back(line); }};
    const auto file = std::filesystem::temp_directory_path() / "quillery-no-panel-module.so";
    // Nothing is expected at this path, so loading fails. The caller gets null instead of an
    // exception, and the single line must carry both the fixed prefix and the file's path.
    EXPECT_EQ(ResolvePanelModule::open(file, host), nullptr);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("[RESOLVE] cannot load the panel window: "), std::string::npos);
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
}

}  // namespace
