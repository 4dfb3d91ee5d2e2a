/*
 * Tests the path of a page's call from both ends: dispatch with its operation table, and the
 * PanelReplyHandler that stands between the web view and the host, along with the navigation
 * policy. Small recorders stand in for the outside world: Answer and PlatformAnswer count and keep
 * replies, Target keeps the bodies it is handed, and RecordingOpener keeps addresses instead of
 * opening them. Counting the replies matters as much as their content, because a call must be
 * answered exactly once.
 */
#include "panel-host/bridge/panel_dispatch.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>

#include "panel-host/bridge/reply_handler.h"
#include "panel-host/webview/navigation_policy.h"
#include "platform/desktop/desktop.h"
#include "platform/testing/recording_opener.h"
#include "platform/testing/scratch_folder.h"

namespace quillery::panel {
namespace {

using platform::testing::RecordingOpener;

// What one reply function was called with, and how often.
struct Answer {
    int calls = 0;
    std::optional<Json> value;
    std::optional<std::string> error;

    // The closure writes through `this`, so the Answer has to stay alive and in place for as long
    // as the reply may be called.
    Reply reply() {
        return [this](std::optional<Json> v, std::optional<std::string> e) {
            ++calls;
            value = std::move(v);
            error = std::move(e);
        };
    }
};

class Dispatch : public ::testing::Test {
  protected:
    // Fit only for operations that reply before dispatch returns: the reply points at the local
    // `answer`, which a later call could no longer reach.
    Answer call(const Json& body) {
        Answer answer;
        dispatch(body, table_, answer.reply());
        return answer;
    }

    std::vector<std::string> log_;
    RecordingOpener opener_;
    // Declared after log_ and opener_ because its closures refer to both: members are built in
    // this order and destroyed in reverse, so the table never outlives what it uses.
    OperationTable table_ = hostOperations(
        {{"args",
          [](const Json& args, const Reply& reply) {
              // Echoes its arguments, which lets a test see exactly what dispatch passed on.
              replyValue(reply, {{"args", args}});
          }}},
        [this](const std::string& line) { log_.push_back(line); }, opener_);
};

TEST_F(Dispatch, MalformedBodiesAreBadMessagesAndUnknownOperationsUnknown) {
    struct Case {
        Json body;
        const char* error;
    };
    // The first six cases fail on the shape of the body or the type of "op". The last two have a
    // string "op" and so get as far as the lookup, which is case-sensitive: "Log" does not find
    // "log", and an empty name is merely an unknown one.
    const Case cases[] = {
        {Json(nullptr), "bad_message"},        {Json("log"), "bad_message"},
        {Json::array({"log"}), "bad_message"}, {Json{{"args", Json::object()}}, "bad_message"},
        {Json{{"op", 5}}, "bad_message"},      {Json{{"op", nullptr}}, "bad_message"},
        {Json{{"op", "Log"}}, "unknown_op"},   {Json{{"op", ""}}, "unknown_op"},
    };
    for (const Case& c : cases) {
        Answer answer = call(c.body);
        EXPECT_EQ(answer.calls, 1) << c.body;
        EXPECT_EQ(answer.error, c.error) << c.body;
        EXPECT_EQ(answer.value, std::nullopt) << c.body;
    }
}

TEST_F(Dispatch, ArgsDefaultToAnEmptyObject) {
    // Null, a number, a string and an array are each replaced by an empty object rather than
    // refused, so operations can look up members without checking the type of `args` first.
    for (const Json& args : {Json(nullptr), Json(3), Json("x"), Json::array({1})}) {
        EXPECT_EQ(call(Json{{"op", "args"}, {"args", args}}).value,
                  (Json{{"args", Json::object()}}));
    }
    EXPECT_EQ(call(Json{{"op", "args"}}).value, (Json{{"args", Json::object()}}));
    EXPECT_EQ(call(Json{{"op", "args"}, {"args", {{"k", 1}}}}).value, (Json{{"args", {{"k", 1}}}}));
}

TEST_F(Dispatch, LogWritesTheLevelAndTextUnchecked) {
    EXPECT_EQ(call(Json{{"op", "log"}}).value, (Json{{"ok", true}}));
    call(Json{{"op", "log"}, {"args", {{"level", "warn"}, {"text", "careful"}}}});
    call(Json{{"op", "log"}, {"args", {{"level", "LOUD"}, {"text", 5}}}});
    call(Json{{"op", "log"}, {"args", {{"level", 1}, {"text", "x"}}}});
    // One line per call, in order. Without arguments the level falls back to "log" and the text to
    // nothing; the number 5 as text and 1 as level count as missing, while the unknown level
    // "LOUD" is kept as it is.
    EXPECT_EQ(log_, (std::vector<std::string>{"[log] ", "[warn] careful", "[LOUD] ", "[log] x"}));
}

TEST_F(Dispatch, OpenExternalOpensWebAddressesOnly) {
    struct Case {
        Json args;
        bool opened;
    };
    // The refusals come from different steps. "mailto:", "file:" and "javascript:" parse but are
    // not web schemes, and the upper-case forms fail the exact comparison. The space, the missing
    // host and the missing colon already fail in urlScheme. A number or an absent "url" is read as
    // an empty string.
    const Case cases[] = {
        {{{"url", "https://example.com/a?b=1"}}, true},
        {{{"url", "http://127.0.0.1:9876/"}}, true},
        {{{"url", "HTTPS://example.com"}}, false},
        {{{"url", "Http://example.com"}}, false},
        {{{"url", "mailto:someone@example.com"}}, false},
        {{{"url", "file:///etc/passwd"}}, false},
        {{{"url", "javascript:alert(1)"}}, false},
        {{{"url", "https://exa mple.com"}}, false},
        {{{"url", "https:"}}, false},
        {{{"url", "https:///path"}}, false},
        {{{"url", "example.com"}}, false},
        {{{"url", ""}}, false},
        {{{"url", 5}}, false},
        {Json::object(), false},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size below counts this call alone.
        opener_.opened.clear();
        // Whole objects are compared, so a refused address must answer without an "error" member;
        // that member is kept for an opener that tried and failed.
        EXPECT_EQ(call(Json{{"op", "openExternal"}, {"args", c.args}}).value,
                  (Json{{"ok", c.opened}}))
            << c.args;
        EXPECT_EQ(opener_.opened.size(), c.opened ? 1u : 0u) << c.args;
    }
}

// A web address on a desktop where no application handles it: not "opened", the desktop's reason
// in the reply as a failed `reveal` gives it, and one line in the panel's log.
TEST_F(Dispatch, OpenExternalAnswersTheDesktopsFailure) {
    const platform::testing::ScratchFolder empty;
    // With the data and config folders all pointing at an empty one, the desktop finds no
    // application registered for web addresses. This has to happen before the opener is first
    // used.
    for (const char* variable :
         {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        ::setenv(variable, empty.path().c_str(), 1);
    }
    platform::GioUrlOpener desktop;
    const auto why = desktop.open("https://example.com/");
    // An assertion rather than an expectation, because `why` is dereferenced below. Asking the
    // opener directly first gives the exact reason that the reply and the log line must repeat,
    // whatever its wording on this system.
    ASSERT_TRUE(why.has_value()) << "a handler opened the address";
    // Built anew because the fixture's table is bound to the recording opener, which would not
    // fail.
    const OperationTable table =
        commonOperations([this](const std::string& line) { log_.push_back(line); }, desktop);
    Answer answer;
    dispatch(Json{{"op", "openExternal"}, {"args", {{"url", "https://example.com/"}}}}, table,
             answer.reply());
    EXPECT_EQ(answer.value, (Json{{"ok", false}, {"error", *why}}));
    EXPECT_EQ(
        log_,
        (std::vector<std::string>{"[error] could not open https://example.com/ \u2014 " + *why}));
}

TEST_F(Dispatch, AHostsOwnOperationReplacesACommonOne) {
    OperationTable table = hostOperations(
        {{"log",
          [](const Json&, const Reply& reply) {
              replyValue(reply, {{"mine", true}});
          }}},
        [](const std::string&) {}, opener_);
    Answer answer;
    dispatch(Json{{"op", "log"}}, table, answer.reply());
    EXPECT_EQ(answer.value, (Json{{"mine", true}}));
    // Replacing "log" must leave the other common operations in the table.
    EXPECT_EQ(table.count("openExternal"), 1u);
}

// A host that keeps each body before answering it, so a test can check what arrived even when the
// answer function replies late or not at all. Without an answer function it replies {"ok":true} at
// once.
class Target final : public PanelMessageTarget {
  public:
    explicit Target(std::function<void(const Reply&)> answer = {}) : answer_(std::move(answer)) {}
    void handle(const Json& body, const Reply& reply) override {
        bodies.push_back(body);
        if (answer_) {
            answer_(reply);
        } else {
            replyValue(reply, {{"ok", true}});
        }
    }
    std::vector<Json> bodies;

  private:
    std::function<void(const Reply&)> answer_;
};

// What the platform was told to settle the page's promise with.
struct PlatformAnswer {
    int calls = 0;
    std::optional<std::string> text;
    std::optional<std::string> error;

    // As with Answer, the closure refers to this object, which must outlive the handler's last use
    // of the reply.
    platform::ScriptReply reply() {
        return [this](std::optional<std::string> t, std::optional<std::string> e) {
            ++calls;
            text = std::move(t);
            error = std::move(e);
        };
    }
};

// A call that carries the token the handlers below are built with, so it gets past the token check
// and the tests see what happens after it.
const Json kCall = {{"op", "x"}, {"frame", "t0k3n"}};

TEST(PanelReplyHandler, ServesOnlyTheMainDocumentsMessagesWithoutItsToken) {
    auto target = std::make_shared<Target>();
    PanelReplyHandler handler(target, "t0k3n");
    // A token that is missing, different or not a string, and a body that is the bare token
    // instead of an object holding it.
    const Json foreign[] = {
        Json{{"op", "log"}},
        Json{{"op", "log"}, {"frame", "other"}},
        Json{{"op", "log"}, {"frame", 1}},
        Json("t0k3n"),
    };
    for (const Json& body : foreign) {
        PlatformAnswer answer;
        handler.didReceive(body, answer.reply());
        EXPECT_EQ(answer.error, "bad_message") << body;
    }
    EXPECT_TRUE(target->bodies.empty());
    PlatformAnswer answer;
    handler.didReceive(Json{{"op", "log"}, {"args", Json::object()}, {"frame", "t0k3n"}},
                       answer.reply());
    EXPECT_EQ(answer.text, R"({"ok":true})");
    // The body reaches the target without its "frame" member: the token is for the handler's check
    // only and is not passed to the host.
    EXPECT_EQ(target->bodies, (std::vector<Json>{{{"op", "log"}, {"args", Json::object()}}}));
}

TEST(PanelReplyHandler, AnswersGoneWhenItsTargetNoLongerExists) {
    auto target = std::make_shared<Target>();
    PanelReplyHandler handler(target, "t0k3n");
    // This drops the only owning pointer. The handler's weak one does not keep the target alive,
    // so the call below finds it gone.
    target.reset();
    PlatformAnswer answer;
    handler.didReceive(kCall, answer.reply());
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.error, "gone");
    EXPECT_EQ(answer.text, std::nullopt);
}

TEST(PanelReplyHandler, RepliesOnceWithJsonTextAndGoneForADroppedReply) {
    struct Case {
        std::function<void(const Reply&)> answer;
        std::optional<std::string> text;
        std::optional<std::string> error;
    };
    // Null inside an object is fine, but an array is refused although it is valid JSON, since a
    // reply value must be an object, and NAN has no JSON form. Of two answers the first counts and
    // the second is ignored. The last case returns without answering or keeping the reply, which
    // the handler has to notice by itself.
    const Case cases[] = {
        {[](const Reply& r) {
             replyValue(r, {{"s", nullptr}});
         },
         R"({"s":null})", std::nullopt},
        {[](const Reply& r) { replyValue(r, Json::array({1})); }, std::nullopt, "bad_reply"},
        {[](const Reply& r) {
             replyValue(r, {{"s", NAN}});
         },
         std::nullopt, "bad_reply"},
        {[](const Reply& r) { replyError(r, "unknown_op"); }, std::nullopt, "unknown_op"},
        {[](const Reply& r) {
             replyValue(r, {{"first", true}});
             replyError(r, "second");
         },
         R"({"first":true})", std::nullopt},
        {[](const Reply&) {}, std::nullopt, "gone"},
    };
    for (const Case& c : cases) {
        auto target = std::make_shared<Target>(c.answer);
        PanelReplyHandler handler(target, "t0k3n");
        PlatformAnswer answer;
        handler.didReceive(kCall, answer.reply());
        // Holds for the double answer and for the dropped reply alike: the page's promise is
        // settled once, neither twice nor never.
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.error, c.error);
    }
}

TEST(PanelReplyHandler, AReplyKeptForLaterIsAnsweredWhenTheHostAnswers) {
    Reply later;
    // Storing a copy keeps the reply alive after handle returns, so the handler must not yet treat
    // it as dropped; hence the zero calls checked below.
    auto target = std::make_shared<Target>([&later](const Reply& r) { later = r; });
    PanelReplyHandler handler(target, "t0k3n");
    PlatformAnswer answer;
    handler.didReceive(kCall, answer.reply());
    EXPECT_EQ(answer.calls, 0);
    replyValue(later, {{"seconds", 1.5}});
    EXPECT_EQ(answer.text, R"({"seconds":1.5})");
    // Releases the last copy held here. As the reply was already used, letting go of it must not
    // add a "gone" answer.
    later = nullptr;
    EXPECT_EQ(answer.calls, 1);
}

TEST(NavigationPolicy, LoadsItsOwnFilesAndBlankPagesAndHandsWebLinksToTheBrowser) {
    using platform::NavigationPolicy;
    struct Case {
        std::optional<std::string> url;
        bool ownFile;
        NavigationPolicy policy;
        bool opened;
    };
    // The panel's own scheme is not enough: the same kind of address is allowed or cancelled by
    // `ownFile` alone. Web links are cancelled in the panel and handed to the opener instead.
    // Schemes are matched by case, so "HTTPS:" and "ABOUT:" are cancelled and open nothing, as is
    // an action without any address.
    const Case cases[] = {
        {"quillery-panel://panel/other.html", true, NavigationPolicy::allow, false},
        {"quillery-panel://panel/elsewhere.html", false, NavigationPolicy::cancel, false},
        {"file:///opt/quillery/panel/other.html", false, NavigationPolicy::cancel, false},
        {"about:blank", false, NavigationPolicy::allow, false},
        {"about:srcdoc", false, NavigationPolicy::allow, false},
        {"https://example.com/help", false, NavigationPolicy::cancel, true},
        {"http://example.com/", false, NavigationPolicy::cancel, true},
        {"HTTPS://example.com/", false, NavigationPolicy::cancel, false},
        {"mailto:someone@example.com", false, NavigationPolicy::cancel, false},
        {"data:text/html,<p>x</p>", false, NavigationPolicy::cancel, false},
        {"ABOUT:blank", false, NavigationPolicy::cancel, false},
        {std::nullopt, false, NavigationPolicy::cancel, false},
    };
    for (const Case& c : cases) {
        // Each case runs for the same window and for a new one, and the expected result does not
        // depend on which.
        for (bool newWindow : {false, true}) {
            RecordingOpener opener;
            platform::NavigationAction action{c.url, newWindow, c.ownFile};
            EXPECT_EQ(decideNavigation(action, opener), c.policy) << c.url.value_or("(none)");
            // The address is dereferenced only when an opening is expected, which keeps the case
            // without an address valid.
            EXPECT_EQ(opener.opened,
                      c.opened ? std::vector<std::string>{*c.url} : std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace quillery::panel
