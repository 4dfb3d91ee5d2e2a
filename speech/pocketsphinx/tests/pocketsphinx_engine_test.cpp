/*
 * Runs the PocketSphinx engine end to end on real audio and checks the words, their times, the log
 * and what is left on disk. The tests recognise samples with chosen settings and compare whole
 * runs through a text form in which a changed time shows. The fixture points TMPDIR at a folder of
 * its own, so leftover temporary files can be looked for after a run. Failures of the statistics
 * tools are staged with shell scripts in their place, and the signal is sent to a separate
 * decoding process.
 */
#include "speech/pocketsphinx/pocketsphinx_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <span>
#include <sstream>
#include <thread>

#include "foundation/files.h"
#include "platform/process/run_process.h"
#include "speech/common/samples_recording.h"
#include "speech/common/tests/speech_test_audio.h"

namespace fs = std::filesystem;
using namespace platform::speech;
using namespace speech::pocketsphinx;

namespace {

const fs::path kModelRoot = "/usr/share/pocketsphinx/model";

// Cheap beams: these tests are about what reaches the decoder and what leaves it, not accuracy.
RecognitionSettings quickSettings() {
    auto settings = defaultRecognitionSettings();
    const DecoderOptions quick = {{"-beam", "1e-30"},    {"-wbeam", "1e-20"}, {"-pbeam", "1e-25"},
                                  {"-maxhmmpf", "2000"}, {"-fwdflat", "no"},  {"-bestpath", "no"}};
    // Set on both passes, so that a run with adaptation stays cheap too.
    for (const auto& [name, value] : quick) {
        setOption(settings.firstPass, name, value);
        setOption(settings.secondPass, name, value);
    }
    return settings;
}

// Options for the child process, as comma-separated name=value text. The test that uses them ends
// the run while bw is at work.
constexpr const char* kQuickFirstPass = "-beam=1e-30,-maxhmmpf=2000,-fwdflat=no,-bestpath=no";

std::vector<Result> recognise(SpeechEngine& engine, std::span<const int16_t> samples,
                              unsigned decoders = 2) {
    return engine.recognise({"en_US", speech::SamplesRecording(samples), decoders}, [](double) {});
}

// The bundled reading, read once.
const std::vector<int16_t>& sample() {
    static const auto samples = speech_test::readPcm16(speech_test::sampleSpeech());
    return samples;
}

std::string describe(const std::vector<Result>& results) {
    std::ostringstream text;
    // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
    // times, not merely close ones.
    text.precision(17);
    for (const auto& result : results) {
        text << '[' << result.range.start << ' ' << result.range.duration << ']';
        for (const auto& run : result.runs) {
            text << run.text;
            if (run.timeRange) {
                text << '@' << run.timeRange->start << '+' << run.timeRange->duration << '~'
                     << run.confidence.value_or(-1);
            }
        }
        text << '\n';
    }
    return text.str();
}

std::vector<std::string> wordsOf(const std::vector<Result>& results) {
    std::vector<std::string> words;
    for (const auto& result : results) {
        for (const auto& run : result.runs) {
            // Whitespace runs carry no time range, which is what tells them from words.
            if (run.timeRange) {
                words.push_back(run.text);
            }
        }
    }
    return words;
}

class TemporaryHome : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side out of each other's
        // folders.
        folder_ = fs::temp_directory_path() /
                  ("speech-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left its folder behind.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "tmp");
        // Copied into a string before setenv, which may invalidate what getenv returned. An unset
        // TMPDIR is kept as an empty string, and TearDown then unsets it again.
        previous_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
        setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (previous_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", previous_.c_str(), 1);
        }
        fs::remove_all(folder_);
    }
    bool temporaryFolderEmpty() const { return fs::is_empty(folder_ / "tmp"); }
    fs::path folder_;
    std::string previous_;
};

using PocketSphinxEngine = TemporaryHome;

TEST_F(PocketSphinxEngine, SpeechAFewDecibelsAboveLoudNoiseComesOutWhole) {
    auto settings = quickSettings();
    settings.adapt = false;
    auto engine = makePocketSphinxEngine(kModelRoot, settings);
    const auto results = recognise(*engine, speech_test::pcm16(speech_test::speechInNoise(6.0)));
    // The reading has 71 words over 27 s. A cut that kept only the frames well above the noise
    // floor passed a few per cent of this audio to the decoder; now every stretch reaches it.
    // The cheap beams hear 29 words in this noise (21 to 33 under eight other noise seeds; at
    // this level nearly every one is wrong, so it is the count that tells the audio arrived).
    EXPECT_GE(wordsOf(results).size(), 25u) << describe(results);
    // Five windows of 5 s cover 0 to 25 s of the reading. A word counts where it starts: one from
    // 4.9 s to 5.3 s belongs to the first window only.
    for (double window = 0; window < 25; window += 5) {
        bool heard = false;
        for (const auto& result : results) {
            for (const auto& run : result.runs) {
                heard = heard || (run.timeRange && run.timeRange->start >= window &&
                                  run.timeRange->start < window + 5);
            }
        }
        EXPECT_TRUE(heard) << "no word between " << window << " s and " << window + 5 << " s\n"
                           << describe(results);
    }
}

TEST_F(PocketSphinxEngine, TheSameFileGivesTheSameWordsTwiceAndOnAnyNumberOfDecoders) {
    const auto settings = quickSettings();
    // 16 s at 16000 samples a second, 256000 samples.
    const auto speech = std::span(sample()).first(size_t{16} * 16000);  // a few utterances
    const auto oneDecoder =
        describe(recognise(*makePocketSphinxEngine(kModelRoot, settings), speech, 1));
    // One engine recognises twice: the first run is compared for the number of decoders, the
    // second also for anything the engine might carry over from the run before.
    auto engine = makePocketSphinxEngine(kModelRoot, settings);
    EXPECT_EQ(describe(recognise(*engine, speech, 4)), oneDecoder);
    EXPECT_EQ(describe(recognise(*engine, speech, 4)), oneDecoder);
    // A result is one line of the text, so this asks for at least two results; with a single one,
    // several decoders would have nothing to share out.
    EXPECT_GE(std::count(oneDecoder.begin(), oneDecoder.end(), '\n'), 2);
    EXPECT_TRUE(temporaryFolderEmpty());
}

// The product's settings on the sample, measured: 19 of its 71 words wrong (26.8 %) with the
// speaker adaptation, 23 (32.4 %) from the first pass alone, the same on 1, 2, 4 and 15 decoders
// and on every run. The bounds leave two words of margin.
TEST_F(PocketSphinxEngine, TheSampleIsRecognisedAsWellAsMeasuredAndAdaptationImprovesIt) {
    std::vector<std::string> logged;
    auto settings = defaultRecognitionSettings();
    settings.log = [&](const std::string& line) { logged.push_back(line); };
    const auto reference = speech_test::sampleWords();
    // The bounds below are fractions of 71 words and mean nothing for another reading, so the test
    // stops here if the count differs.
    ASSERT_EQ(reference.size(), 71u);
    const double adapted = speech_test::wordErrorRate(
        reference, wordsOf(recognise(*makePocketSphinxEngine(kModelRoot, settings), sample())));
    // A failed adaptation falls back to the first pass's words and logs a line, so an empty log
    // shows that the adapted figure does come from adaptation. The call to front() is evaluated
    // only when the check fails, when there is a line to show.
    EXPECT_TRUE(logged.empty()) << logged.front();
    settings.adapt = false;
    const double firstPass = speech_test::wordErrorRate(
        reference, wordsOf(recognise(*makePocketSphinxEngine(kModelRoot, settings), sample())));
    EXPECT_LE(adapted, 21.0 / 71);
    EXPECT_LE(firstPass, 25.0 / 71);
    // The two bounds overlap, so the order needs its own check: 21 wrong words with adaptation and
    // 20 without would meet both.
    EXPECT_LT(adapted, firstPass);
}

// Each way the statistics tools can fail is logged with its reason, and the words are the first
// pass's, as if no adaptation had been asked for.
TEST_F(PocketSphinxEngine, AFailedAdaptationIsLoggedWithItsReasonAndKeepsTheFirstPassWords) {
    auto settings = quickSettings();
    settings.adapt = false;
    const auto firstPass =
        describe(recognise(*makePocketSphinxEngine(kModelRoot, settings), sample()));
    ASSERT_FALSE(firstPass.empty());
    settings.adapt = true;

    auto script = [](const fs::path& file, const std::string& body) {
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete before it can be run; a file still open for writing cannot be executed.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    };
    const fs::path failingBw = folder_ / "failing-bw", failingSolve = folder_ / "failing-solve";
    fs::create_directories(failingBw);
    fs::create_directories(failingSolve);
    script(failingBw / "bw", "echo 'ERROR: the model definition cannot be read' >&2; exit 1");
    // The real bw is linked in, so that the statistics are collected and the failure comes from
    // mllr_solve.
    fs::create_symlink("/usr/lib/sphinxtrain/bw", failingSolve / "bw");
    script(failingSolve / "mllr_solve", "echo 'no statistics to solve for' >&2; exit 3");
    const struct {
        fs::path tools;
        std::string reason;
    } cases[] = {
        {folder_ / "no-such-tools", "bw could not be started"},
        {failingBw, "bw failed (status 1): ERROR: the model definition cannot be read"},
        {failingSolve, "mllr_solve failed (status 3): no statistics to solve for"},
    };
    for (const auto& c : cases) {
        // A new list for each case, with the log callback set again to write to it, because the
        // previous list is gone by then.
        std::vector<std::string> logged;
        settings.statisticsTools = c.tools;
        settings.log = [&](const std::string& line) { logged.push_back(line); };
        const auto words =
            describe(recognise(*makePocketSphinxEngine(kModelRoot, settings), sample()));
        EXPECT_EQ(words, firstPass) << c.tools;
        // Stops the test when nothing was logged, since the checks below read the first line.
        ASSERT_EQ(logged.size(), 1u) << c.tools;
        EXPECT_NE(logged[0].find("speaker adaptation failed"), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(c.reason), std::string::npos) << logged[0];
        EXPECT_TRUE(temporaryFolderEmpty());
    }
}

TEST_F(PocketSphinxEngine, AModelThatFailsToLoadIsAnErrorAndWritesNothingOnStandardError) {
    const fs::path root = folder_ / "models";
    fs::create_directories(root / "en-us" / "en-us");
    // A lone newline makes each file present and not empty, but the acoustic model's files then
    // lack the opening marks that looksLoadable asks for, such as BMDF or 0.3 in mdef.
    for (const char* name :
         {"en-us/mdef", "en-us/means", "en-us/variances", "en-us/transition_matrices",
          "en-us/feat.params", "en-us/noisedict", "en-us.lm.bin", "cmudict-en-us.dict"}) {
        std::ofstream(root / "en-us" / name) << "\n";
    }
    const fs::path captured = folder_ / "stderr";
    // Descriptor 2 itself is redirected, because C code writes there without passing through
    // std::cerr. The duplicate is kept to put the original back.
    const int saved = ::dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    std::string error;
    // Caught here so that standard error is restored before the checks, whose messages would
    // otherwise end up in the captured file. If nothing is thrown, error stays empty and the first
    // check fails.
    try {
        recognise(*makePocketSphinxEngine(root, quickSettings()), sample());
    } catch (const std::exception& e) {
        error = e.what();
    }
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_NE(error.find("could not be started"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(foundation::readFile(captured), "");
}

// A real run ended by a signal while the statistics tools work leaves no temporary files.
TEST_F(PocketSphinxEngine, ASignalDuringAdaptationLeavesNoTemporaryFiles) {
    const fs::path tools = folder_ / "tools", started = folder_ / "bw-started";
    fs::create_directories(tools);
    // The script leaves a file as a sign that it runs, then becomes the sleep through exec, which
    // holds the adaptation at this step while the signal is sent.
    std::ofstream(tools / "bw") << "#!/bin/sh\ntouch '" << started.string() << "'\nexec sleep 5\n";
    fs::permissions(tools / "bw", fs::perms::owner_all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If exec fails, _exit ends the child at once, without running the test program's exit
    // handlers or flushing its copied buffers.
    if (child == 0) {
        ::execl(QUILLERY_SPEECH_DECODE, QUILLERY_SPEECH_DECODE, "--tools", tools.c_str(),
                "--decoders", "2", "--first", kQuickFirstPass, speech_test::sampleSpeech().c_str(),
                nullptr);
        ::_exit(127);
    }
    // The first pass has to finish before bw starts, hence the long limit; the loop ends within
    // about 50 ms of the sign appearing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(started));
    // Proves that there were files to remove; otherwise the last check would also pass for a run
    // that had written none.
    EXPECT_FALSE(temporaryFolderEmpty());
    ::kill(child, SIGTERM);
    // The child may still be cleaning up when kill returns, so the folder is looked at only after
    // its end.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The process has to die of SIGTERM itself: an ordinary exit after cleaning up, even with a
    // code such as 143, does not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(temporaryFolderEmpty());
}

}  // namespace
