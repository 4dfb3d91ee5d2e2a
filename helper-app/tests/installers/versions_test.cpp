/*
 * Checks that isVersion(a, b) answers whether a is at least b, from one table of pairs. Equal
 * versions written differently appear in both orders, since one true answer alone would also fit a
 * greater version.
 */
#include "helper-app/Sources/installers/versions.h"

#include <gtest/gtest.h>

namespace quillery::helper::installers {
namespace {

TEST(IsVersion, ComparesDottedVersionsPieceByPiece) {
    struct Row {
        const char* a;
        const char* b;
        bool atLeast;
    };
    // Empty pieces are skipped, not read as 0: "1..3" as 1.0.3 would lose to "1.2".
    const Row rows[] = {
        {"1.10", "1.9", true},     {"1.9", "1.10", false},
        {"2", "2.0.0", true},      {"2.0.0", "2", true},
        {"1.2", "1.2.0", true},    {"1.2.0", "1.2", true},
        {"3-beta", "0", true},     {"3-beta", "1", false},
        {"1..2", "1.2", true},     {"1.2", "1..2", true},
        {"1..3", "1.2", true},     {"", "0.0", true},
        {"0.9.9", "1", false},     {"2.0.0", "1.9.5", true},
        {"1.9.4", "1.9.5", false}, {"99999999999999999999", "1", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isVersion(row.a, row.b), row.atLeast) << row.a << " against " << row.b;
    }
}

}  // namespace
}  // namespace quillery::helper::installers
