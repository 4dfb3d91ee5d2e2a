/*
 * Checks speaker adaptation end to end against an installed US English model. The first tests pin
 * down that cepstra depend on nothing but the samples and the warp, whichever decoder, earlier
 * call or thread computes them. The later ones take recognised words through the statistics to a
 * transform, and try the dictionary cutting and the empty input on their own. Files are written to
 * a temporary folder made by each test that needs one.
 */
#include "speech/pocketsphinx/speaker_adaptation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/audio/audio_file.h"
#include "platform/files/temporary_folder.h"
#include "speech/common/tests/speech_test_audio.h"
#include "speech/pocketsphinx/adaptation_model.h"
#include "speech/pocketsphinx/sphinx_decoder.h"

namespace fs = std::filesystem;
using namespace speech::pocketsphinx;
using platform::TemporaryFolder;

namespace {

const fs::path kModel = "/usr/share/pocketsphinx/model/en-us";

ModelFiles englishModel() {
    return {"en_US", kModel / "en-us", kModel / "en-us.lm.bin", kModel / "cmudict-en-us.dict"};
}

// Gives exactly eight seconds, 128000 samples: a longer recording is cut, a shorter one is padded
// with zeros by the resize.
std::vector<int16_t> sampleOpening() {
    auto speech = platform::audio::readFirstChannel(speech_test::sampleSpeech());
    speech.resize(size_t{8} * 16000);
    std::vector<int16_t> pcm(speech.size());
    std::transform(speech.begin(), speech.end(), pcm.begin(), [](float sample) {
        // The clamp comes before the scaling because a float beyond the 16-bit range must not be
        // cast: 1.5 becomes 32767, and 0.5 becomes 16383 as the cast drops the fraction.
        return static_cast<int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767);
    });
    return pcm;
}

TEST(SpeakerWarp, AWarpChangesOnlyTheCepstraAskedForIt) {
    const SphinxDecoder decoder(englishModel(), {{"-fwdflat", "no"}});
    const auto pcm = sampleOpening();
    const auto plain = decoder.cepstra(pcm);
    const auto warped = decoder.cepstra(pcm, 1.16);
    // A warp alters the values within the frames, not how many frames the samples give.
    EXPECT_EQ(warped.frames(), plain.frames());
    EXPECT_NE(warped.values, plain.values);
    EXPECT_EQ(decoder.cepstra(pcm).values, plain.values);  // the decoder's own settings are kept
    EXPECT_EQ(decoder.cepstra(pcm, 1.0).values, plain.values);
}

// The library keeps a warp's parameters in process-wide state that every front end it makes
// (a decoder's own included) reads and writes; none of that may reach our cepstra.
TEST(SpeakerWarp, AWarpHoldsWhateverWasMadeBeforeIt) {
    const SphinxDecoder decoder(englishModel(), {{"-fwdflat", "no"}});
    const auto pcm = sampleOpening();
    const auto warped = decoder.cepstra(pcm, 1.2);
    // Building a second decoder between two equal calls makes a further front end, which must not
    // disturb the first decoder's warp.
    const SphinxDecoder another(englishModel(), {{"-fwdflat", "no"}});
    EXPECT_EQ(decoder.cepstra(pcm, 1.2).values, warped.values);
    EXPECT_EQ(another.cepstra(pcm, 1.2).values, warped.values);
    // The result is dropped on purpose: the call is here for what an unwarped computation might
    // leave behind for the warped one after it.
    decoder.cepstra(pcm);
    EXPECT_EQ(decoder.cepstra(pcm, 1.2).values, warped.values);
}

TEST(SpeakerWarp, WarpsOnManyThreadsAtOnceGiveTheCepstraOfOne) {
    const std::vector<double> warps = {0.88, 1.0, 1.2};
    auto pcm = sampleOpening();
    // Two seconds are enough here, since the threads compute these cepstra 180 times between them.
    pcm.resize(size_t{2} * 16000);
    std::vector<Cepstra> expected;
    {
        // The expected values come from one thread, and this decoder is gone before the others
        // start.
        const SphinxDecoder decoder(englishModel(), {{"-fwdflat", "no"}});
        for (const double warp : warps) {
            expected.push_back(decoder.cepstra(pcm, warp));
        }
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Built inside the thread, so that making a decoder also overlaps with the warps the
            // other threads are computing.
            const SphinxDecoder decoder(englishModel(), {{"-fwdflat", "no"}});
            for (size_t round = 0; round < 30; ++round) {
                // The thread number shifts the order, so neighbouring threads ask for different
                // warps in the same round: in round 1, thread 0 takes index 1 (1.0) and thread 4
                // takes 5 % 3 = 2 (1.2).
                const size_t w = (t + round) % warps.size();
                // A mismatch adds one to the atomic counter, which is compared once, after the
                // joins.
                wrong += decoder.cepstra(pcm, warps[w]).values != expected[w].values;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST(SpeakerAdaptation, TheRecognisedWordsFitTheAudioBetterThanOthersAndGiveATransform) {
    SphinxDecoder decoder(englishModel(), {{"-fwdflat", "no"}});
    const auto cepstra = decoder.cepstra(sampleOpening());
    const auto words = wordsOf(decoder.decode(cepstra, 0));
    // With too few words the reversed transcript would hardly differ from the recognised one, so
    // the test stops here.
    ASSERT_GE(words.size(), 5u);
    auto reversed = words;
    std::reverse(reversed.begin(), reversed.end());

    TemporaryFolder folder("speaker-adaptation-test-");
    // Prepared once and before the first job, as the jobs below are all handed this folder.
    ASSERT_TRUE(prepareAdaptationModel(englishModel().acousticModel, folder.path() / "model"));
    // Scores a transcript against the same cepstra, each name with a job folder of its own. A
    // failure returns 0.0, which cannot pass for a score: recognised must be below zero, and
    // reversed below that.
    auto likelihood = [&](const std::vector<std::string>& transcript, const std::string& name,
                          const ModelFiles& model = englishModel()) {
        const AdaptationJob job{model, "/usr/lib/sphinxtrain", folder.path() / "model",
                                folder.path() / name};
        std::string failure;
        auto statistics = collectStatistics(job, {{&cepstra, transcript}}, failure);
        EXPECT_TRUE(statistics) << failure;
        // The transform is solved for the recognised words alone; the other runs are only compared
        // by likelihood.
        if (statistics && name == "recognised") {
            EXPECT_TRUE(solveMllr(job, *statistics, failure)) << failure;
        }
        return statistics ? statistics->logLikelihood : 0.0;
    };
    const double recognised = likelihood(words, "recognised");
    EXPECT_LT(recognised, 0);
    EXPECT_LT(likelihood(reversed, "reversed"), recognised);

    auto withItsWords = englishModel();
    withItsWords.dictionary = folder.path() / "dictionary";
    ASSERT_TRUE(writeDictionaryFor(englishModel().dictionary, {words.begin(), words.end()},
                                   withItsWords.dictionary));
    // Compared exactly, not nearly: a dictionary cut down to the transcript's words must not
    // change the score at all.
    EXPECT_EQ(likelihood(words, "its words only", withItsWords), recognised);
}

TEST(SpeakerAdaptation, ADictionaryForSomeWordsHoldsAllTheirPronunciationsAndNoOthers) {
    TemporaryFolder folder("speaker-adaptation-test-");
    const auto full = folder.path() / "full", smaller = folder.path() / "smaller";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read. "reader" begins like the wanted "read", and "the" is followed by a tab
    // instead of a space.
    std::ofstream(full) << "read R IY D\nread(2) R EH D\nreader R IY D ER\na AH\n"
                           "a(2) EY\nthe\tDH AH\nzebra Z IY B R AH\n";
    // A word without an entry, such as "missing", does not make the call fail.
    ASSERT_TRUE(writeDictionaryFor(full, {"read", "the", "zebra", "missing"}, smaller));
    std::ifstream written(smaller);
    const std::string text((std::istreambuf_iterator<char>(written)), {});
    // Lines are expected as they stood, in the order of the full dictionary and with the tab kept.
    EXPECT_EQ(text, "read R IY D\nread(2) R EH D\nthe\tDH AH\nzebra Z IY B R AH\n");
    EXPECT_FALSE(writeDictionaryFor(folder.path() / "none", {"read"}, smaller));
}

TEST(SpeakerAdaptation, NothingToAdaptToIsAFailureWithItsReason) {
    TemporaryFolder folder("speaker-adaptation-test-");
    // Default-made cepstra hold no values. The transcript below does have a word, so it is the
    // missing audio that leaves nothing to adapt to.
    const Cepstra silence;
    const AdaptationJob job{englishModel(), "/usr/lib/sphinxtrain", folder.path() / "model",
                            folder.path() / "job"};
    std::string failure;
    EXPECT_FALSE(collectStatistics(job, {{&silence, {"hello"}}}, failure));
    EXPECT_EQ(failure, "no words to adapt to");
}

}  // namespace
