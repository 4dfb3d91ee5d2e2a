/*
 * Checks that ServerStatus equality compares the payload as well as the case, so restarting(1) and
 * restarting(2) differ.
 */
#include "helper-app/Sources/server/server_status.h"

#include <gtest/gtest.h>

using quillery::helper::ServerStatus;

namespace {

TEST(ServerStatus, EqualityComparesCasesAndPayloads) {
    EXPECT_NE(ServerStatus::restarting(1), ServerStatus::restarting(2));
    EXPECT_EQ(ServerStatus::preflightFailed("x"), ServerStatus::preflightFailed("x"));
    EXPECT_NE(ServerStatus::stopped(), ServerStatus::idle());
}

}  // namespace
