/*
 * Checks that the environment looks for payloads in the Resources folder of the bundle.
 */
#include "helper-app/Sources/installers/installer_environment.h"

#include <gtest/gtest.h>

#include "helper-app/tests/installers/installer_world.h"

namespace quillery::helper::installers {
namespace {

namespace fs = std::filesystem;
using testing::InstallerWorld;

TEST(InstallerEnvironment, PayloadsAreLookedUpInTheBundlesResources) {
    InstallerWorld world;
    LogRotator log("helper.log");
    const InstallerEnvironment environment{log, world.places(), world.bundle(), {}};
    EXPECT_FALSE(environment.payload("Quillery.ccx")) << "no Resources/ at all";
    fs::create_directories(world.resources());
    // Quillery.ccx itself is not created here: once the folder exists, its path is returned
    // without the file being there.
    EXPECT_EQ(environment.payload("Quillery.ccx"), world.resources() / "Quillery.ccx");
}

}  // namespace
}  // namespace quillery::helper::installers
