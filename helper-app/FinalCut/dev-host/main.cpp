// quillery-fcp-host: plays Final Cut Pro's part for the Quillery extension on Linux. It loads
// the extension bundle the way the editor does and shows its panel beside a simulated timeline.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "helper-app/FinalCut/dev-host/extension_loader.h"
#include "helper-app/FinalCut/dev-host/host_window.h"
#include "helper-app/FinalCut/dev-host/simulated_timeline.h"

namespace {

using namespace quillery::fcp;

constexpr const char* kUsage =
    "usage: quillery-fcp-host [--extension PATH/QuilleryFCP.appex] [--no-host]\n"
    "  --extension  the extension bundle to load (default: the build's Final Cut helper bundle)\n"
    "  --no-host    offer no host object, as when the editor's connection is missing\n";

}  // namespace

// Exit status 2 means a bad command line and 1 a failure that was thrown while loading or showing
// the extension.
int main(int argc, char** argv) {
    // GTK takes the options it knows out of argv here, so the loop below sees just what is left.
    gtk_init(&argc, &argv);
    std::string bundle = QUILLERY_FCP_APPEX;
    bool offerHost = true;
    for (int i = 1; i < argc; ++i) {
        // When --extension is the last argument it has no path after it, so the test fails and the
        // run ends with the usage text.
        if (std::strcmp(argv[i], "--extension") == 0 && i + 1 < argc) {
            bundle = argv[++i];
        } else if (std::strcmp(argv[i], "--no-host") == 0) {
            offerHost = false;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    auto timeline = devhost::SimulatedTimeline::forDevelopment();
    // Stays null under --no-host, and the loader is given that null.
    std::shared_ptr<ProExtensionHost> host;
    if (offerHost) {
        host = std::make_shared<devhost::SimulatedHost>(timeline);
    }
    try {
        devhost::LoadedExtension extension(bundle, host);
        // The window keeps a reference to the controller, so it is declared after the extension
        // and destroyed before it.
        devhost::HostWindow window(timeline, extension.controller());
        gtk_widget_show_all(window.window());
        std::printf("quillery-fcp-host: showing %s from %s\n", extension.principalClass().c_str(),
                    bundle.c_str());
        // gtk_main blocks, and a piped stdout is buffered, so without the flush a reader would
        // wait for this line.
        std::fflush(stdout);
        gtk_main();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillery-fcp-host: %s\n", error.what());
        return 1;
    }
    return 0;
}
