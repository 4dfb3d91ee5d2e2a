/*
 * Puts the main-thread queue on GLib's default main context. Posted work and timers become GLib
 * sources, each owning its data through a destroy callback, so the data is freed whether the
 * source ran or was removed. Termination signals cross from the signal handler to the loop through
 * a pipe, and the handler given by the caller runs as ordinary main-loop code. Nothing is
 * delivered until run() is turning the loop.
 */
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/mainqueue/main_queue.h"

namespace platform {
namespace {

struct Posted {
    MainQueue::Work work;
};

gboolean runPosted(gpointer data) {
    static_cast<Posted*>(data)->work();
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) {
    delete static_cast<Posted*>(data);
}

// Shared between the caller and the GLib source. Dropping the returned handle therefore does not
// stop the timer; only cancel() or the end of a one-shot does.
class GLibTimer final : public ScheduledWork, public std::enable_shared_from_this<GLibTimer> {
  public:
    GLibTimer(MainQueue::Work work, bool repeating)
        : work_(std::move(work)), repeating_(repeating) {}
    ~GLibTimer() override { cancel(); }

    void start(double seconds) {
        // 0.25 seconds becomes 250 ms; zero and negative delays become 0, due at the loop's next
        // turn.
        const auto ms = static_cast<guint>(seconds > 0 ? seconds * 1000 : 0);
        // The source holds a reference to the timer until it is destroyed.
        auto* self = new std::shared_ptr<GLibTimer>(shared_from_this());
        id_ = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, fire, self, release);
    }
    void cancel() override {
        if (id_ != 0) {
            // The id is cleared first because removing the source releases its reference, which
            // may be the last; no member is touched after that.
            const guint id = id_;
            id_ = 0;
            g_source_remove(id);
        }
    }

  private:
    static gboolean fire(gpointer data) {
        // A copy, not a reference: work that cancels its own timer releases the source's share,
        // and this one keeps the object alive until the call returns.
        auto timer = *static_cast<std::shared_ptr<GLibTimer>*>(data);
        if (!timer->repeating_) {
            // Cleared before the work runs, so a cancel() from inside it, or later, does not
            // remove a source that is already ending.
            timer->id_ = 0;
        }
        timer->work_();
        // A repeating timer cancelled by its own work has id 0 here and must not continue.
        return timer->repeating_ && timer->id_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    static void release(gpointer data) { delete static_cast<std::shared_ptr<GLibTimer>*>(data); }

    MainQueue::Work work_;
    bool repeating_;
    guint id_ = 0;
};

// The signals that ask the helper to end. GLib's own signal sources know no SIGQUIT, so all four
// go through one pipe: the handler only writes the signal's number, the main loop does the rest.
struct TerminationSignal {
    int number;
    const char* name;
};
constexpr TerminationSignal kTerminationSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

// Global because a signal handler gets no user data; index 0 is the read end, 1 the write end.
int signalPipe[2] = {-1, -1};

void writeSignalNumber(int signal) {
    // The handler can interrupt code that is about to look at errno, so write's effect on it is
    // undone.
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    (void)!::write(signalPipe[1], &number, 1);
    errno = saved;
}

gboolean deliverSignals(gint fd, GIOCondition, gpointer data) {
    const auto& handler = *static_cast<MainQueue::SignalHandler*>(data);
    unsigned char numbers[16];
    // Takes up to 16 waiting signals at once; more leave the pipe readable and bring another call.
    // A failed read gives -1 and the loop is skipped.
    const ssize_t n = ::read(fd, numbers, sizeof numbers);
    for (ssize_t i = 0; i < n; ++i) {
        for (const auto& signal : kTerminationSignals) {
            if (signal.number == numbers[i]) {
                handler(signal.name);
            }
        }
    }
    return G_SOURCE_CONTINUE;
}

void deleteSignalHandler(gpointer data) {
    delete static_cast<MainQueue::SignalHandler*>(data);
}

}  // namespace

struct GLibMainQueue::Loop {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    ~Loop() { g_main_loop_unref(loop); }
};

GLibMainQueue::GLibMainQueue() : loop_(std::make_unique<Loop>()) {}
GLibMainQueue::~GLibMainQueue() = default;

void GLibMainQueue::post(Work work) {
    // Default priority instead of idle priority, so posted work is not held back behind timers and
    // other ordinary sources.
    g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new Posted{std::move(work)}, deletePosted);
}

std::shared_ptr<ScheduledWork> GLibMainQueue::postAfter(double seconds, Work work) {
    auto timer = std::make_shared<GLibTimer>(std::move(work), false);
    timer->start(seconds);
    return timer;
}

std::shared_ptr<ScheduledWork> GLibMainQueue::repeatEvery(double seconds, Work work) {
    auto timer = std::make_shared<GLibTimer>(std::move(work), true);
    timer->start(seconds);
    return timer;
}

double GLibMainQueue::now() const {
    // GLib counts in microseconds: 2500000 becomes 2.5.
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

void GLibMainQueue::onTerminationSignal(SignalHandler handler) {
    // Without a pipe no handler is installed, and the signals keep their earlier effect.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    // The pipe and its watcher exist before the first sigaction, so a signal arriving at once
    // already has somewhere to go.
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, signalPipe[0], G_IO_IN, deliverSignals,
                       new SignalHandler(std::move(handler)), deleteSignalHandler);
    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    // Lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const auto& signal : kTerminationSignals) {
        // A signal the helper was started with ignored (as under nohup) stays ignored.
        struct sigaction inherited {};
        ::sigaction(signal.number, nullptr, &inherited);
        // SIGTERM is taken over even when it was inherited as ignored.
        if (signal.number == SIGTERM || inherited.sa_handler != SIG_IGN) {
            ::sigaction(signal.number, &action, nullptr);
        }
    }
}

void GLibMainQueue::run() {
    // Blocks until quit(); a quit() made before this call has no effect.
    g_main_loop_run(loop_->loop);
}
void GLibMainQueue::quit() {
    g_main_loop_quit(loop_->loop);
}

}  // namespace platform
