/*
 * Checks the model loaders against real published folders, at full size. A test finds its folder
 * first and skips without one; loadFolder then reads weights, vocabulary and config, checks that
 * they belong together, and hands back what the expectations compare. The expected numbers are
 * those of two particular models, so a folder holding some other model fails instead of skipping.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/process/current_process.h"
#include "speech/whisper/model_config.h"
#include "speech/whisper/model_dimensions.h"
#include "speech/whisper/model_file.h"
#include "speech/whisper/model_location.h"
#include "speech/whisper/pinned_models.h"
#include "speech/whisper/vocabulary.h"

namespace speech::whisper {
namespace {

// The published models, where a developer has them: a folder with model.bin, config.json and the
// vocabulary, named by an environment variable. Until setup installs a model these tests skip.
std::optional<std::filesystem::path> modelFolder(const char* variable) {
    const auto folder = platform::environmentVariable(variable);
    // An unset variable and a folder without model.bin give the same empty result. The config and
    // vocabulary are not looked for here, so a folder that lacks them gets past the skip and on to
    // loadFolder.
    if (!folder || !std::filesystem::exists(std::filesystem::path(*folder) / "model.bin")) {
        return std::nullopt;
    }
    return std::filesystem::path(*folder);
}

struct Loaded {
    ModelDimensions dimensions;
    Vocabulary vocabulary;
    ModelConfig config;
};

Loaded loadFolder(const std::filesystem::path& folder) {
    // The ModelFile lives only until this function returns, so the dimensions are taken out of it
    // here.
    const ModelFile model = ModelFile::load(folder / "model.bin");
    Loaded loaded{modelDimensionsOf(model), Vocabulary::loadFrom(folder),
                  readModelConfig(folder / "config.json")};
    checkConfigFitsModel(loaded.config, loaded.dimensions, folder / "config.json");
    checkVocabularyFitsModel(loaded.vocabulary, loaded.dimensions, folder);
    return loaded;
}

TEST(RealWhisperModel, TinyEnglishHasItsDimensions) {
    const auto folder = modelFolder("QUILLERY_WHISPER_TINY_EN");
    if (!folder) {
        GTEST_SKIP() << "no tiny.en model folder in QUILLERY_WHISPER_TINY_EN";
    }
    const Loaded tiny = loadFolder(*folder);
    const ModelDimensions& d = tiny.dimensions;
    EXPECT_EQ(d.encoderLayers, 4U);
    EXPECT_EQ(d.decoderLayers, 4U);
    EXPECT_EQ(d.width, 384U);
    EXPECT_EQ(d.encoderHeads, 6U);
    EXPECT_EQ(d.decoderHeads, 6U);
    EXPECT_EQ(d.melBands, 80U);
    EXPECT_EQ(d.audioContext, 1500U);
    EXPECT_EQ(d.textContext, 448U);
    // The timestamps end the vocabulary: 1,501 of them, 0.00 to 30.00 in steps of 0.02, so 50363 +
    // 1501 = 51864.
    EXPECT_EQ(d.vocabularySize, 51864U);
    EXPECT_FALSE(tiny.vocabulary.isMultilingual());
    EXPECT_EQ(tiny.vocabulary.special().endOfText, 50256);
    EXPECT_EQ(tiny.vocabulary.special().startOfTranscript, 50257);
    EXPECT_EQ(tiny.vocabulary.special().noTimestamps, 50362);
    EXPECT_EQ(tiny.vocabulary.special().firstTimestamp, 50363);
    EXPECT_EQ(tiny.config.alignmentHeads.size(), 8U);
    EXPECT_EQ(tiny.vocabulary.text(std::vector<int>{464, 2068, 7586}), "The quick brown");
}

TEST(RealWhisperModel, BaseHasItsDimensions) {
    auto folder = modelFolder("QUILLERY_WHISPER_BASE");
    // The installed model is used only while the default is whisper-base; with another default the
    // numbers below would not match it.
    if (!folder && defaultPinnedModel().name == "whisper-base") {
        folder = locateModel(ModelPlaces::current()).folder;  // the one setup installs
    }
    if (!folder) {
        GTEST_SKIP() << "no base model installed or named by QUILLERY_WHISPER_BASE";
    }
    const Loaded base = loadFolder(*folder);
    const ModelDimensions& d = base.dimensions;
    EXPECT_EQ(d.encoderLayers, 6U);
    EXPECT_EQ(d.decoderLayers, 6U);
    EXPECT_EQ(d.width, 512U);
    EXPECT_EQ(d.encoderHeads, 8U);
    EXPECT_EQ(d.decoderHeads, 8U);
    EXPECT_EQ(d.melBands, 80U);
    // Text takes one id more here than in tiny.en, which moves the timestamps up by one: 50364 +
    // 1501 = 51865.
    EXPECT_EQ(d.vocabularySize, 51865U);
    EXPECT_TRUE(base.vocabulary.isMultilingual());
    EXPECT_EQ(base.vocabulary.special().english, 50259);
    EXPECT_EQ(base.vocabulary.special().transcribe, 50359);
    EXPECT_EQ(base.vocabulary.special().firstTimestamp, 50364);
    EXPECT_EQ(base.config.languageIds.front(), 50259);
}

}  // namespace
}  // namespace speech::whisper
