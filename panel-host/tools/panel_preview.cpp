// Shows a panel page (by default the host's product page as built) in a window with the panel
// bridge, for a person to try a panel without its editor:
//   panel-preview [--host resolve|fcp] [--quit-after SECONDS] [page]
// Page log lines go to standard error; every operation of the chosen host answers, exports are
// saved through the toolkit's folder chooser, and the page reaches the running local server with
// its token. Media files dropped on the window reach the page as the Resolve panel's drops.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "panel-host/bridge/file_operations.h"
#include "panel-host/bridge/server_access.h"
#include "panel-host/webview/media_drop.h"
#include "panel-host/webview/panel_page.h"
#include "platform/desktop/desktop.h"
#include "platform/webview/webkit_web_view.h"
#include "platform/window/folder_chooser.h"

namespace {

using namespace quillery::panel;

// The defaults mean the Resolve panel, no time limit, and a page to be chosen from the host once
// all arguments are read.
struct Options {
    std::string host = "resolve";
    double quitAfter = 0;
    std::filesystem::path page;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--host" && i + 1 < argc) {
            options.host = argv[++i];
        } else if (argument == "--quit-after" && i + 1 < argc) {
            // atof gives 0 for text that is not a number, which means the same as leaving the
            // option out.
            options.quitAfter = std::atof(argv[++i]);
        } else {
            options.page = std::filesystem::absolute(argument);
        }
    }
    // Decided after the loop, so --host has its effect wherever it stands: "fcp" leads to
    // panel/index.html, otherwise panel-resolve/index.html is shown. A page given by name wins
    // over both.
    if (options.page.empty()) {
        options.page = std::filesystem::path(QUILLERY_PANEL_PAGES) /
                       (options.host == "fcp" ? "panel" : "panel-resolve") / "index.html";
    }
    return options;
}

// Every operation of the host, answered the way a host without an editor would.
OperationTable standInOperations(const std::string& host, const PanelLogSink& log) {
    // Makes an operation that logs its arguments and then gives a fixed answer. The log is copied
    // into it, but op is kept as a bare pointer, so it has to be a string literal or something
    // else that lives as long as the table.
    auto answer = [log](const char* op, const Json& value) {
        return [log, op, value](const Json& args, const Reply& reply) {
            log(panelLogLine("info", std::string("[PREVIEW] ") + op + " " + args.dump()));
            replyValue(reply, value);
        };
    };
    if (host == "fcp") {
        // Null times say that no playhead or range is known, and the false flags that nothing was
        // dragged or revealed, so the page can be seen coping with a host that has no project
        // open.
        return {{"playhead", answer("playhead", {{"seconds", nullptr},
                                                 {"rangeStart", nullptr},
                                                 {"rangeDuration", nullptr}})},
                {"movePlayhead", answer("movePlayhead", {{"seconds", nullptr}})},
                {"dragStart", answer("dragStart", {{"started", false}})},
                {"reveal", answer("reveal", {{"ok", false}})}};
    }
    return {{"window", answer("window", {{"ok", true}})},
            {"reveal", answer("reveal", {{"ok", false}})}};
}

}  // namespace

int main(int argc, char** argv) {
    // GTK takes its own options out of argv here, so parse() does not mistake them for a page.
    gtk_init(&argc, &argv);
    Options options = parse(argc, argv);
    PanelLogSink log = [](const std::string& line) { std::cerr << line << std::endl; };
    platform::GioUrlOpener opener;

    // Used twice: its "bridge" part goes into the environment of the Resolve page, and the whole
    // object is sent as an event after each load.
    const Json registry = {{"bridge", {{"port", 9876}, {"project", "Stand-in project"}}},
                           {"connected", true}};
    PanelProgram program{Json{{"CFBundleShortVersionString", "0.0-dev"}}, true};
    PanelHostIdentity finalCut{"Final Cut Pro", "11.1", "com.apple.FinalCut"};
    Json env = options.host == "fcp" ? PanelBridge::envForHost(&finalCut, program)
                                     : PanelBridge::envForBridge(registry["bridge"], program);
    // Has to be done before the page is built, because the environment is handed over at that
    // point.
    addServerAccess(env, serverToken());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.host == "fcp" ? "Quillery — Final Cut Pro"
                                                                   : "Quillery — DaVinci Resolve");
    gtk_window_set_default_size(GTK_WINDOW(window), 460, 900);
    GtkCssProvider* css = gtk_css_provider_new();
    // The web view is told not to draw a background, so this dark colour shows through until the
    // page paints its own.
    gtk_css_provider_load_from_data(css, "window { background-color: rgb(28, 28, 31); }", -1,
                                    nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    auto view = platform::makeWebKitWebView();
    view->setDrawsBackground(false);
    gtk_container_add(GTK_CONTAINER(window), view->widget());

    // The load callback belongs to the host description, which is needed to build the page, so it
    // cannot refer to the page yet. It captures this variable by reference and reads it only when
    // a load has finished, long after it was set.
    PanelPage* pagePointer = nullptr;
    PanelPageHost host;
    host.operations = standInOperations(options.host, log);
    // The save operation is given a reference to the chooser, which is therefore declared before
    // the page and outlives it.
    const auto folderChooser = platform::makeGtkFolderChooser();
    host.operations.emplace("saveToFolder", saveToFolderOperation(*folderChooser, log));
    host.log = log;
    host.opener = &opener;
    host.pageLoaded = [&] {
        log(panelLogLine("info", "[PREVIEW] panel page loaded"));
        if (options.host == "resolve") {
            pagePointer->emit("bridge", registry);
        }
    };
    MediaDropTarget drop(log);
    // Taken before the view is moved into the page: the move passes on ownership, but the object
    // stays where it is, so the reference remains good while the page lives.
    platform::WebView& webView = *view;
    PanelPage page(std::move(view), env, std::move(host));
    pagePointer = &page;
    drop.onDrag = [&page](const std::string& event, const Json& payload) {
        page.emit(event, payload);
    };
    webView.setDragDestination(&drop);

    gtk_widget_show_all(window);
    page.loadPage(options.page);
    if (options.quitAfter > 0) {
        // The time is turned into whole milliseconds, so 2.5 becomes 2500. The source removes
        // itself after its first run.
        g_timeout_add(
            static_cast<guint>(options.quitAfter * 1000),
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
    gtk_main();
    // The view lets go of the drop target while the target and the page its callback refers to
    // both still exist; they are destroyed when main returns.
    webView.setDragDestination(nullptr);
    return 0;
}
