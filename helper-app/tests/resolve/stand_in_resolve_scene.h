#pragma once

// The stage of the end-to-end tests: the real helper in namespaces of its own, started from a
// bundle in a temporary home where DaVinci Resolve counts as installed, the stand-in server
// serving a registry file, and a stand-in `resolve` process started inside the helper's process
// namespace, so editors that other tests stand in for stay out of its sight.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/uuid.h"
#include "platform/files/atomic_file.h"
#include "platform/mainqueue/virtual_main_queue.h"
#include "platform/process/child_process.h"
#include "platform/tests/waiting.h"

namespace quillery::helper::testing {

class StandInResolveScene : public ::testing::Test {
  protected:
    // A home named after the test, with Resolve installed (its desktop entry for this user), the
    // registry file and the stand-in Resolve executable.
    void makeHome(const std::string& name, const std::string& registry) {
        home_ = std::filesystem::temp_directory_path() / (name + "-" + foundation::makeUUID());
        std::filesystem::create_directories(home_ / ".local/share/applications");
        platform::writeFileAtomically(home_ / ".local/share/applications/DaVinciResolve.desktop",
                                      "[Desktop Entry]\nName=DaVinci Resolve\n");
        platform::writeFileAtomically(home_ / "registry.json", registry);
        std::filesystem::create_directories(home_ / "Resolve");
        std::filesystem::copy_file("/bin/sleep", home_ / "Resolve/resolve");
    }
    void TearDown() override {
        for (auto* child : {&resolve_, &helper_}) {
            if (*child) {
                (*child)->sendSignal(SIGKILL);
                (*child)->stopReporting();
            }
        }
        pump(std::chrono::milliseconds(200));
        if (!home_.empty()) {
            std::filesystem::remove_all(home_);
        }
    }

    std::filesystem::path bundle() const { return home_ / "Quillery-Helper"; }

    // The helper's environment: the temporary home, the stand-in server and its registry file,
    // and what the test's runner set for the web view and the sanitizers.
    std::vector<std::string> helperEnvironment(const std::string& devServer) const {
        std::vector<std::string> environment = {
            "HOME=" + home_.string(),
            "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
            "SHELL=/bin/bash",
            "LANG=C.UTF-8",  // the window title has an em dash
            "DEV_NODE_PATH=/usr/bin/node",
            "DEV_AI_SERVER_PATH=" + devServer,
            "QUILLERY_DEV_REGISTRY=" + (home_ / "registry.json").string()};
        for (const char* name : {"XAUTHORITY", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                                 "LSAN_OPTIONS", "ASAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        return environment;
    }
    // Starts the bundle's helper through unshare with `namespaces`, after `prepare` (shell code
    // run inside them; the loopback link is brought up first).
    void startHelper(std::vector<std::string> namespaces, const std::string& prepare,
                     std::vector<std::string> environment) {
        std::string boot = "ip link set lo up && ";
        boot += prepare.empty() ? "" : prepare + " && ";
        boot += "exec \"$0\"";
        namespaces.insert(namespaces.end(), {"--fork", "--mount-proc", "/bin/sh", "-c", boot,
                                             (bundle() / "bin/quillery-helper").string()});
        helper_ = platform::ChildProcess::start(
            queue_, {"/usr/bin/unshare", namespaces, home_, std::move(environment)}, {}, {},
            [this](platform::Termination t) { helperExit_ = t; });
    }
    // Starts the stand-in Resolve inside the helper's process and mount namespaces.
    void startResolve(pid_t helper) {
        resolve_ =
            platform::ChildProcess::start(queue_,
                                          {"/usr/bin/nsenter",
                                           {"--target", std::to_string(helper), "--pid", "--mount",
                                            "--", (home_ / "Resolve/resolve").string(), "120"},
                                           home_,
                                           {}},
                                          {}, {}, [](auto) {});
    }

    void pump(std::chrono::milliseconds duration) {
        platform::testing::runUntil(
            queue_, [] { return false; }, duration);
    }
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::seconds limit = std::chrono::seconds(20)) {
        return platform::testing::runUntil(queue_, condition, limit);
    }
    std::string log(const char* name) const {
        const auto file = home_ / ".local/state/Quillery" / name;
        return std::filesystem::exists(file) ? foundation::readFile(file) : "";
    }
    bool logHas(const char* name, const std::string& text,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
        return waitFor([&] { return log(name).find(text) != std::string::npos; }, limit);
    }
    size_t count(const char* name, const std::string& text) const {
        const auto all = log(name);
        size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // The processes a process started, by their pids outside the namespaces.
    static std::vector<pid_t> children(pid_t parent) {
        std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
        std::vector<pid_t> pids;
        for (pid_t pid = 0; list >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }
    // The helper itself, which unshare started in the new namespaces.
    pid_t helperPid() {
        pid_t pid = 0;
        waitFor([&] {
            auto started = children(helper_->pid());
            pid = started.empty() ? 0 : started.front();
            return pid != 0;
        });
        return pid;
    }

    std::filesystem::path home_;
    platform::VirtualMainQueue queue_;
    std::shared_ptr<platform::ChildProcess> helper_, resolve_;
    std::optional<platform::Termination> helperExit_;
};

}  // namespace quillery::helper::testing
