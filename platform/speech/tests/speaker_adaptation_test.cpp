/*
 * Runs the real decoder and the sphinxtrain tools on the opening of a speech sample, so the
 * English model and the tools must be installed at the paths used here. Audio becomes cepstra, the
 * cepstra are decoded to words, and both go to collectStatistics, whose result solveMllr turns
 * into a transform.
 */
#include "platform/speech/speaker_adaptation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/audio/audio_file.h"
#include "platform/speech/sphinx_decoder.h"
#include "platform/speech/temporary_folder.h"
#include "platform/speech/tests/speech_test_audio.h"

namespace fs = std::filesystem;
using namespace platform::speech;

namespace {

const fs::path kModel = "/usr/share/pocketsphinx/model/en-us";

ModelFiles englishModel() {
    return {"en_US", kModel / "en-us", kModel / "en-us.lm.bin", kModel / "cmudict-en-us.dict"};
}

std::vector<int16_t> sampleOpening() {
    auto speech = platform::audio::readFirstChannel(speech_test::sampleSpeech());
    // Eight seconds at 16 kHz, 128000 samples; a shorter recording would be filled up with zeros.
    speech.resize(size_t{8} * 16000);
    std::vector<int16_t> pcm(speech.size());
    std::transform(speech.begin(), speech.end(), pcm.begin(), [](float sample) {
        // Clamped before scaling because a sample beyond 1 would not fit into 16 bits: 1.0 becomes
        // 32767 and -1.0 becomes -32767.
        return static_cast<int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767);
    });
    return pcm;
}

TEST(SpeakerWarp, AWarpChangesOnlyTheCepstraAskedForIt) {
    const SphinxDecoder decoder(englishModel(), {{"-fwdflat", "no"}});
    const auto pcm = sampleOpening();
    const auto plain = decoder.cepstra(pcm);
    const auto warped = decoder.cepstra(pcm, 1.16);
    // The warp bends the frequency axis and not time, so the number of frames stays.
    EXPECT_EQ(warped.frames(), plain.frames());
    EXPECT_NE(warped.values, plain.values);
    EXPECT_EQ(decoder.cepstra(pcm).values, plain.values);  // the decoder's own settings are kept
    EXPECT_EQ(decoder.cepstra(pcm, 1.0).values, plain.values);
}

TEST(SpeakerAdaptation, TheRecognisedWordsFitTheAudioBetterThanOthersAndGiveATransform) {
    SphinxDecoder decoder(englishModel(), {{"-fwdflat", "no"}});
    const auto cepstra = decoder.cepstra(sampleOpening());
    const auto words = wordsOf(decoder.decode(cepstra, 0));
    // With very few words the reversed order would hardly differ, and the comparison below would
    // say little.
    ASSERT_GE(words.size(), 5u);
    // The same words in the wrong order, so that only their fit to the audio differs and not their
    // number.
    auto reversed = words;
    std::reverse(reversed.begin(), reversed.end());

    TemporaryFolder folder("speaker-adaptation-test-");
    ASSERT_TRUE(prepareAdaptationModel(englishModel().acousticModel, folder.path() / "model"));
    auto likelihood = [&](const std::vector<std::string>& transcript, const std::string& name) {
        // Both runs share the prepared model, but each has its own folder for the files the tools
        // write.
        const AdaptationJob job{englishModel(), "/usr/lib/sphinxtrain", folder.path() / "model",
                                folder.path() / name};
        std::string failure;
        auto statistics = collectStatistics(job, {{&cepstra, transcript}}, failure);
        EXPECT_TRUE(statistics) << failure;
        if (statistics && name == "recognised") {
            EXPECT_TRUE(solveMllr(job, *statistics, failure)) << failure;
        }
        // The 0 given on failure also fails the comparisons below: it is not under 0, nor under a
        // negative likelihood.
        return statistics ? statistics->logLikelihood : 0.0;
    };
    const double recognised = likelihood(words, "recognised");
    EXPECT_LT(recognised, 0);
    EXPECT_LT(likelihood(reversed, "reversed"), recognised);
}

TEST(SpeakerAdaptation, NothingToAdaptToIsAFailureWithItsReason) {
    TemporaryFolder folder("speaker-adaptation-test-");
    const Cepstra silence;
    const AdaptationJob job{englishModel(), "/usr/lib/sphinxtrain", folder.path() / "model",
                            folder.path() / "job"};
    std::string failure;
    // A word without any frames of audio does not count as something to adapt to. The model folder
    // is never prepared here, so this must be found out before the model is needed.
    EXPECT_FALSE(collectStatistics(job, {{&silence, {"hello"}}}, failure));
    EXPECT_EQ(failure, "no words to adapt to");
}

}  // namespace
