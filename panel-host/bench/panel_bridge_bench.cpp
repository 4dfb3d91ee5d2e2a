// How fast the panel bridge is in a real web view (run under xvfb-run):
//  - from creating a web view to the page's first call answered, for a first and a second view;
//  - 10,000 `log` calls through the bridge (page to log sink and back), all in flight at once,
//    and 1,000 one after the other;
//  - the native side alone: 10,000 `log` messages through the reply adapter and the dispatch.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "panel-host/bridge/reply_handler.h"
#include "panel-host/webview/panel_page.h"
#include "platform/testing/recording_opener.h"
#include "platform/webview/webkit_web_view.h"

namespace {

using namespace quillery::panel;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the default main context on this thread, which is what lets web view callbacks arrive
// during the wait. The deadline is looked at between iterations, and done() is asked once more at
// the end, so a condition met by the last iteration still counts.
bool runUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return done();
}

// A time of -1 means the page never made that call. `done` stays null until the page sends its
// figures, and that change from null is what ends the wait.
struct Run {
    double firstHandledMs = -1;
    double firstAnsweredMs = -1;
    Json done;
    size_t logBytes = 0;
};

// The opener, the log text and `run` are declared ahead of the panel because the operations and
// the sink hold references to them.
Run measureOnePage(const std::filesystem::path& page) {
    Run run;
    platform::testing::RecordingOpener opener;
    std::string logText;
    // Started before the view exists, so both first-call times include creating the view and
    // loading the page.
    Clock::time_point start = Clock::now();
    auto view = platform::makeWebKitWebView();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), view->widget());
    PanelPageHost host;
    host.opener = &opener;
    host.log = [&logText](const std::string& line) { logText += line + "\n"; };
    host.operations = {
        {"first",
         [&](const Json&, const Reply& reply) {
             // The reply goes out before the clock is read, so this time covers handing the answer
             // over but not its arrival in the page.
             replyValue(reply, {{"ok", true}});
             run.firstHandledMs = millisecondsSince(start);
         }},
        {"answered",
         [&](const Json&, const Reply& reply) {
             // Here the clock is read first: the arrival of this call is the event being timed,
             // and its own reply must not add to it.
             run.firstAnsweredMs = millisecondsSince(start);
             replyValue(reply, {{"ok", true}});
         }},
        {"done",
         [&](const Json& args, const Reply& reply) {
             // Arguments reach an operation as an object, so even an empty one is non-null and
             // stops the wait.
             run.done = args;
             replyValue(reply, {{"ok", true}});
         }},
    };
    {
        // The panel takes over the view. Its block ends before the window is destroyed and before
        // the log size is read, while everything the callbacks refer to is still alive.
        PanelPage panel(std::move(view), PanelBridge::envForBridge(nullptr, {}), std::move(host));
        gtk_widget_show_all(window);
        panel.loadPage(page);
        if (!runUntil([&] { return !run.done.is_null(); }, 120)) {
            std::fprintf(stderr, "the bench page did not finish\n");
        }
    }
    gtk_widget_destroy(window);
    run.logBytes = logText.size();
    return run;
}

// Gives the elapsed milliseconds, or -1 unless every message was answered with a value and the
// sink received some text. The count is read straight after the loop with no main loop turn, so it
// relies on `log` replying within the call.
double nativeDispatchMs(int count) {
    platform::testing::RecordingOpener opener;
    size_t bytes = 0;
    OperationTable table = hostOperations(
        {}, [&bytes](const std::string& line) { bytes += line.size(); }, opener);
    class Target final : public PanelMessageTarget {
      public:
        explicit Target(const OperationTable& t) : table(t) {}
        void handle(const Json& body, const Reply& reply) override { dispatch(body, table, reply); }
        const OperationTable& table;
    };
    auto target = std::make_shared<Target>(table);
    // The handler keeps only a weak pointer, so `target` has to stay in scope for the loop;
    // otherwise each message would be answered "gone" and the result would be -1.
    PanelReplyHandler handler(target, "token");
    Clock::time_point start = Clock::now();
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        // Building the message is part of the measured time. Its "frame" must equal the token
        // given to the handler, or the message is refused before it reaches the dispatch.
        Json body = {{"op", "log"},
                     {"args", {{"level", "info"}, {"text", "line " + std::to_string(i)}}},
                     {"frame", "token"}};
        handler.didReceive(
            body, [&answered](const std::optional<std::string>& value,
                              const std::optional<std::string>&) { answered += value ? 1 : 0; });
    }
    double ms = millisecondsSince(start);
    return answered == count && bytes > 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const std::filesystem::path page = QUILLERY_BENCH_PAGE;
    // Both views live in one process, so the second run shows the cost once process-wide setup has
    // already happened.
    for (const char* which : {"first web view", "second web view"}) {
        Run run = measureOnePage(page);
        std::printf("%s: first call handled %.1f ms, answered (page saw the reply) %.1f ms\n",
                    which, run.firstHandledMs, run.firstAnsweredMs);
        // Microseconds per call come from the totals: 250 ms for 10000 calls is 250 / 10 = 25 us
        // each. For 1000 calls the total in ms equals the us per call, so the same figure is
        // printed twice.
        std::printf(
            "  10000 log calls in flight: %.1f ms (%.1f us/call); 1000 one by one: %.1f ms "
            "(%.1f us/call); %zu log bytes\n",
            run.done.value("parallelMs", -1.0), run.done.value("parallelMs", -1.0) / 10.0,
            run.done.value("sequentialMs", -1.0), run.done.value("sequentialMs", -1.0),
            run.logBytes);
    }
    double native = nativeDispatchMs(10000);
    std::printf("native side alone: 10000 log messages %.2f ms (%.2f us/message)\n", native,
                native / 10.0);
    return 0;
}
