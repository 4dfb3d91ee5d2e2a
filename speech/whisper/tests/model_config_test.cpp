/*
 * Checks the two steps that turn a model folder's config.json into usable settings.
 * readModelConfig parses the file into lists of heads and token ids, and checkConfigFitsModel then
 * holds those lists against the sizes of the model. Both report trouble as a ModelError whose text
 * starts with the file's path. The failure tests compare that text, so rewording a message means
 * changing the tables here as well.
 */
#include "speech/whisper/model_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/scratch_folder.h"

namespace speech::whisper {
namespace {

const std::filesystem::path kTinyModel = WHISPER_TINY_MODEL;

TEST(ModelConfig, TheTinyModelsConfigurationIsRead) {
    const ModelConfig config = readModelConfig(kTinyModel / "config.json");
    EXPECT_EQ(config.alignmentHeads, (std::vector<AlignmentHead>{{1, 0}, {1, 2}}));
    EXPECT_EQ(config.languageIds, (std::vector<int>{266, 267, 268, 269}));
    EXPECT_EQ(config.suppressIds, (std::vector<int>{1, 2, 7, 8, 265, 270, 271, 272, 273, 274}));
    EXPECT_EQ(config.suppressIdsBegin, (std::vector<int>{220, 264}));
}

// A list absent from the JSON is not an error: with suppress_ids alone in the file, the other
// three members come back empty.
TEST(ModelConfig, MembersLeftOutAreEmpty) {
    platform::testing::ScratchFolder scratch;
    std::ofstream(scratch.path() / "config.json") << R"({"suppress_ids": [3]})";
    const ModelConfig config = readModelConfig(scratch.path() / "config.json");
    EXPECT_EQ(config.suppressIds, std::vector<int>{3});
    EXPECT_TRUE(config.alignmentHeads.empty());
    EXPECT_TRUE(config.suppressIdsBegin.empty());
    EXPECT_TRUE(config.languageIds.empty());
}

TEST(ModelConfig, AMalformedConfigurationIsAClearError) {
    struct Case {
        const char* text;
        const char* message;
    };
    // One fault to a case: broken JSON, a wrong top-level type, a pair of the wrong length, a
    // negative or fractional number. 99999999999 is whole and positive but too large for a 32-bit
    // int, so it must be refused, not wrapped into some other id.
    const Case cases[] = {
        {"{\"alignment_heads\": [[1, 0]", "is not valid JSON"},
        {"[1, 2]", "is not a JSON object"},
        {R"({"alignment_heads": [[1]]})",
         "\"alignment_heads\" holds [1], not a [layer, head] pair"},
        {R"({"alignment_heads": [[1, -2]]})",
         "\"alignment_heads\" holds [1,-2], not a [layer, head] pair"},
        {R"({"alignment_heads": 3})", "\"alignment_heads\" is not a list"},
        {R"({"suppress_ids": [-1]})", "\"suppress_ids\" holds -1, not a token id"},
        {R"({"suppress_ids_begin": [1.5]})", "\"suppress_ids_begin\" holds 1.5, not a token id"},
        {R"({"lang_ids": "en"})", "\"lang_ids\" is not a list"},
        {R"({"lang_ids": [99999999999]})", "\"lang_ids\" holds 99999999999, not a token id"},
    };
    for (const Case& c : cases) {
        platform::testing::ScratchFolder scratch;
        const std::filesystem::path file = scratch.path() / "config.json";
        std::ofstream(file) << c.text;
        try {
            readModelConfig(file);
            ADD_FAILURE() << c.text << ": no error";
        } catch (const ModelError& error) {
            // The whole text is compared, so anything added after the expected message fails too.
            EXPECT_EQ(std::string(error.what()), file.string() + ": " + c.message) << c.text;
        }
    }
    // Nothing is written to this folder, so the read meets a file that does not exist, which must
    // also end in a ModelError.
    platform::testing::ScratchFolder scratch;
    EXPECT_THROW(readModelConfig(scratch.path() / "config.json"), ModelError);
}

TEST(ModelConfig, HeadsAndTokensOutsideTheModelAreErrors) {
    ModelDimensions dimensions;
    dimensions.decoderLayers = 2;
    dimensions.decoderHeads = 4;
    dimensions.vocabularySize = 100;
    // The path is used for the start of the error text; no such file is created.
    const std::filesystem::path file = "folder/config.json";
    ModelConfig fits;
    // Layer 1 of 2, head 3 of 4 and token 99 of 100 are the last valid values, as all three count
    // from 0. The cases below go one past them: layer 2, head 4, token 100.
    fits.alignmentHeads = {{1, 3}};
    fits.suppressIds = {99};
    EXPECT_NO_THROW(checkConfigFitsModel(fits, dimensions, file));

    struct Case {
        ModelConfig config;
        const char* message;
    };
    const auto heads = [](std::vector<AlignmentHead> heads) {
        ModelConfig config;
        config.alignmentHeads = std::move(heads);
        return config;
    };
    // The pointer to member lets one helper fill whichever of the id lists a case is about.
    const auto ids = [](std::vector<int> ModelConfig::*member, std::vector<int> ids) {
        ModelConfig config;
        config.*member = std::move(ids);
        return config;
    };
    const Case cases[] = {
        {heads({{2, 0}}), "the alignment head [2, 0] is not in the model's 2 layers"},
        {heads({{0, 4}}), "the alignment head [0, 4] is not in the model's"},
        {ids(&ModelConfig::suppressIds, {100}),
         "\"suppress_ids\" holds the token 100, beyond the model's 100"},
        {ids(&ModelConfig::suppressIdsBegin, {100}), "\"suppress_ids_begin\" holds the token 100"},
        {ids(&ModelConfig::languageIds, {5, 1000}), "\"lang_ids\" holds the token 1000"},
    };
    for (const Case& c : cases) {
        try {
            checkConfigFitsModel(c.config, dimensions, file);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const ModelError& error) {
            const std::string what = error.what();
            // rfind from position 0 can match at the very start or not at all, so this is a prefix
            // test, and the table may leave out the end of a message.
            EXPECT_EQ(what.rfind("folder/config.json: " + std::string(c.message), 0), 0U) << what;
        }
    }
}

}  // namespace
}  // namespace speech::whisper
