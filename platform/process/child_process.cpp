#include "platform/process/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "foundation/mutex.h"
#include "platform/process/pipe.h"
#include "platform/process/spawn.h"

namespace platform {
namespace {

// After the child exits, how long its output may still take to arrive (a grandchild outside its
// group may keep the pipes open).
constexpr std::chrono::seconds kOutputGrace{2};

void readUntilEnd(int fd, const ChildProcess::OutputHandler& handler) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (handler) {
                handler(buffer, static_cast<size_t>(n));
            }
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
}

class PosixChildProcess final : public ChildProcess {
  public:
    PosixChildProcess(pid_t pid, MainQueue& mainQueue, ExitHandler onExit)
        : pid_(pid), mainQueue_(&mainQueue), onExit_(std::move(onExit)) {}
    pid_t pid() const override { return pid_; }
    bool isRunning() const override {
        foundation::MutexLock guard(state_);
        return running_;
    }
    void sendSignal(int signal) override {
        // Only while the child is not yet reaped: until then its process id, and with it the
        // group's, cannot belong to anyone else.
        foundation::MutexLock guard(state_);
        if (running_) {
            ::kill(-pid_, signal);
        }
    }
    void stopReporting() override {
        foundation::MutexLock guard(state_);
        mainQueue_ = nullptr;
    }

    // On the waiting thread: waits for the exit, ends what is left of the group while the
    // child's process id still holds it, and reaps the child.
    Termination awaitExit() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        {
            foundation::MutexLock guard(state_);
            ::kill(-pid_, SIGKILL);
            running_ = false;
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return {WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), WIFSIGNALED(status)};
    }

    void report(Termination termination) {
        foundation::MutexLock guard(state_);
        if (mainQueue_ != nullptr) {
            mainQueue_->post([onExit = onExit_, termination] { onExit(termination); });
        }
    }

  private:
    const pid_t pid_;
    mutable foundation::Mutex state_;
    bool running_ GUARDED_BY(state_) = true;
    MainQueue* mainQueue_ GUARDED_BY(state_);
    const ExitHandler onExit_;
};

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(MainQueue& mainQueue, const Options& options,
                                                  OutputHandler standardOutput,
                                                  OutputHandler standardError, ExitHandler onExit) {
    Pipe out, err;
    if (!out.valid() || !err.valid()) {
        throw std::runtime_error(std::string("could not make a pipe: ") + std::strerror(errno));
    }
    int error = 0;
    const pid_t pid = spawn({options.program, options.arguments, options.environment,
                             options.workingDirectory, out.writeEnd(), err.writeEnd()},
                            error);
    out.closeWrite();
    err.closeWrite();
    if (pid < 0) {
        throw std::runtime_error("could not start " + options.program.string() + ": " +
                                 std::strerror(error));
    }
    auto child = std::make_shared<PosixChildProcess>(pid, mainQueue, std::move(onExit));
    auto outputRead =
        std::async(std::launch::async, readUntilEnd, out.releaseRead(), std::move(standardOutput));
    auto errorRead =
        std::async(std::launch::async, readUntilEnd, err.releaseRead(), std::move(standardError));
    std::thread([child, outputRead = std::move(outputRead),
                 errorRead = std::move(errorRead)]() mutable {
        const auto termination = child->awaitExit();
        const auto deadline = std::chrono::steady_clock::now() + kOutputGrace;
        outputRead.wait_until(deadline);
        errorRead.wait_until(deadline);
        child->report(termination);
        // A reader still blocked on a grandchild's pipe finishes on its own.
        std::thread([o = std::move(outputRead), e = std::move(errorRead)]() mutable {
            o.wait();
            e.wait();
        }).detach();
    }).detach();
    return child;
}

}  // namespace platform
