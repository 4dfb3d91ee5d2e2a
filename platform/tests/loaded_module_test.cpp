/*
 * Loads a fixture library from a path set by the build and checks symbol lookup, the error for a
 * file that does not exist, and the search for the module that contains an address.
 */
#include "platform/module/loaded_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Its address lies in the test program, which gives the lookup below a module other than the
// fixture.
int inTheTestProgram() {
    return 0;
}

TEST(LoadedModule, CallsAFunctionItExports) {
    const platform::LoadedModule module(MODULE_FIXTURE_PATH);
    // The caller states the pointer type, so it has to match the exported function.
    const auto answer = module.function<int (*)()>("quillery_fixture_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

TEST(LoadedModule, GivesNoAddressForASymbolItLacks) {
    const platform::LoadedModule module(MODULE_FIXTURE_PATH);
    EXPECT_EQ(module.symbol("quillery_fixture_missing"), nullptr);
}

TEST(LoadedModule, ThrowsNamingTheFileAndTheReason) {
    const fs::path file = fs::temp_directory_path() / "quillery-no-such-module.so";
    try {
        platform::LoadedModule module(file);
        FAIL() << "a missing module loaded";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find(file.string()), std::string::npos) << what;
        EXPECT_NE(what.find("No such file"), std::string::npos) << what;
    }
}

TEST(ModulePathOf, NamesTheModuleHoldingAnAddress) {
    const platform::LoadedModule module(MODULE_FIXTURE_PATH);
    // This function hands back an address from inside the fixture, which must stay loaded while
    // the pointer is called.
    const auto address = module.function<const void* (*)()>("quillery_fixture_address");
    ASSERT_NE(address, nullptr);
    std::error_code error;
    // Compares the files themselves, so two spellings of one path still match. With the error
    // argument, a path that cannot be read gives false instead of throwing.
    EXPECT_TRUE(fs::equivalent(platform::modulePathOf(address()), MODULE_FIXTURE_PATH, error));
    EXPECT_FALSE(
        fs::equivalent(platform::modulePathOf(reinterpret_cast<const void*>(&inTheTestProgram)),
                       MODULE_FIXTURE_PATH, error));
}

TEST(ModulePathOf, IsEmptyForAnAddressNoModuleHolds) {
    EXPECT_TRUE(platform::modulePathOf(nullptr).empty());
}

}  // namespace
