#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/resolve/resolve_watcher.h"
#include "helper-app/tests/fake_workspace.h"
#include "helper-app/tests/resolve/fake_http_client.h"
#include "helper-app/tests/resolve/log_lines.h"
#include "helper-app/tests/temporary_home.h"
#include "platform/defaults/user_defaults.h"
#include "platform/mainqueue/virtual_main_queue.h"

namespace quillery::helper::testing {

constexpr int kResolvePid = 4242;

// A temporary home with its helper log, a virtual main queue, a workspace the test launches
// Resolve in and an HTTP client the test answers.
class ResolveTestBase : public ::testing::Test {
  protected:
    void SetUp() override { log_ = std::make_unique<LogRotator>("helper.log"); }

    std::vector<std::string> lines() { return logMessages(*log_); }
    std::vector<std::string> bridgeLines() {
        std::vector<std::string> found;
        for (const auto& line : lines()) {
            if (line.starts_with("ResolveWatcher: bridge ")) {
                found.push_back(line);
            }
        }
        return found;
    }
    ResolveWatcher::Environment environment() {
        return {queue_,
                workspace_,
                http_,
                defaults_,
                *log_,
                ResolveWatcher::defaultRegistryURL(),
                [this] { return wallClock_; }};
    }
    void launchResolve() { workspace_.launch(kResolvePid, ResolveWatcher::kBundleIdentifier); }
    void quitResolve() { workspace_.quit(kResolvePid); }
    // Answers the request in flight and lets the main queue take the result.
    void answer(const std::string& body, int status = 200) {
        ASSERT_EQ(http_.waiting(), 1u);
        http_.respond(status, body);
        queue_.runUntilIdle();
    }

    TemporaryHome home_;
    std::unique_ptr<LogRotator> log_;
    platform::VirtualMainQueue queue_;
    FakeWorkspace workspace_;
    FakeHttpClient http_;
    platform::MemoryUserDefaults defaults_;
    double wallClock_ = 1'750'000'000.0;
};

}  // namespace quillery::helper::testing
