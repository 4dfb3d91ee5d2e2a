/*
 * Pins how a path becomes a file address: slashes stay, while space, #, ? and % turn into %20,
 * %23, %3F and %25.
 */
#include "helper-app/Sources/installers/file_url.h"

#include <gtest/gtest.h>

namespace quillery::helper::installers {
namespace {

TEST(FileURL, EscapesWhatAnAddressCannotHoldAsIs) {
    EXPECT_EQ(fileURL("/Applications/Utilities/Adobe Creative Cloud/ACC/Creative Cloud.app"),
              "file:///Applications/Utilities/Adobe%20Creative%20Cloud/ACC/Creative%20Cloud.app");
    EXPECT_EQ(fileURL("/a/#b?c%"), "file:///a/%23b%3Fc%25");
}

}  // namespace
}  // namespace quillery::helper::installers
