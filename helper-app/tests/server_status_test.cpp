#include "helper-app/Sources/server/server_status.h"

#include <gtest/gtest.h>

using quillery::helper::ServerStatus;
using quillery::helper::StatusColour;

namespace {

TEST(ServerStatus, MenuTextsAndColours) {
    struct Case {
        ServerStatus status;
        const char* text;
        StatusColour colour;
    };
    const Case cases[] = {
        {ServerStatus::restarting(3), "Restarting (attempt 3)\u2026", StatusColour::yellow},
        {ServerStatus::preflightFailed(""), "Pre-flight failed: ", StatusColour::red},
        {ServerStatus::running(), "Server running on :9876", StatusColour::green},
        {ServerStatus::stuck(), "Server stuck \u2014 repeated crashes", StatusColour::red},
        {ServerStatus::portInUse(), "Port 9876 in use", StatusColour::red},
        {ServerStatus::stopped(), "Server stopped", StatusColour::grey},
        {ServerStatus::idle(), "Idle (Premiere not running)", StatusColour::grey},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.menuHeaderText(false), c.text);
        EXPECT_EQ(c.status.colour(), c.colour) << c.text;
    }
    EXPECT_EQ(ServerStatus::idle().menuHeaderText(true),
              "Idle (Premiere and Final Cut not running)");
}

TEST(ServerStatus, EqualityComparesCasesAndPayloads) {
    EXPECT_NE(ServerStatus::restarting(1), ServerStatus::restarting(2));
    EXPECT_EQ(ServerStatus::preflightFailed("x"), ServerStatus::preflightFailed("x"));
    EXPECT_NE(ServerStatus::stopped(), ServerStatus::idle());
}

}  // namespace
