#include "platform/process/child_process.h"

#include "foundation/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

// After the child exits, how long its output may still take to arrive (a grandchild may keep
// the pipes open).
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
    bool isRunning() const override { return running_; }
    void sendSignal(int signal) override {
        if (running_) {
            ::kill(pid_, signal);
        }
    }
    void stopReporting() override {
        std::lock_guard<std::mutex> guard(reporting_);
        mainQueue_ = nullptr;
    }

    // Called on the waiting thread once the child has exited.
    void exited(Termination termination) {
        running_ = false;
        std::lock_guard<std::mutex> guard(reporting_);
        if (mainQueue_ != nullptr) {
            mainQueue_->post([onExit = onExit_, termination] { onExit(termination); });
        }
    }

  private:
    pid_t pid_;
    std::atomic<bool> running_{true};
    std::mutex reporting_;
    MainQueue* mainQueue_;
    ExitHandler onExit_;
};

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(MainQueue& mainQueue, const Options& options,
                                                  OutputHandler standardOutput,
                                                  OutputHandler standardError, ExitHandler onExit) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("could not make a pipe: ") + std::strerror(errno));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        throw std::runtime_error(std::string("could not make a pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    std::vector<std::string> argv{options.program.string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    auto argvPointers = foundation::nullTerminatedPointers(argv);
    auto envPointers = foundation::nullTerminatedPointers(options.environment);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, options.program.c_str(), &actions, nullptr,
                                    argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("could not start " + options.program.string() + ": " +
                                 std::strerror(error));
    }
    auto child = std::make_shared<PosixChildProcess>(pid, mainQueue, std::move(onExit));
    auto outputRead =
        std::async(std::launch::async, readUntilEnd, out[0], std::move(standardOutput));
    auto errorRead = std::async(std::launch::async, readUntilEnd, err[0], std::move(standardError));
    std::thread([child, outputRead = std::move(outputRead),
                 errorRead = std::move(errorRead)]() mutable {
        int status = 0;
        while (::waitpid(child->pid(), &status, 0) < 0 && errno == EINTR) {
        }
        const auto deadline = std::chrono::steady_clock::now() + kOutputGrace;
        outputRead.wait_until(deadline);
        errorRead.wait_until(deadline);
        child->exited(
            {WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), WIFSIGNALED(status)});
        // A reader still blocked on a grandchild's pipe finishes on its own.
        std::thread([o = std::move(outputRead), e = std::move(errorRead)]() mutable {
            o.wait();
            e.wait();
        }).detach();
    }).detach();
    return child;
}

}  // namespace platform
