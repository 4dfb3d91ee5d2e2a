#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/webview/gtk_drag_support.h"
#include "platform/webview/typed_drop_target.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;
typedef struct _GValue GValue;
typedef struct _GSignalInvocationHint GSignalInvocationHint;

namespace platform {

// Typed drops onto a GTK web view, beside the web view's own drag handling. The web view
// answers every drag signal itself and stops its emission, so this site hears the signals
// through emission hooks, which run before any handler, and fetches the bytes through a widget
// of its own so that the web view never sees answers it did not ask for. The bytes of every
// announced type the target wants are fetched when the drag enters; the drop reads them.
class GtkTypedDropSite final : public PasteboardReader {
  public:
    GtkTypedDropSite(GtkWidget* view, TypedDropTarget& target);
    ~GtkTypedDropSite() override;
    GtkTypedDropSite(const GtkTypedDropSite&) = delete;
    GtkTypedDropSite& operator=(const GtkTypedDropSite&) = delete;

    // The drag under the pointer, as the target reads it.
    std::vector<std::string> types() const override { return types_; }
    std::optional<std::string> string(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> data(const std::string& type) const override;

  private:
    static int onSignal(GSignalInvocationHint* hint, unsigned count, const GValue* values,
                        void* self);
    static void onDataReceived(GtkWidget*, GdkDragContext* context, int, int,
                               GtkSelectionData* data, unsigned, unsigned, void* self);

    void motion(GdkDragContext* context, int x, int y, unsigned time);
    void leave(GdkDragContext* context);
    void drop(GdkDragContext* context, int x, int y);
    void begin(GdkDragContext* context, unsigned time);
    void performDrop();
    void exited();
    void reset();
    DropPoint point(int x, int y) const;

    GtkWidget* view_;
    GtkWidget* fetcher_;
    TypedDropTarget& target_;
    unsigned hookSignals_[3] = {};
    unsigned long hooks_[3] = {};
    unsigned long receivedHandler_ = 0;

    GdkDragContext* context_ = nullptr;  // the drag under the pointer, referenced
    std::vector<std::string> types_;
    std::map<std::string, std::string> received_;
    size_t pending_ = 0;
    bool dropWaiting_ = false;
    DropPoint dropPoint_;
    DeferredDragExit exit_{[this] { exited(); }};
};

}  // namespace platform
