#include "platform/process/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <utility>

#include "foundation/mutex.h"
#include "platform/process/pipe.h"
#include "platform/process/spawn.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// After the child exits, how long its output may still take to arrive (a grandchild outside its
// group may keep the pipes open).
constexpr std::chrono::seconds kOutputGrace{2};

// A descriptor closed when it goes away.
class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
    ~OwnedDescriptor() { close(); }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedDescriptor& operator=(OwnedDescriptor&&) = delete;

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
};

// One of the child's output pipes and who is given what arrives on it.
struct OutputStream {
    OwnedDescriptor pipe;
    ChildProcess::OutputHandler handler;

    // Reads what the pipe holds after a poll said it is ready; closes it at its end.
    void readOnce() {
        char buffer[65536];
        const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n > 0) {
            if (handler) {
                handler(buffer, static_cast<size_t>(n));
            }
        } else if (n == 0 || errno != EINTR) {
            pipe.close();
        }
    }
};

// The child, its two pipes and its exit are watched by one thread, which this object owns: its
// destructor ends the watch and joins it. A descriptor for the process itself lets one poll see
// the exit beside the pipes, and a pipe of its own wakes that poll when the watch is to end.
class PosixChildProcess final : public ChildProcess {
  public:
    PosixChildProcess(pid_t pid, int processDescriptor, MainQueue& mainQueue,
                      std::array<OutputStream, 2> outputs, ExitHandler onExit)
        : pid_(pid),
          process_(processDescriptor),
          mainQueue_(&mainQueue),
          onExit_(std::move(onExit)),
          watcher_([this, outputs = std::move(outputs)](const std::stop_token& stop) mutable {
              watch(stop, outputs);
          }) {}

    // A child still running when its last handle goes is killed with its group; the watcher,
    // woken and joined by the jthread member, reaps it.
    ~PosixChildProcess() override {
        foundation::MutexLock guard(state_);
        mainQueue_ = nullptr;
        if (running_) {
            ::kill(-pid_, SIGKILL);
        }
    }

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

  private:
    // On the watcher thread: output as it arrives until both pipes end; the exit reported once
    // they have, or once the grace after the exit has passed, whichever comes first.
    void watch(const std::stop_token& stop, std::array<OutputStream, 2>& outputs) {
        std::stop_callback wakeUp(stop, [this] {
            const char byte = 0;
            while (::write(wake_.writeEnd(), &byte, 1) < 0 && errno == EINTR) {
            }
        });
        std::optional<Termination> exited;
        Clock::time_point reportBy;
        bool reported = false;
        while (!stop.stop_requested()) {
            // A descriptor of -1 (an output ended, an exit seen) is left out of the poll.
            std::array<pollfd, 4> watched{{{wake_.readEnd(), POLLIN, 0},
                                           {exited ? -1 : process_.get(), POLLIN, 0},
                                           {outputs[0].pipe.get(), POLLIN, 0},
                                           {outputs[1].pipe.get(), POLLIN, 0}}};
            int timeout = -1;
            if (exited && !reported) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(reportBy - Clock::now());
                timeout =
                    static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
                break;
            }
            if (watched[1].revents != 0) {
                exited = reap();
                reportBy = Clock::now() + kOutputGrace;
            }
            for (size_t i = 0; i < outputs.size(); ++i) {
                if (watched[2 + i].revents != 0) {
                    outputs[i].readOnce();
                }
            }
            const bool outputEnded = !outputs[0].pipe.open() && !outputs[1].pipe.open();
            if (exited && !reported && (outputEnded || Clock::now() >= reportBy)) {
                report(*exited);
                reported = true;
            }
            if (reported && outputEnded) {
                return;
            }
        }
        // Ended early (by the destructor, which has killed a child still running and stopped the
        // reporting, or by a poll that failed): the child is reaped all the same.
        if (!exited) {
            exited = reap();
        }
        if (!reported) {
            report(*exited);
        }
    }

    // Ends what is left of the group while the child's process id still holds it, and reaps
    // the child, which has exited.
    Termination reap() {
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

    const pid_t pid_;
    const OwnedDescriptor process_;
    Pipe wake_;
    mutable foundation::Mutex state_;
    bool running_ GUARDED_BY(state_) = true;
    MainQueue* mainQueue_ GUARDED_BY(state_);
    const ExitHandler onExit_;
    std::jthread watcher_;  // last: started once everything it uses is made, joined first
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
    // Through syscall: this C library's header declares pidfd_open without C linkage.
    const int processDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (processDescriptor < 0) {
        const int reason = errno;
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::runtime_error("could not watch " + options.program.string() + ": " +
                                 std::strerror(reason));
    }
    return std::make_shared<PosixChildProcess>(
        pid, processDescriptor, mainQueue,
        std::array<OutputStream, 2>{
            OutputStream{OwnedDescriptor(out.releaseRead()), std::move(standardOutput)},
            OutputStream{OwnedDescriptor(err.releaseRead()), std::move(standardError)}},
        std::move(onExit));
}

}  // namespace platform
