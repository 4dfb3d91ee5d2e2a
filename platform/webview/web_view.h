#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "foundation/json_limits.h"

// A browser engine's view that shows one local page: user scripts, a script message channel with
// replies, script evaluation, the navigation decision and drag and drop over the page.
namespace platform {

// Resolves the page's promise with the value of `jsonText` or rejects it with an error whose
// message is `error`. Exactly one of the two is given; only the first answer counts.
using ScriptReply =
    std::function<void(std::optional<std::string> jsonText, std::optional<std::string> error)>;

// The largest message a channel reads: its JSON text in bytes and its nesting depth.
struct ScriptMessageBounds {
    std::size_t maxBytes = std::size_t{1} << 20;
    std::size_t maxDepth = foundation::kMaxJsonDepth;
};

enum class ScriptMessageRefusal { tooLarge, tooDeep };

class ScriptMessageHandler {
  public:
    virtual ~ScriptMessageHandler() = default;
    // A value the page posted to the channel, converted to JSON (null when it has no JSON text).
    // Main thread.
    virtual void didReceive(const foundation::Json& body, ScriptReply reply) = 0;
    // What the handler reads; a message beyond it goes to didRefuse without being parsed.
    virtual ScriptMessageBounds bounds() const { return {}; }
    virtual void didRefuse(ScriptMessageRefusal why, ScriptReply reply) = 0;
};

struct NavigationAction {
    std::optional<std::string> url;  // the request's URL as the engine holds it, when it has one
    bool newWindow = false;          // target=_blank, window.open
    // The URL names a file under the read-access folder of the page loaded with loadFile.
    bool ownFile = false;
};

enum class NavigationPolicy { allow, cancel };

class NavigationDelegate {
  public:
    virtual ~NavigationDelegate() = default;
    // Every navigation action, including requests for a new window; nothing is allowed undecided.
    virtual NavigationPolicy decidePolicy(const NavigationAction& action) = 0;
    virtual void didFinishNavigation() {}
    virtual void webContentProcessDidTerminate() {}
};

// What a drag over the view carries, read afresh at every callback.
class DragInfo {
  public:
    virtual ~DragInfo() = default;
    // The pointer in the view's own coordinates and units.
    virtual double x() const = 0;
    virtual double y() const = 0;
    // Whether the view's y axis grows downwards from its top edge.
    virtual bool flipped() const = 0;
    virtual double boundsHeight() const = 0;
    // The absolute paths of the file URLs on the drag's pasteboard, in order (other URLs are
    // left out); empty when it has none or cannot be read.
    virtual std::vector<std::string> filePaths() const = 0;
    // Whether the Alt (Option) modifier is held now.
    virtual bool altKey() const = 0;
};

enum class DragOperation { none, copy, other };

// Extends the web view's own drag handling: the view runs its own first, then asks this.
class DragDestination {
  public:
    virtual ~DragDestination() = default;
    // Entering and moving: `own` is the web view's answer; returns the answer to give.
    virtual DragOperation draggingUpdated(const DragInfo& info, DragOperation own) = 0;
    virtual void draggingExited() = 0;
    // Dropping: `own` is whether the web view took the drop; returns whether the drop is taken.
    virtual bool performDragOperation(const DragInfo& info, bool own) = 0;
};

class WebView {
  public:
    virtual ~WebView() = default;
    // Runs `source` at the start of every main-frame document (not in frames inside the page).
    virtual void addUserScript(const std::string& source) = 0;
    // Exposes window.webkit.messageHandlers.<name> to the page, whose postMessage returns a
    // promise settled by the handler's reply. The handler lives as long as the view.
    virtual void addScriptMessageHandler(const std::string& name,
                                         std::shared_ptr<ScriptMessageHandler> handler) = 0;
    // Runs `script` in the page's main frame; its result and failures are ignored.
    virtual void evaluateJavaScript(const std::string& script) = 0;
    // Loads a local file. The page and its frames may read the files under `readAccess` (no
    // path, link or escape leads out of it) and no other local file; requests to the network,
    // such as a local server on the loopback interface, are theirs to make. Frames inside the
    // page share nothing with it: they cannot reach its script objects.
    virtual void loadFile(const std::filesystem::path& file,
                          const std::filesystem::path& readAccess) = 0;
    // Loads HTML text with no base URL.
    virtual void loadHTMLString(const std::string& html) = 0;
    virtual void reload() = 0;
    // The platform's web inspector for this view.
    virtual void setInspectable(bool inspectable) = 0;
    // Off: the page shows through to the window wherever it paints nothing.
    virtual void setDrawsBackground(bool draws) = 0;
    // Neither is owned; each must outlive the view or be cleared first. Without a navigation
    // delegate every navigation is cancelled.
    virtual void setNavigationDelegate(NavigationDelegate* delegate) = 0;
    virtual void setDragDestination(DragDestination* destination) = 0;
};

}  // namespace platform
