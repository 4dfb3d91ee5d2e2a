// The align, reference and selftest commands run as the real program against fixture models.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/uuid.h"
#include "platform/process/run_process.h"

namespace fs = std::filesystem;
using foundation::Json;

namespace {

class AlignmentCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("align-cmd-" + foundation::makeUUID());
        tmp_ = dir_ / "tmp";
        fs::create_directories(tmp_);
        fs::create_directories(dir_ / "models");
        speech_ = dir_ / "speech.wav";
        // Three seconds at 44.1 kHz stereo, so every run converts it.
        ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:a=0.3:r=44100", "-ac", "2",
                speech_.string()});
    }
    void TearDown() override { fs::remove_all(dir_); }

    static fs::path fixture(const std::string& name) {
        return fs::path(QUILLERY_FIXTURES) / (name + ".mlmodelc");
    }

    static void ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"-loglevel", "error", "-y"});
        ASSERT_EQ(platform::runProcess("/usr/bin/ffmpeg", args).status, 0);
    }

    platform::ProcessResult run(std::vector<std::string> args) {
        platform::ProcessOptions options;
        std::vector<std::string> environment = {"TMPDIR=" + tmp_.string(), "PATH=/usr/bin:/bin"};
        options.environment = environment;
        return platform::runProcess(QUILLERY_TRANSCRIBE_PATH, args, options);
    }

    fs::path write(const std::string& name, const std::string& contents) {
        const auto file = dir_ / name;
        std::ofstream(file) << contents;
        return file;
    }

    // The command failed with `status`, said `message` (when given), printed nothing and left
    // no temporary file.
    void expectFailure(const platform::ProcessResult& result, int status,
                       const std::string& message = "") {
        EXPECT_EQ(result.status, status) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_TRUE(result.standardError.starts_with("quillery-transcribe: "));
        if (!message.empty()) {
            EXPECT_EQ(result.standardError, "quillery-transcribe: " + message + "\n");
        }
        EXPECT_TRUE(fs::is_empty(tmp_));
    }

    fs::path dir_, tmp_, speech_;
};

TEST_F(AlignmentCommandsTest, ReferenceThenSelftestPassesAndAChangedReferenceFails) {
    const auto model = dir_ / "models" / "tiny.mlmodelc";
    fs::copy(fixture("tiny"), model, fs::copy_options::recursive);
    fs::copy(speech_, dir_ / "models" / "selftest.wav");
    const auto reference =
        run({"reference", "--audio", speech_.string(), "--model", model.string()});
    ASSERT_EQ(reference.status, 0) << reference.standardError;
    const Json fingerprint = Json::parse(reference.standardOutput);
    EXPECT_EQ(fingerprint["variant"], "fixture-tiny-1");
    EXPECT_EQ(fingerprint["argmax"].size(), 150u);
    foundation::writeFileAtomically(dir_ / "models" / "selftest.json", reference.standardOutput);

    auto selftest = run({"selftest", "--model", model.string(), "--cpu-only"});
    EXPECT_EQ(selftest.status, 0) << selftest.standardError;
    EXPECT_EQ(selftest.standardOutput, "selftest ok\n");

    Json changed = fingerprint;
    for (size_t i = 0; i < 10; ++i) {
        changed["argmax"][i] = (changed["argmax"][i].get<int>() + 1) % 29;
    }
    foundation::writeFileAtomically(dir_ / "models" / "selftest.json", changed.dump());
    selftest = run({"selftest", "--model", model.string()});
    EXPECT_EQ(selftest.status, 1);
    EXPECT_TRUE(selftest.standardError.starts_with(
        "quillery-transcribe: model output differs from its reference (argmax 93.3%, mean |d| "))
        << selftest.standardError;

    changed = fingerprint;
    changed["argmax"].erase(0);
    foundation::writeFileAtomically(dir_ / "models" / "selftest.json", changed.dump());
    expectFailure(run({"selftest", "--model", model.string()}), 1,
                  "model fingerprint has 150 frames, reference 149");
}

TEST_F(AlignmentCommandsTest, SelftestChecksTheModelOnlyWithBothReferenceFiles) {
    const auto models = dir_ / "models";
    const auto broken = models / "broken.mlmodelc";
    fs::create_directories(broken);
    fs::copy(speech_, models / "selftest.wav");
    auto result = run({"selftest", "--model", broken.string()});
    EXPECT_EQ(result.standardOutput, "selftest ok\n");  // no selftest.json yet
    write("models/selftest.json", "{}");
    result = run({"selftest", "--model", broken.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.standardError.starts_with("quillery-transcribe: model check: "))
        << result.standardError;
}

TEST_F(AlignmentCommandsTest, AlignRetimesADocumentAndKeepsWhatItDoesNotTouch) {
    const auto transcript = write("in.json", R"({
        "language": "en-US",
        "stats": {"recognizer": {"words": 2}},
        "segments": [
            {"start": 0.5, "end": 2.0, "text": "hello world", "words": [
                {"word": "Hello", "time": 0.5, "dur": 0.6, "confidence": 0.9},
                {"word": "world.", "time": 1.2, "dur": 0.8}]},
            {"note": "no words here"}
        ]})");
    const auto result = run({"align", "--audio", speech_.string(), "--transcript",
                             transcript.string(), "--model", fixture("tiny").string()});
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_TRUE(fs::is_empty(tmp_));
    const Json document = Json::parse(result.standardOutput);
    EXPECT_EQ(document["language"], "en-US");
    EXPECT_EQ(document["stats"]["recognizer"], (Json{{"words", 2}}));
    const auto& aligner = document["stats"]["aligner"];
    EXPECT_EQ(aligner.size(), 9u);
    EXPECT_EQ(aligner["model"], "tiny.mlmodelc");
    EXPECT_EQ(aligner["variant"], "fixture-tiny-1");
    EXPECT_EQ(aligner["computeUnits"], "all");
    EXPECT_EQ(aligner["audioSeconds"], 3.0);
    EXPECT_EQ(aligner["segments"], 2);
    const auto& segment = document["segments"][0];
    EXPECT_EQ(segment["aligned"], true);
    EXPECT_EQ(segment["text"], "hello world");
    EXPECT_EQ(segment["words"][0]["confidence"], 0.9);
    EXPECT_EQ(document["segments"][1], (Json{{"note", "no words here"}}));
}

TEST_F(AlignmentCommandsTest, AnEmptySegmentListStillNeedsTheModel) {
    const auto transcript = write("empty.json", R"({"segments": []})");
    const auto ok = run({"align", "--audio", speech_.string(), "--transcript", transcript.string(),
                         "--model", fixture("tiny").string()});
    ASSERT_EQ(ok.status, 0);
    EXPECT_EQ(Json::parse(ok.standardOutput)["stats"]["aligner"]["windows"], 0);
    expectFailure(run({"align", "--audio", speech_.string(), "--transcript", transcript.string(),
                       "--model", (dir_ / "nowhere.mlmodelc").string()}),
                  1);
}

TEST_F(AlignmentCommandsTest, BadInputFailsClearlyWithStatusOne) {
    const auto good = write("good.json", R"({"segments": [{"words": [{"word": "hi"}]}]})");
    const auto junk = write("junk.wav", std::string(5000, 'x'));
    struct Case {
        std::string transcript;
        fs::path audio;
        fs::path model;
        std::string message;  // empty: only the prefix is checked
    };
    const Case cases[] = {
        {"{\"segments\": [", speech_, fixture("tiny"), ""},
        {"42", speech_, fixture("tiny"), ""},
        {"[1, 2]", speech_, fixture("tiny"), "the transcript is not a JSON object"},
        {"{\"words\": []}", speech_, fixture("tiny"), "transcript has no segments"},
        {"{\"segments\": [1, \"two\"]}", speech_, fixture("tiny"), "transcript has no segments"},
        {"", junk, fixture("tiny"), "could not decode " + junk.string()},
        {"", speech_, dir_ / "missing.mlmodelc", ""},
        {"", speech_, fixture("classes32"), "model has 32 labels, expected 29"},
    };
    for (const auto& c : cases) {
        const auto transcript = c.transcript.empty() ? good : write("case.json", c.transcript);
        SCOPED_TRACE(c.transcript + " " + c.audio.string() + " " + c.model.string());
        expectFailure(run({"align", "--audio", c.audio.string(), "--transcript",
                           transcript.string(), "--model", c.model.string()}),
                      1, c.message);
    }
}

TEST_F(AlignmentCommandsTest, MissingOptionsGiveTheUsageTexts) {
    const std::string align =
        "usage: quillery-transcribe align --audio <media> --transcript <in.json> "
        "[--model <.mlmodelc>]";
    expectFailure(run({"align", "--audio", speech_.string()}), 2, align);
    expectFailure(run({"align", "--transcript", "x.json", "--audio"}), 2, align);
    expectFailure(run({"reference"}), 2,
                  "usage: quillery-transcribe reference --audio <wav> [--model \u2026]");
}

}  // namespace
