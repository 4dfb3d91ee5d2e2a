/*
 * Checks both ways an alert can go. With a display, a GLib timeout runs pressOK inside the main
 * loop that show() blocks in, and the test then compares what pressOK noted in a Seen. Without
 * one, show() runs in a forked child that reports through its exit status, so changes to the
 * child's environment and its bus connection stay out of the test process. Bus programs write to
 * files in a temporary folder, which the test polls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/alerts/alerts.h"

extern char** environ;

namespace platform {
namespace {

// Filled while show() is still blocked, because the dialog is destroyed before show() returns and
// could not be asked afterwards.
struct Seen {
    std::string title, text, windowTitle;
    int buttons = 0;
    bool modal = false;
};

// Walks the widget tree. A button counts as 1 and is not searched further, so what it contains
// adds nothing.
int buttonsIn(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget)) {
        return 1;
    }
    int count = 0;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next) {
            count += buttonsIn(GTK_WIDGET(child->data));
        }
        // GTK hands over the list but not the widgets in it, so only the list itself is freed.
        g_list_free(children);
    }
    return count;
}

// Presses "OK" on the dialog that is up, noting what it shows.
gboolean pressOK(gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    for (GList* window = gtk_window_list_toplevels(); window != nullptr; window = window->next) {
        // Other toplevel windows, and a message dialog that is not showing, are passed over.
        if (!GTK_IS_MESSAGE_DIALOG(window->data) ||
            !gtk_widget_get_visible(GTK_WIDGET(window->data))) {
            continue;
        }
        GtkWidget* dialog = GTK_WIDGET(window->data);
        gchar *title = nullptr, *text = nullptr;
        // Reading string properties this way returns new copies, hence the g_free calls once they
        // are in `seen`. The window title read below belongs to the window and is not freed.
        g_object_get(dialog, "text", &title, "secondary-text", &text, nullptr);
        seen->title = title;
        seen->text = text;
        g_free(title);
        g_free(text);
        seen->windowTitle = gtk_window_get_title(GTK_WINDOW(dialog));
        seen->modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        seen->buttons = buttonsIn(dialog);
        // The click makes the dialog emit its OK response, which ends gtk_dialog_run and lets
        // show() carry on, so everything is noted before it.
        gtk_button_clicked(
            GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)));
        return G_SOURCE_REMOVE;
    }
    // No dialog is up yet, so GLib calls again after the next interval.
    return G_SOURCE_CONTINUE;
}

TEST(DesktopAlerts, WithADisplayShowsAModalDialogWithOneOKButton) {
    if (getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs a display (the test runs under xvfb-run)";
    }
    std::vector<std::string> lines;
    DesktopAlerts alerts([&](const std::string& line) { lines.push_back(line); });
    Seen seen;
    // Has to be queued before show(), which does not return until something presses the button.
    g_timeout_add(50, pressOK, &seen);
    alerts.show("Quit Premiere first", "Quit Premiere, then open Quillery Helper again.");
    EXPECT_EQ(seen.title, "Quit Premiere first");
    EXPECT_EQ(seen.text, "Quit Premiere, then open Quillery Helper again.");
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(lines.empty());
}

// A file that does not exist yet reads as an empty string, which lets eventuallyHolds poll for one
// still to be created.
std::string readAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts a program with its standard output going to `output`; the caller has to wait for the
// returned process. The first argument is used as the path as it stands, with no PATH search.
// `arguments` is taken by value because argv needs pointers to writable strings that live through
// the call.
pid_t spawn(std::vector<std::string> arguments, const std::string& output) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits (at most five seconds) until `file` holds `text`.
bool eventuallyHolds(const std::string& file, const std::string& text) {
    // The steady clock keeps the limit at five seconds even if the wall clock is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (readAll(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Without a display nobody could press "OK": one line for the log, and a notification on the
// session bus (a private bus here, watched by dbus-monitor).
TEST(DesktopAlerts, WithoutADisplayLogsAndSendsANotification) {
    char folder[] = "/tmp/alerts-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // The daemon prints its address on descriptor 1, which spawn sends to the file, so the address
    // turning up there shows that the bus has started.
    const pid_t bus = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1",
                             "--address=unix:path=" + dir + "/bus"},
                            dir + "/address");
    ASSERT_TRUE(eventuallyHolds(dir + "/address", "unix:"));
    // Set in the test process so that both dbus-monitor and the forked child inherit it.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/bus").c_str(), 1);
    const pid_t monitor =
        spawn({"/usr/bin/dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"},
              dir + "/monitor");
    // The monitor's own connection has to show up first, or the notification could be sent before
    // anything watches.
    ASSERT_TRUE(eventuallyHolds(dir + "/monitor", "NameAcquired"));

    const pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::string logged;
        DesktopAlerts alerts([&](const std::string& line) { logged += line; });
        alerts.show("Creative Cloud is starting", "Reopen Quillery Helper in about 20 seconds.");
        // _exit skips the exit handlers and the rest of the test run that the child inherited, so
        // only the parent reports results.
        _exit(logged ==
                      "Alert (no display): Creative Cloud is starting \u2014 Reopen Quillery "
                      "Helper in about 20 seconds."
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code means something only after a normal exit; a child killed by a signal fails the
    // first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the line for the log";
    EXPECT_TRUE(eventuallyHolds(dir + "/monitor", "Creative Cloud is starting"))
        << readAll(dir + "/monitor");
    // Both processes are ended and waited for before their folder is removed, so neither stays
    // behind as a zombie.
    kill(monitor, SIGTERM);
    kill(bus, SIGTERM);
    waitpid(monitor, nullptr, 0);
    waitpid(bus, nullptr, 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::filesystem::remove_all(dir);
}

TEST(DesktopAlerts, WithoutADisplayOrABusOnlyLogs) {
    const pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // An address nothing listens on makes the connection fail. Unsetting the variable would
        // not do, as GIO then looks for a session bus in other places.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        int lines = 0;
        DesktopAlerts alerts([&](const std::string&) { ++lines; });
        alerts.show("Installing Quillery", "Click Install.");
        // Exactly one line: the missing bus must not add a second.
        _exit(lines == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace platform
