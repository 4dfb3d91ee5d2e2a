/*
 * Checks the order, the failure and the end of the sequence as its reader sees them, with a second
 * thread delivering or failing while the main thread reads.
 */
#include "speech/common/ordered_results.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace platform::speech;

namespace {

// The tests tell results apart by range.start alone.
Result resultAt(double start) {
    return {{{"word", TimeRange{start, 0.5}, 0.9}}, {start, 1}};
}

TEST(OrderedResults, DeliveriesInAnyOrderAreReadInAudioOrderWithoutTheEmptyOnes) {
    OrderedResults results;
    results.expect(5);
    std::thread deliverer([&] {
        for (size_t i = 5; i-- > 0;) {  // the last first: the reader waits for the first
            if (i == 3) {               // an utterance of two results
                results.deliver(i, std::vector<Result>{resultAt(3), resultAt(3.5)});
            } else {
                results.deliver(i,
                                i == 2 ? std::nullopt : std::optional<Result>(resultAt(double(i))));
            }
        }
        // Without this the reader would wait for ever after slot 4.
        results.finish();
    });
    std::vector<double> starts;
    while (auto result = results.next()) {
        starts.push_back(result->range.start);
    }
    deliverer.join();
    // Slot 2 was delivered empty and leaves no trace; slot 3 gives both 3 and 3.5 before slot 4 is
    // read.
    EXPECT_EQ(starts, (std::vector<double>{0, 1, 3, 3.5, 4}));
    EXPECT_EQ(results.next(), std::nullopt);
}

TEST(OrderedResults, AFailureReachesTheReaderEvenWhileItWaits) {
    OrderedResults results;
    results.expect(2);
    results.deliver(0, resultAt(0));
    EXPECT_TRUE(results.next());
    std::thread failer([&] { results.fail("the decoder could not be started"); });
    // Slot 1 is never delivered, so only the failure can end this call, whether it comes before
    // the wait or during it.
    try {
        results.next();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the decoder could not be started");
    }
    failer.join();
}

TEST(OrderedResults, NothingExpectedEndsAtTheFinish) {
    OrderedResults results;
    results.expect(0);
    results.finish();
    EXPECT_EQ(results.next(), std::nullopt);
}

}  // namespace
