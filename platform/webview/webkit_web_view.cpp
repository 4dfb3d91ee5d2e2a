/*
 * Puts a WebKitGTK view behind the WebView interface and turns its signals into calls on C++
 * objects. Script messages go from the content manager through size and depth checks to the
 * handler registered under that name, whose answer travels back through a reply function that may
 * be called later. Navigations are put to the delegate. Panel files are addressed through the
 * panel scheme, which reads the folder and expected main document that this adapter keeps in its
 * site record. That record and the handlers are handed out as raw pointers, so the destructor
 * detaches them before the members go.
 */
#include "platform/webview/webkit_web_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json_limits.h"
#include "platform/webview/webkit_drag_view.h"
#include "platform/webview/webkit_panel_scheme.h"

namespace platform {
namespace {

using foundation::Json;

// Hands a posted value to its handler as JSON, or refuses it unread when its text is beyond the
// handler's bounds. (A value nested deeper than the engine copies never arrives at all.)
void deliver(ScriptMessageHandler& handler, JSCValue* value, ScriptReply reply) {
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_json(value, 0), g_free);
    // A value that has no JSON text is delivered as null, not refused.
    if (text == nullptr) {
        return handler.didReceive(nullptr, std::move(reply));
    }
    const ScriptMessageBounds bounds = handler.bounds();
    const std::string_view json(text.get());
    // The size is in bytes of text, not characters, and is tested before any parsing; a text of
    // exactly maxBytes passes.
    if (json.size() > bounds.maxBytes) {
        return handler.didRefuse(ScriptMessageRefusal::tooLarge, std::move(reply));
    }
    if (foundation::jsonNestingDepth(json, bounds.maxDepth) > bounds.maxDepth) {
        return handler.didRefuse(ScriptMessageRefusal::tooDeep, std::move(reply));
    }
    // Text that fails to parse also becomes null, so the handler cannot tell it from a posted
    // null.
    handler.didReceive(foundation::parseJsonWithin(json, bounds.maxDepth).value_or(nullptr),
                       std::move(reply));
}

// The reply object of one call, answered once and released with the last copy of the function.
ScriptReply makeReply(WebKitScriptMessageReply* reply, JSCContext* context) {
    // Holding references to the reply and its context lets a handler keep the function and answer
    // after the signal callback has returned.
    auto shared = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                            webkit_script_message_reply_unref);
    auto sharedContext = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(context)),
                                                     [](JSCContext* c) { g_object_unref(c); });
    // The flag is shared because a std::function can be copied: with a flag per copy, two copies
    // could each answer the same call.
    auto answered = std::make_shared<bool>(false);
    return [shared, sharedContext, answered](std::optional<std::string> jsonText,
                                             std::optional<std::string> error) {
        if (*answered) {
            return;
        }
        *answered = true;
        // An error wins when both arguments are given, and when neither is, the call fails with an
        // empty message, so the page still gets an answer.
        if (error || !jsonText) {
            webkit_script_message_reply_return_error_message(shared.get(),
                                                             error ? error->c_str() : "");
            return;
        }
        JSCValue* result = jsc_value_new_from_json(sharedContext.get(), jsonText->c_str());
        webkit_script_message_reply_return_value(shared.get(), result);
        g_object_unref(result);
    };
}

class WebKitAdapter final : public WebKitWebViewWidget {
  public:
    WebKitAdapter() {
        // A new widget's reference is floating; sinking it makes the adapter an owner, so the
        // pointer stays valid even after a container destroys the widget.
        view_ = GTK_WIDGET(g_object_ref_sink(quillery_drag_view_new()));
        webView_ = WEBKIT_WEB_VIEW(view_);
        // Borrowed from the view, so it is used only while view_ is held.
        content_ = webkit_web_view_get_user_content_manager(webView_);
        // A page reads local files only through the panel scheme, which serves its own folder.
        WebKitSettings* settings = webkit_web_view_get_settings(webView_);
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
        // The view keeps this address, not a copy: later changes to site_ take effect at once, and
        // the adapter must stay where it was built.
        attachPanelSite(webView_, &site_);
        connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy));
        connect(view_, "load-changed", G_CALLBACK(onLoadChanged));
        connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated));
    }

    ~WebKitAdapter() override {
        // The raw pointers are withdrawn first and the signals cut next, so that destroying the
        // widget cannot call back into a half-destroyed adapter. The handlers_ member is released
        // only after this body ends.
        quillery_drag_view_set_destination(view_, nullptr);
        attachPanelSite(webView_, nullptr);
        for (auto& [object, id] : signals_) {
            // A window that held the view may have destroyed it, and its handlers, already.
            if (g_signal_handler_is_connected(object, id)) {
                g_signal_handler_disconnect(object, id);
            }
        }
        // Destroying takes the widget out of its container; the unref then gives back the
        // constructor's reference.
        gtk_widget_destroy(view_);
        g_object_unref(view_);
    }

    GtkWidget* widget() override { return view_; }

    void addUserScript(const std::string& source) override {
        // The script runs in the top frame only, before the page's own scripts; frames inside the
        // page do not get it.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    }

    void addScriptMessageHandler(const std::string& name,
                                 std::shared_ptr<ScriptMessageHandler> handler) override {
        // The signal below carries a raw handler pointer, which this entry keeps alive. Growth of
        // the vector moves the shared pointers, not the handlers.
        handlers_.push_back(std::move(handler));
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content_, name.c_str(), nullptr);
        // The signal detail limits the callback to one name: "bridge" gives
        // "script-message-with-reply-received::bridge".
        std::string signal = "script-message-with-reply-received::" + name;
        signals_.emplace_back(G_OBJECT(content_), g_signal_connect(content_, signal.c_str(),
                                                                   G_CALLBACK(onScriptMessage),
                                                                   handlers_.back().get()));
    }

    void evaluateJavaScript(const std::string& script) override {
        // No completion callback is passed, so the script's result and any error it throws are
        // dropped.
        webkit_web_view_evaluate_javascript(webView_, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void loadFile(const std::filesystem::path& file,
                  const std::filesystem::path& readAccess) override {
        site_.folder = readAccess;
        // A file outside its folder loads as nothing: the scheme would not serve it.
        auto uri = panelUri(file, readAccess);
        webkit_web_view_load_uri(webView_, uri ? uri->c_str() : "about:blank");
    }

    void loadHTMLString(const std::string& html) override {
        webkit_web_view_load_html(webView_, html.c_str(), nullptr);
    }

    void reload() override { webkit_web_view_reload(webView_); }

    void setInspectable(bool inspectable) override {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webView_),
                                                    inspectable);
    }

    void setDrawsBackground(bool draws) override {
        // White when drawn; an alpha of 0 lets whatever lies behind the widget show through.
        GdkRGBA colour = {1, 1, 1, draws ? 1.0 : 0.0};
        webkit_web_view_set_background_color(webView_, &colour);
    }

    // Not owned. While it is null every navigation is refused, including those from loadFile, so
    // it has to be set before the first load.
    void setNavigationDelegate(NavigationDelegate* delegate) override { delegate_ = delegate; }

    void setDragDestination(DragDestination* destination) override {
        quillery_drag_view_set_destination(view_, destination);
    }

  private:
    void connect(GtkWidget* widget, const char* signal, GCallback callback) {
        signals_.emplace_back(G_OBJECT(widget), g_signal_connect(widget, signal, callback, this));
    }

    static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
        // The user data here is the handler itself, not the adapter as in the other callbacks.
        deliver(*static_cast<ScriptMessageHandler*>(data), value,
                makeReply(reply, jsc_value_get_context(value)));
        // TRUE tells WebKit the message is taken, so it waits for the reply even if that comes
        // later.
        return TRUE;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<WebKitAdapter*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Responses are not navigations: show what the engine can show, download nothing.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        // Only navigation and new-window decisions get here, and both are of this type.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        NavigationAction asked;
        const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri != nullptr && *uri != '\0') {
            asked.url = uri;
            // A file counts as the page's own only if it exists under the folder once links are
            // followed; a query or fragment is ignored. Before the first loadFile the folder is
            // empty and nothing counts.
            asked.ownFile = !self->site_.folder.empty() && panelFile(uri, self->site_.folder);
        }
        asked.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        bool allow = self->delegate_ != nullptr &&
                     self->delegate_->decidePolicy(asked) == NavigationPolicy::allow;
        if (allow) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitAdapter*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            // The main frame's document is requested next; every other document is a frame's.
            const char* uri = webkit_web_view_get_uri(self->webView_);
            // Renewed at each main load, reloads included. The scheme clears it on the first
            // matching request, so a frame that later asks for the same address is served
            // sandboxed.
            self->site_.expectedMainDocument =
                uri != nullptr ? std::optional<std::string>(uri) : std::nullopt;
        }
        // WebKit also reports a finish after a failed load, so this does not mean the page was
        // shown.
        if (event == WEBKIT_LOAD_FINISHED && self->delegate_ != nullptr) {
            self->delegate_->didFinishNavigation();
        }
    }

    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer data) {
        auto* self = static_cast<WebKitAdapter*>(data);
        if (self->delegate_ != nullptr) {
            self->delegate_->webContentProcessDidTerminate();
        }
    }

    GtkWidget* view_ = nullptr;
    WebKitWebView* webView_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    NavigationDelegate* delegate_ = nullptr;
    PanelSite site_;
    std::vector<std::shared_ptr<ScriptMessageHandler>> handlers_;
    // Each object is stored with its handler id, as the ids belong to two objects: the view and
    // its content manager.
    std::vector<std::pair<GObject*, gulong>> signals_;
};

}  // namespace

std::unique_ptr<WebKitWebViewWidget> makeWebKitWebView() {
    return std::make_unique<WebKitAdapter>();
}

}  // namespace platform
