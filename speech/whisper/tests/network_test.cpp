/*
 * Runs the encoder and decoder on a tiny random-weight model and compares their output with
 * float64 reference values, then checks what must hold exactly: stepwise against whole-sequence
 * decoding, a clone against its original, one thread against four. The fixture loads the model and
 * encodes one synthetic window once for the suite; tests open their own DecoderSession over these,
 * since a session grows with each advance. Refused tokens must leave a session's length as it was.
 * The last test decodes a real recording if the published model's folder is available.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/worker_pool.h"
#include "platform/audio/audio_file.h"
#include "platform/process/current_process.h"
#include "speech/whisper/decoder.h"
#include "speech/whisper/encoder.h"
#include "speech/whisper/log_mel.h"
#include "speech/whisper/tensor_ops.h"
#include "speech/whisper/tests/network_reference.h"
#include "speech/whisper/vocabulary.h"
#include "speech/whisper/whisper_model.h"

namespace speech::whisper {
namespace {

namespace ref = reference;

// The reference's input window, from the same integer formula.
LogMelSpectrogram referenceWindow() {
    LogMelSpectrogram mel;
    mel.frames = kWindowFrames;
    mel.values.resize(static_cast<std::size_t>(kMelBands) * kWindowFrames);
    for (int band = 0; band < kMelBands; ++band) {
        for (int frame = 0; frame < kWindowFrames; ++frame) {
            // Values lie band by band, kWindowFrames to a band. The remainder runs from 0 to 100,
            // so the values run from -1 to 1: band 2, frame 3 gives (74 + 33) % 101 = 6 and so
            // -0.88. A change to this formula would make every reference number in the header
            // meaningless.
            mel.values[static_cast<std::size_t>(band) * kWindowFrames + frame] =
                static_cast<float>(((band * 37 + frame * 11) % 101) / 50.0 - 1.0);
        }
    }
    return mel;
}

class TinyNetwork : public ::testing::Test {
  protected:
    // Runs once, before the suite's first test. The model has to be loaded before the window can
    // be encoded with it, and both are kept as pointers to const, so no test can alter what the
    // next one sees.
    static void SetUpTestSuite() {
        model_ = WhisperModel::load(std::filesystem::path(WHISPER_TINY_MODEL) / "model.bin");
        audio_ = std::make_shared<const AudioFeatures>(encode(*model_, referenceWindow(), pool()));
    }
    static void TearDownTestSuite() {
        audio_.reset();
        model_.reset();
    }

    static foundation::WorkerPool& pool() {
        // Made on the first call and kept until the program ends, so it outlives each session that
        // is handed a reference to it.
        static foundation::WorkerPool shared(2);
        return shared;
    }
    static DecoderSession session() { return DecoderSession(model_, audio_, pool()); }
    // The count must not exceed kTokens.size(), as the end iterator is simply moved that far.
    static std::vector<int> tokens(std::size_t count) {
        return {ref::kTokens.begin(), ref::kTokens.begin() + static_cast<std::ptrdiff_t>(count)};
    }

    static std::shared_ptr<const WhisperModel> model_;
    static std::shared_ptr<const AudioFeatures> audio_;
};

std::shared_ptr<const WhisperModel> TinyNetwork::model_;
std::shared_ptr<const AudioFeatures> TinyNetwork::audio_;

// Within float32's rounding of a computation this deep.
void expectNear(double actual, double expected) {
    // The absolute part serves values near zero and the relative part large ones: 1.0 may be off
    // by about 0.00022, the logit 40193.7828 by about 0.8.
    EXPECT_NEAR(actual, expected, 2e-4 + 2e-5 * std::abs(expected));
}

// The decoder computes each row of its products alone, so feeding tokens at once or one by one,
// alone or in a batch, gives the same bits.
void expectSameLogits(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    // Compares with ==, without tolerance; a NaN would fail even if both sides had it, since it
    // never equals itself.
    EXPECT_TRUE(actual == expected);
}

TEST_F(TinyNetwork, EncoderMatchesTheReference) {
    ASSERT_EQ(audio_->positions, 1500U);
    ASSERT_EQ(audio_->width, 64U);
    for (std::size_t i = 0; i < ref::kEncoderValues.size(); ++i) {
        SCOPED_TRACE(i);
        // Position 17, channel 31 is element 17 * 64 + 31 = 1119. The last reference entry, 1499
        // and 63, is the last element of all, which is why the two sizes are asserted first.
        expectNear(audio_->values[static_cast<std::size_t>(ref::kEncoderPositions[i]) * 64 +
                                  static_cast<std::size_t>(ref::kEncoderChannels[i])],
                   ref::kEncoderValues[i]);
    }
}

TEST_F(TinyNetwork, LogitsMatchTheReference) {
    DecoderSession decoder = session();
    const std::vector<int> all = tokens(ref::kTokens.size());
    // The prefix goes in with one call and the other eight tokens one at a time, so both ways of
    // feeding are held to the reference. Each call returns the logits that follow its last token.
    const std::vector<float> prefix = decoder.advance(std::span(all).first(ref::kPrefix));
    std::vector<float> final;
    for (std::size_t n = ref::kPrefix; n < all.size(); ++n) {
        final = decoder.advance(std::span(all).subspan(n, 1));
    }
    EXPECT_EQ(decoder.length(), all.size());
    ASSERT_EQ(final.size(), model_->dimensions().vocabularySize);
    for (std::size_t i = 0; i < ref::kLogitIds.size(); ++i) {
        SCOPED_TRACE(ref::kLogitIds[i]);
        const auto id = static_cast<std::size_t>(ref::kLogitIds[i]);
        expectNear(prefix[id], ref::kPrefixLogits[i]);
        expectNear(final[id], ref::kFinalLogits[i]);
    }
    // The search starts at id 1, but the distance is taken from begin(), so the result is still a
    // token id.
    EXPECT_EQ(std::max_element(final.begin() + 1, final.end()) - final.begin(), ref::kFinalBest);
}

TEST_F(TinyNetwork, TheCacheGivesWhatTheWholeSequenceGives) {
    const std::vector<int> all = tokens(ref::kTokens.size());
    DecoderSession whole = session();
    const std::vector<float> atOnce = whole.advance(all);
    DecoderSession stepwise = session();
    std::vector<float> oneByOne;
    for (const int token : all) {
        oneByOne = stepwise.advance(std::span(&token, 1));
    }
    expectSameLogits(oneByOne, atOnce);
}

TEST_F(TinyNetwork, ACloneContinuesAsTheOriginalDoes) {
    const std::vector<int> all = tokens(ref::kTokens.size());
    DecoderSession original = session();
    // Six tokens are common history, and then each side is fed the other six itself. The copy goes
    // first, so a cache shared by the two would show in the original's length or logits.
    original.advance(std::span(all).first(6));
    const std::unique_ptr<TokenScorer> copy = original.clone();
    EXPECT_EQ(copy->length(), 6U);
    const std::vector<float> fromCopy = copy->advance(std::span(all).subspan(6));
    // The copy's tokens do not reach the original's cache.
    EXPECT_EQ(original.length(), 6U);
    EXPECT_EQ(original.advance(std::span(all).subspan(6)), fromCopy);
}

TEST_F(TinyNetwork, OneAndFourThreadsGiveTheSameBits) {
    const std::vector<int> all = tokens(ref::kTokens.size());
    std::vector<std::vector<float>> results;
    std::vector<std::vector<float>> encoded;
    for (const unsigned threads : {1U, 4U}) {
        foundation::WorkerPool pool(threads);
        encoded.push_back(encode(*model_, referenceWindow(), pool).values);
        // Reads the suite's audio_ rather than the encoding just made, so a difference between the
        // encoders cannot pass for one between the decoders.
        DecoderSession decoder(model_, audio_, pool);
        decoder.advance(std::span(all).first(3));
        results.push_back(decoder.advance(std::span(all).subspan(3)));
    }
    EXPECT_TRUE(encoded[0] == encoded[1]);
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(TinyNetwork, TheTextContextIsTheLimit) {
    DecoderSession decoder = session();
    // Fills all places but one, then the last: a context that is exactly full is still accepted,
    // and only the token after it throws.
    const std::vector<int> many(model_->dimensions().textContext - 1, 262);
    decoder.advance(many);
    decoder.advance(tokens(1));
    EXPECT_EQ(decoder.length(), model_->dimensions().textContext);
    EXPECT_THROW(decoder.advance(tokens(1)), std::length_error);
    EXPECT_EQ(decoder.length(), model_->dimensions().textContext);

    DecoderSession fresh = session();
    // One call that is too long must be refused as a whole, leaving the length at 0 instead of
    // feeding the tokens that would fit.
    const std::vector<int> tooMany(model_->dimensions().textContext + 1, 262);
    EXPECT_THROW(fresh.advance(tooMany), std::length_error);
    EXPECT_EQ(fresh.length(), 0U);
}

TEST_F(TinyNetwork, BadInputsAreRefused) {
    DecoderSession decoder = session();
    EXPECT_THROW(decoder.advance({}), std::invalid_argument);
    // Ids run from 0 to vocabularySize - 1, so this is the first one past the end.
    const int outside[] = {static_cast<int>(model_->dimensions().vocabularySize)};
    EXPECT_THROW(decoder.advance(outside), std::invalid_argument);
    const int negative[] = {-1};
    EXPECT_THROW(decoder.advance(negative), std::invalid_argument);
    EXPECT_EQ(decoder.length(), 0U);

    LogMelSpectrogram short_ = referenceWindow();
    // Frames and values shrink together, so the window agrees with itself and only its length is
    // wrong.
    short_.frames = 2000;
    short_.values.resize(static_cast<std::size_t>(kMelBands) * 2000);
    EXPECT_THROW(encode(*model_, short_, pool()), std::invalid_argument);
    // Holds the 10 * 32 = 320 values its sizes promise, but is 32 wide where the model is 64.
    auto narrow = std::make_shared<AudioFeatures>(AudioFeatures{10, 32, std::vector<float>(320)});
    EXPECT_THROW(DecoderSession(model_, narrow, pool()), std::invalid_argument);
}

// The published tiny.en model reads the bundled sample's opening: greedy choice of the likeliest
// token, no decoding rules, a few words checked.
TEST(RealWhisperNetwork, TinyEnglishReadsTheSample) {
    const auto folder = platform::environmentVariable("QUILLERY_WHISPER_TINY_EN");
    if (!folder || !std::filesystem::exists(std::filesystem::path(*folder) / "model.bin")) {
        GTEST_SKIP() << "no tiny.en model folder in QUILLERY_WHISPER_TINY_EN";
    }
    const std::filesystem::path sample =
        std::filesystem::path(QUILLERY_SAMPLES) / "sense-and-sensibility.wav";
    const std::vector<float> samples = platform::audio::readFirstChannel(sample);
    const auto model = WhisperModel::load(std::filesystem::path(*folder) / "model.bin");
    const Vocabulary vocabulary = Vocabulary::loadFrom(*folder);
    foundation::WorkerPool pool(2);
    const auto audio =
        std::make_shared<const AudioFeatures>(encode(*model, logMelWindow(samples), pool));

    DecoderSession decoder(model, audio, pool);
    std::vector<int> text;
    // Nothing here suppresses timestamp tokens, so the second start token is what asks the model
    // for plain text.
    const std::vector<int> start = {vocabulary.special().startOfTranscript,
                                    vocabulary.special().noTimestamps};
    std::vector<float> logits = decoder.advance(start);
    // Sixteen tokens at most are enough for the opening words. The end token breaks the loop
    // before it is added to the text.
    for (int step = 0; step < 16; ++step) {
        const int best =
            static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (best == vocabulary.special().endOfText) {
            break;
        }
        text.push_back(best);
        logits = decoder.advance(std::span(&best, 1));
    }
    const std::string words = vocabulary.text(text);
    EXPECT_NE(words.find("John"), std::string::npos) << words;
    EXPECT_NE(words.find("leisure"), std::string::npos) << words;
}

}  // namespace
}  // namespace speech::whisper
