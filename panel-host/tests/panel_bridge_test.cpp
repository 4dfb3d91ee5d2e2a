/*
 * Checks the texts PanelBridge makes for the page: JSON values, the environment object, the
 * injected user script and the event scripts. They build on one another, as an environment is
 * written into the user script as JSON text and an event's name and payload become arguments of a
 * script call. A value that cannot be written as JSON must never leave broken script behind, so
 * each of these paths is tried with one: json and eventScript give nothing, and the user script
 * falls back to a fixed environment.
 */
#include "panel-host/bridge/panel_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "panel-host/bridge/injected_script.h"

namespace quillery::panel {
namespace {

// Numbers, booleans and null have no text as the outermost value, yet are fine inside an array or
// object, as the third case shows.
TEST(PanelBridgeJson, GivesTextForStringsArraysAndObjectsOnly) {
    struct Case {
        Json value;
        std::optional<std::string> text;
    };
    // JSON has no spelling for NaN or infinity, so such a number anywhere inside, even two arrays
    // deep, denies text to the whole value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Members come out sorted by name: an object built as b, a is written as a, b.
    const Case cases[] = {
        {"we\"ird\\name", R"("we\"ird\\name")"},
        {"line\nbreak", R"("line\nbreak")"},
        {Json::array({1, "a", nullptr, true}), R"([1,"a",null,true])"},
        {Json{{"b", 1.5}, {"a", Json::object()}}, R"({"a":{},"b":1.5})"},
        {Json::object(), "{}"},
        {1, std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {Json{{"x", nan}}, std::nullopt},
        {Json::array({Json::array({inf})}), std::nullopt},
        {Json::binary({1, 2}), std::nullopt},
        {Json{{"bad", "\xff\xfe"}}, std::nullopt},  // not UTF-8: the serialiser fails
        {"\xc3", std::nullopt},
    };
    for (const Case& c : cases) {
        // The message names the value's type instead of printing it, because some of these values
        // cannot be serialised.
        EXPECT_EQ(PanelBridge::json(c.value), c.text) << c.value.type_name();
    }
}

TEST(PanelBridgeEnv, HelperEnvironmentHasSixMembers) {
    PanelProgram program{Json{{"CFBundleShortVersionString", "2.4.1"}}, true};
    Json env = PanelBridge::envForBridge(Json{{"port", 1144}}, program);
    // Compares the whole object, so a member added to the environment has to be added here too.
    // The program's second field comes back as "inspectable".
    EXPECT_EQ(env, (Json{{"ok", true},
                         {"host", "resolve"},
                         {"platform", "darwin"},
                         {"panelVersion", "2.4.1"},
                         {"bridge", {{"port", 1144}}},
                         {"inspectable", true}}));
}

TEST(PanelBridgeEnv, HelperBridgeThatIsNoObjectAndVersionThatIsNoStringAreAbsent) {
    PanelProgram program{Json{{"CFBundleShortVersionString", 3}}, false};
    // A bridge of the wrong type becomes null and a version that is no string becomes "?", so the
    // page doesn't have to handle other types.
    for (const Json& bridge : {Json(nullptr), Json("x"), Json::array({1})}) {
        Json env = PanelBridge::envForBridge(bridge, program);
        EXPECT_EQ(env["bridge"], nullptr);
        EXPECT_EQ(env["panelVersion"], "?");
        EXPECT_EQ(env["inspectable"], false);
    }
}

TEST(PanelBridgeEnv, ExtensionEnvironmentDescribesTheHostOrSaysThereIsNone) {
    PanelHostIdentity host{"Final Cut Pro", "11.0", "com.apple.FinalCut"};
    PanelProgram program{Json{{"CFBundleShortVersionString", "1.0"}}, false};
    EXPECT_EQ(PanelBridge::envForHost(&host, program), (Json{{"ok", true},
                                                             {"host", "fcp"},
                                                             {"name", "Final Cut Pro"},
                                                             {"version", "11.0"},
                                                             {"bundleId", "com.apple.FinalCut"},
                                                             {"panelVersion", "1.0"},
                                                             {"inspectable", false}}));
    Json none = PanelBridge::envForHost(nullptr, program);
    // The size is checked before the lookups below, since [] on a non-const object adds a missing
    // member as null and would hide its absence. Without a host the same seven members remain,
    // with ok=false.
    EXPECT_EQ(none.size(), 7u);
    EXPECT_EQ(none["ok"], false);
    EXPECT_EQ(none["name"], nullptr);
    EXPECT_EQ(none["bundleId"], nullptr);
}

TEST(PanelBridgeUserScript, FillsInChannelTokenAndEnvironment) {
    PanelUserScript script = PanelBridge::userScript(Json{{"ok", true}, {"host", "fcp"}});
    EXPECT_NE(script.source.find("window.webkit.messageHandlers;"), std::string::npos);
    EXPECT_NE(script.source.find("handlers.quillery;"), std::string::npos);
    // The environment stands in the script as a bare object literal, its members sorted: "host"
    // before "ok".
    EXPECT_NE(script.source.find(R"(env: {"host":"fcp","ok":true},)"), std::string::npos);
    EXPECT_NE(script.source.find("\"" + script.frameToken + "\""), std::string::npos);
    // The page's script gets the same limits as the native side, taken from the constants so that
    // the two cannot drift apart.
    EXPECT_NE(script.source.find("maxBytes = " + std::to_string(PanelBridge::kMaxCallBytes) + ";"),
              std::string::npos);
    EXPECT_NE(script.source.find("maxDepth = " + std::to_string(PanelBridge::kMaxCallDepth) + ";"),
              std::string::npos);
    // A placeholder left unfilled would show up here.
    EXPECT_EQ(script.source.find("@QUILLERY_"), std::string::npos);
    EXPECT_EQ(script.frameToken.size(), 32u);
    // A second script must have another token, so a token belongs to one script and not to the
    // process.
    EXPECT_NE(PanelBridge::userScript(Json::object()).frameToken, script.frameToken);
}

TEST(PanelBridgeUserScript, EnvironmentWithoutJsonTextBecomesOkFalse) {
    // NaN leaves the environment without text. Writing nothing after "env:" would be a syntax
    // error and stop the whole script, so {"ok":false} takes its place.
    PanelUserScript script = PanelBridge::userScript(Json{{"n", std::nan("")}});
    EXPECT_NE(script.source.find(R"(env: {"ok":false},)"), std::string::npos);
}

TEST(PanelBridgeUserScript, IsTheEmbeddedFileWithItsPlaceholders) {
    // Looks at the template before filling: the webkit line is already final, while the channel
    // and the environment are still the placeholders that userScript replaces.
    std::string text = kInjectedScriptTemplate;
    EXPECT_NE(text.find("window.webkit.messageHandlers;"), std::string::npos);
    EXPECT_NE(text.find("handlers.@QUILLERY_CHANNEL@;"), std::string::npos);
    EXPECT_NE(text.find("env: @QUILLERY_ENV@,"), std::string::npos);
}

TEST(PanelBridgeEventScript, EscapesTheNameAndDropsEventsWithoutJsonText) {
    // The name is quoted as JSON, so quotes and backslashes in it cannot end the string early. The
    // guard in front makes the script do nothing in a page that has no quilleryHost.
    EXPECT_EQ(PanelBridge::eventScript("we\"ird\\", Json{{"x", 1}}),
              R"(window.quilleryHost && window.quilleryHost._emit("we\"ird\\", {"x":1}))");
    EXPECT_EQ(PanelBridge::eventScript("drop", Json(5)), std::nullopt);
    EXPECT_EQ(PanelBridge::eventScript("drop", Json{{"x", INFINITY}}), std::nullopt);
    // The name is passed as JSON as well, and one that is no string drops the event.
    EXPECT_EQ(PanelBridge::eventScript(Json(1), Json::object()), std::nullopt);
}

}  // namespace
}  // namespace quillery::panel
