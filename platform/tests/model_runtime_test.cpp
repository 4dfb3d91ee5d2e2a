// The acoustic model loaded through the runtime module: a module that cannot serve is named on
// one line, and the runtime's own reasons come back through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/model/runtime_module.h"

namespace {

namespace fs = std::filesystem;

// One module to load and how its error must begin. Only the start is compared, so whatever follows
// the prefix, such as the reason after the last colon in the first row, may vary.
struct Case {
    const char* what;
    fs::path module;
    std::string messageStart;
};

TEST(ModelRuntime, AModuleThatCannotServeIsNamedOnOneLine) {
    const fs::path missing = fs::temp_directory_path() / "quillery-no-such-runtime.so";
    const fs::path model = fs::temp_directory_path() / "quillery-no-such-model";
    // Each row gets one step further: no file to load, then a module that loads but lacks the
    // entry function, then the real runtime, which rejects the model folder because its model.pt
    // does not exist.
    const Case cases[] = {
        {"no module", missing, "could not load the model runtime: " + missing.string() + ": "},
        {"no entry", MODULE_FIXTURE_PATH,
         std::string("could not load the model runtime: ") + MODULE_FIXTURE_PATH +
             " has no QuilleryLoadAcousticModel"},
        {"the runtime's own reason", MODEL_RUNTIME_PATH,
         "could not load the acoustic model: " + (model / "model.pt").string() + " does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Returning at all is a failure here, and an exception of another type passes the
            // catch below and fails the test too.
            platform::model::loadAcousticModelThrough(c.module, model, {});
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

}  // namespace
