// Everything that runs in a child between fork and exec is in this file, and it calls only
// async-signal-safe functions: after fork in a process with threads, a lock held by another
// thread (malloc's, a logger's) is never released in the child. So every string and array the
// child needs is made before the fork.
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/pipe.h"

namespace platform {
namespace {

std::vector<char*> nullTerminatedPointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// What the child uses, made before the fork.
struct Prepared {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* directory;  // nullptr: stay where the parent is
    int input, output, error;
    int report;  // write end of the pipe that carries a failure's errno to the parent
    pid_t parent;
};

// Signals the helper handles or ignores itself; the child starts with the defaults.
constexpr int kResetSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD};

[[noreturn]] void failInChild(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// A descriptor in 0..2 would be overwritten by the dup2 calls below before it is used.
int clearOfStandardDescriptors(int fd) {
    return fd >= 0 && fd <= 2 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd;
}

[[noreturn]] void becomeChild(Prepared p) {
    p.report = clearOfStandardDescriptors(p.report);
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        failInChild(p.report, errno);
    }
    // The parent may have gone before the death signal was armed; then it would never come.
    if (::getppid() != p.parent) {
        ::_exit(127);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal : kResetSignals) {
        ::sigaction(signal, &defaults, nullptr);
    }
    const int input = clearOfStandardDescriptors(p.input);
    const int output = clearOfStandardDescriptors(p.output);
    const int error = clearOfStandardDescriptors(p.error);
    if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(error, 2) < 0) {
        failInChild(p.report, errno);
    }
    if (p.directory != nullptr && ::chdir(p.directory) != 0) {
        failInChild(p.report, errno);
    }
    ::execve(p.program, p.argv, p.envp);
    failInChild(p.report, errno);
}

}  // namespace

pid_t spawn(const SpawnRequest& request, int& error) {
    const std::string program = request.program.string();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    const auto argvPointers = nullTerminatedPointers(argv);
    const auto envPointers = nullTerminatedPointers(request.environment);
    const std::string directory = request.workingDirectory.string();

    Pipe report;
    const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (!report.valid() || nullDevice < 0) {
        error = errno;
        if (nullDevice >= 0) {
            ::close(nullDevice);
        }
        return -1;
    }
    const Prepared prepared{program.c_str(),
                            argvPointers.data(),
                            envPointers.data(),
                            directory.empty() ? nullptr : directory.c_str(),
                            nullDevice,
                            request.standardOutput >= 0 ? request.standardOutput : nullDevice,
                            request.standardError >= 0 ? request.standardError : nullDevice,
                            report.writeEnd(),
                            ::getpid()};
    const pid_t pid = ::fork();
    if (pid == 0) {
        becomeChild(prepared);
    }
    error = errno;
    ::close(nullDevice);
    if (pid < 0) {
        return -1;
    }
    report.closeWrite();
    // The read ends with nothing once exec has closed the write end: the program runs.
    int childError = 0;
    ssize_t n;
    while ((n = ::read(report.readEnd(), &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof childError)) {
        error = 0;
        return pid;
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = childError;
    return -1;
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code unknown;  // a path that cannot be looked at is not one this process can run
    return std::filesystem::is_regular_file(path, unknown) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace platform
