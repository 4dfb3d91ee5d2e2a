#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "platform/testing/recording_opener.h"
#include "platform/webview/webkit_web_view.h"

namespace quillery::panel::testing {

using foundation::Json;
using platform::testing::RecordingOpener;

// Runs the GTK main loop until `done` or `seconds` pass; returns `done()`.
inline bool runUntil(const std::function<bool()>& done, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) {
            g_usleep(1000);
        }
    }
    return done();
}

// Lets the loop run for `seconds` (to see that something does not happen).
inline void runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

// Records what a test page posts to window.webkit.messageHandlers.probe.
class Probe final : public platform::ScriptMessageHandler {
  public:
    void didReceive(const Json& body, platform::ScriptReply reply) override {
        posts.push_back(body);
        reply("{}", std::nullopt);
    }
    void didRefuse(platform::ScriptMessageRefusal, platform::ScriptReply reply) override {
        posts.emplace_back("refused");
        reply(std::nullopt, "refused");
    }
    bool has(const std::string& key) const {
        for (const Json& post : posts) {
            if (post.is_object() && post.contains(key)) {
                return true;
            }
        }
        return false;
    }
    Json get(const std::string& key) const {
        for (const Json& post : posts) {
            if (post.is_object() && post.contains(key)) {
                return post[key];
            }
        }
        return nullptr;
    }
    std::vector<Json> posts;
};

// A toplevel window on the test's X display holding one web view.
class TestWindow {
  public:
    TestWindow() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 460, 600);
    }
    ~TestWindow() { gtk_widget_destroy(window_); }
    void show(platform::WebKitWebViewWidget& view) {
        gtk_container_add(GTK_CONTAINER(window_), view.widget());
        gtk_widget_show_all(window_);
    }

  private:
    GtkWidget* window_;
};

}  // namespace quillery::panel::testing
