/*
 * Checks that guarded callbacks stop running once their owner is gone, and that a watch reports
 * the end of a lifetime. The first test keeps callbacks in a queue that outlives the owner; the
 * second ends one lifetime by hand and destroys another.
 */
#include "foundation/lifetime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// An owner whose callbacks outlive it in a queue, the way work posted to a main queue does.
struct Owner {
    explicit Owner(std::vector<std::string>& seen) : seen(&seen) {}
    std::vector<std::string>* seen;
    // Declared last, so it is destroyed before the other members.
    foundation::Lifetime lifetime;

    std::function<void(const std::string&, int)> callback() {
        // The lambda holds a bare pointer to the owner, so the guard's check has to come before
        // any use of it.
        return lifetime.guard([this](const std::string& text, int number) {
            seen->push_back(text + std::to_string(number));
        });
    }
};

TEST(Lifetime, GuardedCallbacksRunWithTheirArgumentsOnlyWhileTheOwnerLives) {
    std::vector<std::string> seen;
    std::vector<std::function<void()>> queue;
    auto owner = std::make_unique<Owner>(seen);
    const auto first = owner->callback();
    queue.emplace_back([first] { first("before", 1); });
    queue.emplace_back([first] { first("before", 2); });
    for (const auto& work : queue) {
        work();
    }
    const auto second = owner->callback();
    owner.reset();
    second("after", 3);  // would touch the destroyed owner
    // The queued work runs a second time, now with no owner; the expected list still holds just
    // the two entries from the first run.
    for (const auto& work : queue) {
        work();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"before1", "before2"}));
}

TEST(Lifetime, AWatchSeesTheEndWhetherEndedEarlyOrDestroyed) {
    auto lifetime = std::make_unique<foundation::Lifetime>();
    const auto early = lifetime->watch();
    EXPECT_TRUE(early.alive());
    lifetime->end();
    EXPECT_FALSE(early.alive());
    EXPECT_FALSE(lifetime->watch().alive()) << "an ended lifetime does not start again";

    lifetime = std::make_unique<foundation::Lifetime>();
    // The watch is a separate object holding a weak reference, so it can still be asked after the
    // lifetime is destroyed.
    const auto copy = lifetime->watch();
    lifetime.reset();
    EXPECT_FALSE(copy.alive());
}

}  // namespace
