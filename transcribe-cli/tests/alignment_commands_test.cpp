// The align, reference and selftest commands run as the real program against fixture models.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/utf8.h"
#include "platform/files/atomic_file.h"
#include "platform/process/run_process.h"
#include "speech/common/tests/speech_test_audio.h"
#include "speech/pocketsphinx/tests/synthetic_words.h"
#include "transcribe-cli/tests/common_words.h"
#include "transcribe-cli/tests/temporary_folder_test.h"

namespace fs = std::filesystem;
using foundation::Json;

namespace {

// Gives each test a models folder and three seconds of pink noise in speech_, enough where the
// audio only has to decode. Tests that measure where words land call speakFiveWords() instead,
// since noise has no words to find.
class AlignmentCommandsTest : public quillery::testing::TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        fs::create_directories(dir_ / "models");
        speech_ = dir_ / "speech.wav";
        // Three seconds at 44.1 kHz stereo, so every run converts it.
        ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:a=0.3:r=44100", "-ac", "2",
                speech_.string()});
    }

    // Five words spoken at known times, written to words.wav in the folder.
    speech_test::TimedSpeech speakFiveWords() {
        fs::create_directories(dir_ / "voice");
        auto speech = speech_test::speakWords({"yellow", "garden", "window", "monday", "banana"},
                                              dir_ / "voice");
        // The samples are already in memory, so the voice folder can go before words.wav is
        // written from them.
        fs::remove_all(dir_ / "voice");
        speech_test::writeWav16k(dir_ / "words.wav", speech.samples);
        return speech;
    }

    static fs::path fixture(const std::string& name) {
        return fs::path(QUILLERY_FIXTURES) / (name + ".mlmodelc");
    }

    // The options put in front keep ffmpeg quiet except for errors and let it overwrite a file
    // without asking. A failed ASSERT leaves only this function, so the calling test goes on with
    // the failure recorded.
    static void ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"-loglevel", "error", "-y"});
        ASSERT_EQ(platform::runProcess("/usr/bin/ffmpeg", args).status, 0);
    }

    // The command failed with `status`, said `message` (when given), printed nothing and left
    // no temporary file.
    void expectFailure(const platform::ProcessResult& result, int status,
                       const std::string& message = "") {
        // The checks here are EXPECTs, so a wrong status still shows what the program wrote.
        EXPECT_EQ(result.status, status) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_TRUE(result.standardError.starts_with("quillery-transcribe: "));
        // Exactly one newline means that neither a library's warning nor a line break inside a
        // file name got into the message.
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
            << "one line: " << result.standardError;
        // Without a message only the status, the prefix and the single line are checked.
        if (!message.empty()) {
            EXPECT_EQ(result.standardError, "quillery-transcribe: " + message + "\n");
        }
        EXPECT_TRUE(temporaryFolderIsEmpty());
    }

    fs::path speech_;
};

// The reference command's own output is saved as selftest.json, so the first selftest compares the
// model with itself. The file is then changed in two ways, once in its labels and once in its
// length, and each has to give its own message.
TEST_F(AlignmentCommandsTest, ReferenceThenSelftestPassesAndAChangedReferenceFails) {
    const auto model = dir_ / "models" / "tiny.mlmodelc";
    // The model is copied so that selftest.wav and selftest.json can lie beside it in the models
    // folder, where the selftest looks for them.
    fs::copy(fixture("tiny"), model, fs::copy_options::recursive);
    fs::copy(speech_, dir_ / "models" / "selftest.wav");
    const auto reference =
        runProgram({"reference", "--audio", speech_.string(), "--model", model.string()});
    ASSERT_EQ(reference.status, 0) << reference.standardError;
    const Json fingerprint = Json::parse(reference.standardOutput);
    EXPECT_EQ(fingerprint["variant"], "fixture-tiny-1");
    // Three seconds of audio at 20 ms a frame give 150 labels.
    EXPECT_EQ(fingerprint["argmax"].size(), 150u);
    platform::writeFileAtomically(dir_ / "models" / "selftest.json", reference.standardOutput);

    // The reference was made without --cpu-only, so this run also shows that the CPU alone comes
    // close enough to it.
    auto selftest = runProgram({"selftest", "--model", model.string(), "--cpu-only"});
    EXPECT_EQ(selftest.status, 0) << selftest.standardError;
    EXPECT_EQ(selftest.standardOutput, "selftest ok\n");

    Json changed = fingerprint;
    for (size_t i = 0; i < 10; ++i) {
        // The remainder keeps each changed label within 0 to 28, and adding one makes sure that it
        // differs. Ten changed labels of 150 leave 140 alike, which is the 93.3% in the message
        // below.
        changed["argmax"][i] = (changed["argmax"][i].get<int>() + 1) % 29;
    }
    platform::writeFileAtomically(dir_ / "models" / "selftest.json", changed.dump());
    selftest = runProgram({"selftest", "--model", model.string()});
    EXPECT_EQ(selftest.status, 1);
    // The comparison stops before the mean difference, so the test does not depend on that figure.
    EXPECT_TRUE(selftest.standardError.starts_with(
        "quillery-transcribe: model output differs from its reference (argmax 93.3%, mean |d| "))
        << selftest.standardError;

    changed = fingerprint;
    // One label fewer makes 149 against the model's 150, which is reported as a difference in
    // length and not as a share of differing labels.
    changed["argmax"].erase(0);
    platform::writeFileAtomically(dir_ / "models" / "selftest.json", changed.dump());
    expectFailure(runProgram({"selftest", "--model", model.string()}), 1,
                  "model fingerprint has 150 frames, reference 149");
}

TEST_F(AlignmentCommandsTest, SelftestChecksTheModelOnlyWithBothReferenceFiles) {
    const auto models = dir_ / "models";
    // An empty folder cannot be loaded as a model, so a run that passes with it shows that the
    // model check was skipped.
    const auto broken = models / "broken.mlmodelc";
    fs::create_directories(broken);
    fs::copy(speech_, models / "selftest.wav");
    auto result = runProgram({"selftest", "--model", broken.string()});
    EXPECT_EQ(result.standardOutput, "selftest ok\n");  // no selftest.json yet
    // With both files present the check runs. An empty object is enough for that, since the test
    // asks only that the failure come from the model check.
    write("models/selftest.json", "{}");
    result = runProgram({"selftest", "--model", broken.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.standardError.starts_with("quillery-transcribe: model check: "))
        << result.standardError;
}

TEST_F(AlignmentCommandsTest, AlignRetimesADocumentAndKeepsWhatItDoesNotTouch) {
    // The first segment has fields that must survive the alignment, such as the confidence and the
    // recogniser's statistics. The second has no words at all and must pass through as it came.
    const auto transcript = write("in.json", R"({
        "language": "en-US",
        "stats": {"recognizer": {"words": 2}},
        "segments": [
            {"start": 0.5, "end": 2.0, "text": "hello world", "words": [
                {"word": "Hello", "time": 0.5, "dur": 0.6, "confidence": 0.9},
                {"word": "world.", "time": 1.2, "dur": 0.8}]},
            {"note": "no words here"}
        ]})");
    const auto result = runProgram({"align", "--audio", speech_.string(), "--transcript",
                                    transcript.string(), "--model", fixture("tiny").string()});
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_TRUE(temporaryFolderIsEmpty());
    const Json document = Json::parse(result.standardOutput);
    EXPECT_EQ(document["language"], "en-US");
    // The aligner's statistics are added beside the recogniser's and do not replace them.
    EXPECT_EQ(document["stats"]["recognizer"], (Json{{"words", 2}}));
    const auto& aligner = document["stats"]["aligner"];
    // The count covers entries not checked below, so adding a statistic means changing it.
    EXPECT_EQ(aligner.size(), 11u);
    EXPECT_EQ(aligner["refinement"], (Json{{"windows", 1}, {"refinedWindows", 0}}))
        << "noise holds no word for the search to pass through";
    EXPECT_EQ(aligner["model"], "tiny.mlmodelc");
    EXPECT_EQ(aligner["variant"], "fixture-tiny-1");
    EXPECT_EQ(aligner["computeUnits"], "all");
    // The length is in seconds of media, so converting from 44.1 kHz stereo does not change it.
    EXPECT_EQ(aligner["audioSeconds"], 3.0);
    // The segment without words is counted as well.
    EXPECT_EQ(aligner["segments"], 2);
    const auto& segment = document["segments"][0];
    // A segment counts as aligned by the CTC placement alone, even though no window was refined.
    EXPECT_EQ(segment["aligned"], true);
    EXPECT_EQ(segment["text"], "hello world");
    EXPECT_EQ(segment["words"][0]["confidence"], 0.9);
    // Comparing the whole object shows that no "aligned" or other field was added to it.
    EXPECT_EQ(document["segments"][1], (Json{{"note", "no words here"}}));
}

TEST_F(AlignmentCommandsTest, AnEmptySegmentListStillNeedsTheModel) {
    const auto transcript = write("empty.json", R"({"segments": []})");
    const auto ok = runProgram({"align", "--audio", speech_.string(), "--transcript",
                                transcript.string(), "--model", fixture("tiny").string()});
    ASSERT_EQ(ok.status, 0);
    // No window is run here, yet the same transcript fails below with a model that does not exist:
    // the model is loaded whether or not there is anything to align.
    EXPECT_EQ(Json::parse(ok.standardOutput)["stats"]["aligner"]["windows"], 0);
    expectFailure(
        runProgram({"align", "--audio", speech_.string(), "--transcript", transcript.string(),
                    "--model", (dir_ / "nowhere.mlmodelc").string()}),
        1);
}

TEST_F(AlignmentCommandsTest, BadInputFailsClearlyWithStatusOne) {
    // The word has neither time nor duration, so the cases that use this transcript also rely on
    // those being optional.
    const auto good = write("good.json", R"({"segments": [{"words": [{"word": "hi"}]}]})");
    const auto junk = write("junk.wav", std::string(5000, 'x'));
    // An empty transcript stands for good.json, which the cases with faulty audio or a faulty
    // model use.
    struct Case {
        std::string transcript;
        fs::path audio;
        fs::path model;
        std::string message;  // empty: only the prefix is checked
    };
    // Each case has a single fault and is otherwise good, so its message can come from nothing
    // else. The transcripts come first, then the audio and the models, and last a list nested
    // 100000 deep against a limit of 64.
    const Case cases[] = {
        {"{\"segments\": [", speech_, fixture("tiny"), ""},
        {"42", speech_, fixture("tiny"), ""},
        {"[1, 2]", speech_, fixture("tiny"), "the transcript is not a JSON object"},
        {"{\"words\": []}", speech_, fixture("tiny"), "transcript has no segments"},
        {"{\"segments\": [1, \"two\"]}", speech_, fixture("tiny"), "transcript has no segments"},
        {"", junk, fixture("tiny"), "could not decode " + junk.string()},
        {"", speech_, dir_ / "missing.mlmodelc", ""},
        {"", speech_, fixture("classes32"), "model has 32 labels, expected 29"},
        {"", speech_, fixture("broken-code"), ""},
        // Once a crash in the parser and 5 GB of output: refused before any work.
        {"{\"segments\": [{\"words\": " + std::string(100000, '[') + std::string(100000, ']') +
             "}]}",
         speech_, fixture("tiny"), "the transcript is nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        const auto transcript = c.transcript.empty() ? good : write("case.json", c.transcript);
        // The transcript is cut to 80 characters because the nested one runs to more than 200000.
        SCOPED_TRACE(c.transcript.substr(0, 80) + " " + c.audio.string() + " " + c.model.string());
        expectFailure(runProgram({"align", "--audio", c.audio.string(), "--transcript",
                                  transcript.string(), "--model", c.model.string()}),
                      1, c.message);
    }
}

TEST_F(AlignmentCommandsTest, AMillionOverlappingSegmentsAreRefusedAtOnce) {
    // Once read in time growing with the square of the segments, then a model run for each.
    std::string text = "{\"segments\": [";
    // The segments all lie over the same 0.3 s of a 3 s file. The 160000 s in the message come to
    // 0.8 s for each of the 200000, so the total grows with the number of segments and not with
    // the length of the media.
    for (int j = 0; j < 200000; ++j) {
        text += j == 0 ? "" : ",";
        text += R"({"words": [{"word": "hi", "time": 0.5, "dur": 0.3}]})";
    }
    const auto transcript = write("many.json", text + "]}");
    expectFailure(runProgram({"align", "--audio", speech_.string(), "--transcript",
                              transcript.string(), "--model", fixture("tiny").string()}),
                  1,
                  "the transcript's segments would run the model over 160000 s of audio, more "
                  "than the 600 s allowed for 3.0 s of media: they overlap too much");
}

TEST_F(AlignmentCommandsTest, TranscriptsAndScriptsAreReadOnlyFromRegularFiles) {
    const auto fifo = dir_ / "fifo.json";
    // Opening a FIFO for reading blocks until something opens it for writing, which nothing does
    // here. The program therefore has to look at the kind of file before it opens it, or the run
    // would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Transcripts and plain scripts have to be refused alike, with the same message.
    for (const char* option : {"--transcript", "--text"}) {
        SCOPED_TRACE(option);
        expectFailure(runProgram({"align", "--audio", speech_.string(), option, fifo.string(),
                                  "--model", fixture("tiny").string()}),
                      1, "could not read " + fifo.string() + ": is not a regular file");
    }
}

TEST_F(AlignmentCommandsTest, TheBundledSamplesScriptAlignsAsPlainText) {
    const auto sample = fs::path(QUILLERY_SAMPLES) / "sense-and-sensibility";
    // No --model is given, so this run depends on the program finding a model by itself, unlike
    // the tests that name a fixture.
    const auto result = runProgram(
        {"align", "--audio", sample.string() + ".wav", "--text", sample.string() + ".txt"});
    ASSERT_EQ(result.status, 0) << result.standardError;
    const Json document = Json::parse(result.standardOutput);
    // A plain script has no segments of its own, so all of it becomes one.
    ASSERT_EQ(document["segments"].size(), 1u);
    const auto& segment = document["segments"][0];
    // The segment's "alignment" value, if it has one, is printed when this fails.
    EXPECT_EQ(segment["aligned"], true) << segment.value("alignment", "");
    // The text keeps the script's own wording and line breaks; only the space around it is
    // trimmed.
    EXPECT_EQ(segment["text"], foundation::trimmed(foundation::readFile(sample.string() + ".txt")));
    EXPECT_EQ(document["stats"]["aligner"]["alignedSegments"], 1);

    // The reference times are of the words as the recogniser heard them; the script's words
    // that it heard alike are compared.
    std::vector<std::string> referenceWords, outputWords;
    std::vector<double> referenceStarts, outputStarts;
    for (const auto& word : Json::parse(foundation::readFile(
             fs::path(QUILLERY_FIXTURES) / "sense-and-sensibility-word-times.json"))) {
        referenceWords.push_back(word["word"]);
        referenceStarts.push_back(word["start"]);
    }
    for (const auto& word : segment["words"]) {
        outputWords.push_back(word["word"]);
        outputStarts.push_back(word["time"]);
    }
    // Each pair holds a word's index in the reference and its index in the output, so the two
    // lists may differ in length and wording.
    const auto pairs = quillery::testing::commonWords(referenceWords, outputWords);
    // This has to stop the test: with no pairs at all, the last check would compare 0 with 0 and
    // pass.
    ASSERT_GE(pairs.size(), referenceWords.size() * 3 / 4);
    size_t close = 0;
    for (const auto& [r, o] : pairs) {
        // Only the starts are compared, and a word counts as close within 0.1 s either way.
        close += std::abs(outputStarts[o] - referenceStarts[r]) <= 0.1 ? 1 : 0;
    }
    // One word in ten may lie further out: of 100 pairs, 90 must be close.
    EXPECT_GE(static_cast<double>(close), 0.9 * static_cast<double>(pairs.size()));
}

TEST_F(AlignmentCommandsTest, MissingOptionsGiveTheUsageTexts) {
    // The usage texts are compared in full, so a new option has to be added here too. Status 2
    // sets a wrong command line apart from a run that failed, which gives 1.
    const std::string align =
        "usage: quillery-transcribe align --audio <media> --transcript <in.json>|--text "
        "<script.txt> [--model <.mlmodelc>] [--no-refine]";
    expectFailure(runProgram({"align", "--audio", speech_.string()}), 2, align);
    // Here --audio is the last argument and has no value, which counts as missing.
    expectFailure(runProgram({"align", "--transcript", "x.json", "--audio"}), 2, align);
    // A transcript and a script exclude each other, so giving both is a usage error as well.
    expectFailure(runProgram({"align", "--audio", speech_.string(), "--transcript", "x.json",
                              "--text", "x.txt"}),
                  2, align);
    expectFailure(runProgram({"reference"}), 2,
                  "usage: quillery-transcribe reference --audio <wav> [--model \u2026]");
}

}  // namespace

namespace {

TEST_F(AlignmentCommandsTest, AnOutputThatCannotBeWrittenFailsEveryCommand) {
    const auto transcript = write("in.json", R"({"segments": []})");
    const std::string tiny = fixture("tiny").string();
    // Each command is otherwise valid and would write something to standard output, so the output
    // is the only thing that can fail.
    const std::vector<std::vector<std::string>> commands = {
        {"selftest", "--model", tiny},
        {"reference", "--audio", speech_.string(), "--model", tiny},
        {"align", "--audio", speech_.string(), "--transcript", transcript.string(), "--model",
         tiny},
        {"assets"},
        {"transcribe", "--audio", speech_.string(), "--no-align"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        // With sh -c, the argument after the script becomes $0, here the program's path, and the
        // rest become $@. exec puts the program in the shell's place, so the status and standard
        // error are its own. Every write to /dev/full fails with "No space left on device".
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" > /dev/full",
                                              QUILLERY_TRANSCRIBE_PATH};
        arguments.insert(arguments.end(), command.begin(), command.end());
        platform::ProcessOptions options;
        options.environment = programEnvironment();
        options.timeoutSeconds = 300;
        // Standard output goes to the device and not to the test, so the check for empty output
        // holds here in any case.
        expectFailure(platform::runProcess("/bin/sh", arguments, options), 1,
                      "could not write the output: No space left on device");
    }
}

TEST_F(AlignmentCommandsTest, LibrariesWriteNothingToStandardError) {
    // A cut-off MP3 decodes with warnings from the MP3 decoder, which are not the program's.
    const auto mp3 = dir_ / "speech.mp3";
    ffmpeg({"-i", speech_.string(), "-c:a", "libmp3lame", mp3.string()});
    // Keeping only the first 20000 bytes cuts the stream off at an arbitrary point, which may fall
    // inside a frame.
    const auto cut = write("cut.mp3", foundation::readFile(mp3).substr(0, 20000));
    const auto transcript = write("in.json", R"({"segments": []})");
    const auto result = runProgram({"align", "--audio", cut.string(), "--transcript",
                                    transcript.string(), "--model", fixture("tiny").string()});
    // The cut file still has to be accepted: the decoder's complaints must neither fail the run
    // nor reach the user.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, "");
}

// The model runtime's libraries are mapped by the runs that load the model, and by no other.
TEST_F(AlignmentCommandsTest, OnlyARunThatLoadsTheModelOpensTheModelRuntime) {
    const auto transcript = write("in.json", R"({"segments": []})");
    const struct {
        std::vector<std::string> arguments;
        bool opensTheRuntime;
    } cases[] = {
        {{"--version"}, false},
        {{"no-such-command"}, false},
        {{"assets"}, false},
        {{"transcribe", "--audio", writeTone("tone.wav").string(), "--no-align"}, false},
        {{"align", "--audio", speech_.string(), "--transcript", transcript.string(), "--model",
          fixture("tiny").string()},
         true},
    };
    auto environment = programEnvironment();
    // With this variable the dynamic loader of glibc writes to standard error each library it
    // looks for, so the runtime's libraries show up there by name if they are opened.
    environment.push_back("LD_DEBUG=libs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const auto result = runProgram(c.arguments, environment);
        // Only the libraries are checked and not the status, since the unknown command is meant to
        // fail.
        EXPECT_EQ(result.standardError.find("libtorch") != std::string::npos, c.opensTheRuntime);
    }
}

// A program whose model runtime is missing runs as usual until it needs the model, then says
// that the runtime is missing, on one line with the status of a model that cannot be loaded.
TEST_F(AlignmentCommandsTest, WithoutItsModelRuntimeTheProgramFailsOnlyWhereItNeedsTheModel) {
    const auto program = dir_ / "bin" / "quillery-transcribe";
    fs::create_directories(program.parent_path());
    // Only the executable is copied. The program looks for its runtime in the lib folder beside
    // itself, and the copy has no such folder.
    fs::copy_file(QUILLERY_TRANSCRIBE_PATH, program);
    platform::ProcessOptions options;
    options.environment = programEnvironment();
    options.timeoutSeconds = 300;
    // Asking for the version needs no model, so it has to work even in this folder.
    const auto version = platform::runProcess(program.string(), {"--version"}, options);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.standardOutput, "quillery-transcribe " QUILLERY_VERSION "\n");
    const auto transcript = write("in.json", R"({"segments": []})");
    // The expected message ends with the dynamic loader's own words, after the full path that was
    // tried.
    expectFailure(platform::runProcess(program.string(),
                                       {"align", "--audio", speech_.string(), "--transcript",
                                        transcript.string(), "--model", fixture("tiny").string()},
                                       options),
                  1,
                  "could not load the model runtime: " +
                      (program.parent_path() / "lib/quillery-model-runtime.so").string() +
                      ": cannot open shared object file: No such file or directory");
}

TEST_F(AlignmentCommandsTest, ControlCharactersInANameAreWrittenAsEscapes) {
    const auto transcript = write("in.json", R"({"segments": []})");
    // The name holds a real line break and a real escape byte, the start of a terminal colour
    // code. The file does not exist, so the message has to quote the name, and it must do so as
    // visible characters: a raw line break would also fail the one-line check in expectFailure.
    const auto name = dir_ / "two\nlines\x1b[31m.mp4";
    expectFailure(runProgram({"align", "--audio", name.string(), "--transcript",
                              transcript.string(), "--model", fixture("tiny").string()}),
                  1,
                  "the media file " + dir_.string() + "/two\\nlines\\x1b[31m.mp4 does not exist");
}

// Words spoken at known times, re-timed with a stand-in CTC model that places words only roughly:
// the HMM aligner moves the edges onto the words, unless told --no-refine.
TEST_F(AlignmentCommandsTest, AlignRefinesWordEdgesUnlessToldNot) {
    const auto speech = speakFiveWords();
    const auto wav = dir_ / "words.wav";
    Json words = Json::array();
    // The coarse times share the recording out evenly whatever the words' real places: 5 s of
    // speech would give words of 1 s each, starting at 0, 1, 2, 3 and 4.
    const double step = static_cast<double>(speech.samples.size()) / 16000 / 5;
    for (size_t i = 0; i < speech.words.size(); ++i) {
        words.push_back({{"word", speech.words[i].word}, {"time", step * i}, {"dur", step}});
    }
    const auto transcript = write("in.json", Json{{"segments", {{{"words", words}}}}}.dump());
    // Aligns the same transcript with the extra options given, and returns the mean distance in
    // seconds of the ten edges, five starts and five ends, from the times at which the words were
    // spoken.
    auto meanError = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"align",
                                              "--audio",
                                              wav.string(),
                                              "--transcript",
                                              transcript.string(),
                                              "--model",
                                              fixture("tiny").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = runProgram(arguments);
        EXPECT_EQ(result.status, 0) << result.standardError;
        const auto out = Json::parse(result.standardOutput)["segments"][0]["words"];
        double total = 0;
        for (size_t i = 0; i < speech.words.size(); ++i) {
            const double start = out[i]["time"];
            // The output holds a start and a duration, so the end has to be added up before it is
            // compared.
            const double end = start + out[i]["dur"].get<double>();
            total += std::abs(start - speech.words[i].start) + std::abs(end - speech.words[i].end);
        }
        return total / (2.0 * static_cast<double>(speech.words.size()));
    };
    const double refined = meanError({});
    const double ctcAlone = meanError({"--no-refine"});
    // The two bounds lie well apart, so no single result could meet both. The second shows that
    // the CTC edges really are rough here; without it, the first could pass with the refinement
    // doing nothing.
    EXPECT_LT(refined, 0.03);
    EXPECT_GT(ctcAlone, 0.1);
}

// A recogniser's segments need not end where their words do: here the first ends a tenth of the
// way into its last word and the second starts a second before its first word. The words are
// searched for across the bound, so each lands on its own sound all the same.
TEST_F(AlignmentCommandsTest, WordsAreRefinedAcrossTheBoundsOfTheirSegments) {
    const auto speech = speakFiveWords();
    const auto wav = dir_ / "words.wav";
    const auto& w = speech.words;
    // Builds a segment of the words first up to but not including last, spread evenly over its
    // length: three words from 1.0 to 2.5 start at 1.0, 1.5 and 2.0 and last 0.5 s each.
    auto segment = [&](size_t first, size_t last, double start, double end) {
        Json words = Json::array();
        const double step = (end - start) / static_cast<double>(last - first);
        for (size_t i = first; i < last; ++i) {
            words.push_back({{"word", w[i].word},
                             {"time", start + step * static_cast<double>(i - first)},
                             {"dur", step}});
        }
        return Json{{"start", start}, {"end", end}, {"words", words}};
    };
    // For a third word spoken from 2.0 to 2.5 the first segment would end at 2.05, so nearly all
    // of that word lies outside its own segment.
    const double cut = w[2].start + (w[2].end - w[2].start) / 10;
    const auto transcript =
        write("in.json",
              Json{{"segments",
                    {segment(0, 3, w[0].start, cut), segment(3, 5, w[3].start - 1.0, w[4].end)}}}
                  .dump());
    const auto result = runProgram({"align", "--audio", wav.string(), "--transcript",
                                    transcript.string(), "--model", fixture("tiny").string()});
    ASSERT_EQ(result.status, 0) << result.standardError;
    const Json document = Json::parse(result.standardOutput);
    // The edges of both segments go into one list, so that they line up with the spoken words by
    // index.
    std::vector<std::pair<double, double>> edges;
    for (const auto& out : document["segments"]) {
        EXPECT_EQ(out["aligned"], true);
        for (const auto& word : out["words"]) {
            edges.emplace_back(word["time"],
                               word["time"].get<double>() + word["dur"].get<double>());
        }
    }
    // This has to stop the test, since the loop below reads an edge for each spoken word.
    ASSERT_EQ(edges.size(), w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE(w[i].word);
        // Every edge is held to the bound by itself, not the mean as in the test above, so one
        // word left at its segment's edge is enough to fail.
        EXPECT_NEAR(edges[i].first, w[i].start, 0.05);
        EXPECT_NEAR(edges[i].second, w[i].end, 0.05);
    }
    // The segment's start follows its first word, the fourth spoken, and no longer stands a second
    // too early as in the input.
    EXPECT_EQ(document["segments"][1]["start"], edges[3].first);
}

}  // namespace
