/*
 * Proves that a model folder in the publisher's layout loads as the same network, vocabulary and
 * decoding rules as its converted twin. The tests load both folders, feed them the same synthetic
 * window and compare encodings, logits, tokens and transcripts for exact equality, so no reference
 * numbers are needed. Others rebuild the vocabulary from a tokenizer.json, or copy the folder with
 * one JSON document patched and check the exact error that loading gives.
 */
#include "speech/whisper/published_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/worker_pool.h"
#include "platform/testing/scratch_folder.h"
#include "speech/whisper/decoder.h"
#include "speech/whisper/encoder.h"
#include "speech/whisper/log_mel.h"
#include "speech/whisper/prompt.h"
#include "speech/whisper/recognition_model.h"
#include "speech/whisper/window_decoder.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;

// The same weights in the publisher's layout and in the converted one.
const fs::path kPublished = WHISPER_TINY_PUBLISHED_MODEL;
const fs::path kTwin = WHISPER_TINY_TWIN_MODEL;

// The vocabulary is an argument of load, so an error in its files is thrown before load itself
// runs.
std::shared_ptr<const RecognitionModel> loadFolder(const fs::path& folder) {
    return RecognitionModel::load(folder, Vocabulary::loadFrom(folder));
}

LogMelSpectrogram patternedWindow() {
    LogMelSpectrogram mel;
    mel.frames = kWindowFrames;
    mel.values.resize(static_cast<std::size_t>(kMelBands) * kWindowFrames);
    for (std::size_t i = 0; i < mel.values.size(); ++i) {
        // Runs through the whole array without regard to bands, with values from -1 to 1: i = 3
        // gives 111 % 101 = 10 and so -0.8. Any varied pattern would do, as only two networks are
        // compared with each other.
        mel.values[i] = static_cast<float>(static_cast<double>((i * 37) % 101) / 50.0 - 1.0);
    }
    return mel;
}

TEST(PublishedModel, TheFolderIsToldByItsFiles) {
    EXPECT_TRUE(holdsPublishedModel(kPublished));
    EXPECT_FALSE(holdsPublishedModel(kTwin));
    // A folder that does not exist answers false instead of throwing.
    EXPECT_FALSE(holdsPublishedModel(kPublished / "missing"));
}

// The mapping is proven by the network: the fused projections, the zero key biases and the tied
// output projection give the converted twin's encoding and scores to the bit.
TEST(PublishedModel, TheNetworkComputesWhatItsConvertedTwinComputes) {
    const auto published = loadFolder(kPublished);
    const auto twin = loadFolder(kTwin);
    const ModelDimensions& d = published->network->dimensions();
    // Width and head counts are held to fixed numbers. Tensor shapes do not reveal the heads, as a
    // width of 64 divides by 4 and by 8 alike, so they have to come from config.json.
    EXPECT_EQ(d.width, 64U);
    EXPECT_EQ(d.encoderHeads, 4U);
    EXPECT_EQ(d.decoderHeads, 4U);
    EXPECT_EQ(d.encoderLayers, twin->network->dimensions().encoderLayers);
    EXPECT_EQ(d.decoderLayers, twin->network->dimensions().decoderLayers);
    EXPECT_EQ(d.vocabularySize, twin->network->dimensions().vocabularySize);

    foundation::WorkerPool pool(2);
    const LogMelSpectrogram window = patternedWindow();
    const auto audio =
        std::make_shared<const AudioFeatures>(encode(*published->network, window, pool));
    const auto twinAudio =
        std::make_shared<const AudioFeatures>(encode(*twin->network, window, pool));
    EXPECT_TRUE(audio->values == twinAudio->values);

    DecoderSession decoder(published->network, audio, pool);
    DecoderSession twinDecoder(twin->network, twinAudio, pool);
    const SpecialTokens& special = published->vocabulary.special();
    const std::vector<int> tokens = {
        special.startOfTranscript, *special.english, special.transcribe, 72, 101, 270};
    EXPECT_TRUE(decoder.advance(tokens) == twinDecoder.advance(tokens));
    // The logits after this single token also depend on what the first call left in each decoder's
    // cache, so the caches are compared too.
    const std::vector<int> next = {special.firstTimestamp};
    EXPECT_TRUE(decoder.advance(next) == twinDecoder.advance(next));
}

TEST(PublishedModel, TheVocabularyAndDecodingRulesAreTheTwins) {
    const auto published = loadFolder(kPublished);
    const auto twin = loadFolder(kTwin);
    ASSERT_EQ(published->vocabulary.size(), twin->vocabulary.size());
    for (int id = 0; id < static_cast<int>(twin->vocabulary.size()); ++id) {
        // An assertion rather than an expectation, so a shifted vocabulary is reported once, at
        // its first wrong id, and not for every id after it.
        ASSERT_EQ(published->vocabulary.token(id), twin->vocabulary.token(id)) << id;
    }
    EXPECT_EQ(published->config.alignmentHeads, twin->config.alignmentHeads);
    EXPECT_EQ(published->config.suppressIds, twin->config.suppressIds);
    EXPECT_EQ(published->config.suppressIdsBegin, twin->config.suppressIdsBegin);
    EXPECT_EQ(published->config.languageIds, twin->config.languageIds);
}

nlohmann::json jsonOf(const fs::path& file) {
    // A file that cannot be opened reads as empty input, on which parse throws, so the test fails
    // here and not later on an empty document.
    return nlohmann::json::parse(std::ifstream(file));
}

// tokenizer.json holds the same tokens: model.vocab and a list of the added ones.
TEST(PublishedModel, TheVocabularyIsReadAlikeFromTheTokenizersFile) {
    const nlohmann::json addedTokens = jsonOf(kPublished / "added_tokens.json");
    nlohmann::json added = nlohmann::json::array();
    // added_tokens.json maps each token to its id, while tokenizer.json wants a list of objects,
    // so the pairs are turned round here. items() goes through the keys in sorted order, not in
    // the order of the ids.
    for (const auto& [token, id] : addedTokens.items()) {
        added.push_back({{"id", id}, {"content", token}, {"special", true}});
    }
    platform::testing::ScratchFolder scratch;
    const nlohmann::json tokenizer = {{"model", {{"vocab", jsonOf(kPublished / "vocab.json")}}},
                                      {"added_tokens", added}};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // loadFrom reads it.
    std::ofstream(scratch.path() / "tokenizer.json") << tokenizer.dump();
    const Vocabulary fromTokenizer = Vocabulary::loadFrom(scratch.path());
    const Vocabulary twin = Vocabulary::loadFrom(kTwin);
    ASSERT_EQ(fromTokenizer.size(), twin.size());
    for (int id = 0; id < static_cast<int>(twin.size()); ++id) {
        ASSERT_EQ(fromTokenizer.token(id), twin.token(id)) << id;
    }

    nlohmann::json gap = tokenizer;
    // Removes the list's fourth entry by index and so leaves a hole in the ids. The list in added
    // stays whole, which lets the expected message below take the lost id from added[3].
    gap["added_tokens"].erase(3);
    std::ofstream(scratch.path() / "tokenizer.json", std::ios::trunc) << gap.dump();
    try {
        Vocabulary::loadFrom(scratch.path());
        ADD_FAILURE() << "no error for a missing id";
    } catch (const ModelError& error) {
        EXPECT_EQ(std::string(error.what()), (scratch.path() / "tokenizer.json").string() +
                                                 ": no token has the id " + added[3]["id"].dump());
    }
}

// What the random weights decode a window to, every rule applied but the ones that would call
// such text silence.
WindowTranscript decodedBy(const RecognitionModel& model,
                           const std::shared_ptr<const AudioFeatures>& audio,
                           foundation::WorkerPool& pool) {
    DecodingOptions options;
    options.skipUnreliable = false;
    // A probability is at most 1, so a threshold of 2 is out of reach and no window counts as
    // silent.
    options.noSpeechThreshold = 2;
    options.certainNoSpeechThreshold = 2;
    // Random weights may never choose the end token, so this bounds the run.
    options.maxTokens = 40;
    // decodeWindow is given a way to open sessions rather than one session, and each call of the
    // lambda starts a fresh one over the same audio. The lambda captures by reference, so it is
    // valid only during this call.
    return decodeWindow(
        [&] { return std::make_unique<DecoderSession>(model.network, audio, pool); },
        model.vocabulary, model.config, promptFor(model.vocabulary, "en").value(), 30, options);
}

TEST(PublishedModel, AWindowDecodesAsOverItsTwin) {
    const auto published = loadFolder(kPublished);
    const auto twin = loadFolder(kTwin);
    foundation::WorkerPool pool(2);
    const LogMelSpectrogram window = patternedWindow();
    const WindowTranscript text = decodedBy(
        *published,
        std::make_shared<const AudioFeatures>(encode(*published->network, window, pool)), pool);
    const WindowTranscript twinText = decodedBy(
        *twin, std::make_shared<const AudioFeatures>(encode(*twin->network, window, pool)), pool);
    // Two empty transcripts would be equal as well; this keeps the comparisons below from passing
    // on nothing.
    EXPECT_FALSE(text.tokens.empty());
    EXPECT_EQ(text.tokens, twinText.tokens);
    ASSERT_EQ(text.segments.size(), twinText.segments.size());
    for (std::size_t i = 0; i < text.segments.size(); ++i) {
        EXPECT_EQ(text.segments[i].text, twinText.segments[i].text);
        EXPECT_EQ(text.segments[i].start, twinText.segments[i].start);
        EXPECT_EQ(text.segments[i].end, twinText.segments[i].end);
    }
    // Exact equality is meant here: both networks give the same logits to the bit, and the same
    // arithmetic then follows.
    EXPECT_EQ(text.meanLogProbability, twinText.meanLogProbability);
    EXPECT_EQ(text.noSpeechProbability, twinText.noSpeechProbability);
}

// A copy of the published folder with one of its JSON files, or the JSON header of its
// tensors, changed.
class AlteredFolder {
  public:
    // The patch is a JSON merge patch: null removes a key, an object is merged into the one
    // already there, and any other value replaces the old one. A patch that gives only a tensor's
    // shape thus keeps its type and byte range.
    AlteredFolder(const std::string& name, const nlohmann::json& patch) {
        for (const auto& entry : fs::directory_iterator(kPublished)) {
            // Expects a flat folder, as copy_file throws for a subfolder.
            fs::copy_file(entry.path(), scratch_.path() / entry.path().filename());
        }
        const fs::path file = scratch_.path() / name;
        if (name == "model.safetensors") {
            patchHeader(file, patch);
            return;
        }
        nlohmann::json document = nlohmann::json::parse(std::ifstream(file));
        document.merge_patch(patch);
        std::ofstream(file, std::ios::trunc) << document.dump();
    }
    const fs::path& path() const { return scratch_.path(); }

  private:
    // The tensors' byte ranges are relative to the end of the header, so they stay as they are.
    static void patchHeader(const fs::path& file, const nlohmann::json& patch) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            // The file starts with the header's length in eight bytes, lowest first: 0x10, 0x01
            // and six zeros give 272. Without the cast to unsigned char, a byte of 0x80 or more
            // could be widened as a negative number and set all the higher bits.
            length |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        }
        nlohmann::json header = nlohmann::json::parse(bytes.substr(8, length));
        header.merge_patch(patch);
        std::string text = header.dump();
        // Spaces after the JSON do not change its meaning and bring the header to a multiple of
        // eight bytes, so the tensor data starts at one too. A text of 13 bytes gets 3 spaces; one
        // of 16 gets none, thanks to the outer remainder.
        text.append((8 - text.size() % 8) % 8, ' ');
        std::string out(8, '\0');
        // Stores the padded size, so this has to come after the padding.
        for (std::size_t i = 0; i < 8; ++i) {
            out[i] = static_cast<char>(static_cast<std::uint64_t>(text.size()) >> (8 * i));
        }
        // The whole old file is in bytes, so it can be overwritten. The tensor data is found by
        // the old header's length, not by the new one.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << out << text << bytes.substr(8 + length);
    }

    platform::testing::ScratchFolder scratch_;
};

TEST(PublishedModel, AFolderOfAnotherNetworkIsAClearError) {
    struct Case {
        const char* file;
        const char* patch;
        const char* message;
    };
    // Each patch breaks one thing and leaves the rest consistent. Five heads do not divide 64; the
    // added proj_out.weight has 64 two-byte values for its 128 bytes, so only its name is wrong;
    // and 32 * 160 * 3 is as many values as 64 * 80 * 3, so the reshaped tensor still fits its
    // byte range.
    const Case cases[] = {
        {"config.json", R"({"encoder_attention_heads": null})",
         "has no head count \"encoder_attention_heads\""},
        {"config.json", R"({"decoder_attention_heads": 5})",
         "the variable 'decoder/num_heads' gives 5 heads, which do not divide the width 64"},
        {"config.json", R"({"activation_function": "relu"})",
         "\"activation_function\" is \"relu\" where this network needs \"gelu\""},
        {"config.json", R"({"tie_word_embeddings": false})",
         "\"tie_word_embeddings\" is false where this network needs true"},
        {"generation_config.json", R"({"no_timestamps_token_id": 3})",
         "gives 3 as no_timestamps_token_id where the vocabulary has 275"},
        {"generation_config.json", R"({"max_initial_timestamp_index": 20})",
         "gives 20 as max_initial_timestamp_index where the token rules allow 50"},
        {"model.safetensors", R"({"model.encoder.layers.1.fc2.bias": null})",
         "has no tensor 'model.encoder.layers.1.fc2.bias'"},
        {"model.safetensors",
         R"({"proj_out.weight": {"dtype": "F16", "shape": [64], "data_offsets": [0, 128]}})",
         "holds the tensor 'proj_out.weight', which is no part of a Whisper model"},
        {"model.safetensors", R"({"model.encoder.conv1.weight": {"shape": [32, 160, 3]}})",
         "the model reads 160 mel bands where this recogniser computes 80"},
        {"generation_config.json", R"({"lang_to_id": {"<|xx|>": 99999}})",
         "\"lang_ids\" holds the token 99999, beyond the model's 1777 tokens"},
    };
    for (const Case& c : cases) {
        // Copied anew for each case, so patches do not add up.
        const AlteredFolder folder(c.file, nlohmann::json::parse(c.patch));
        try {
            loadFolder(folder.path());
            ADD_FAILURE() << c.patch << ": no error";
        } catch (const ModelError& error) {
            // The head count is checked as a variable of the network, so that error names
            // model.safetensors although config.json was patched. The other errors name the
            // patched file.
            const fs::path named =
                std::string(c.message).starts_with("the variable") ? "model.safetensors" : c.file;
            EXPECT_EQ(std::string(error.what()),
                      (folder.path() / named).string() + ": " + c.message)
                << c.patch;
        }
    }
}

}  // namespace
}  // namespace speech::whisper
