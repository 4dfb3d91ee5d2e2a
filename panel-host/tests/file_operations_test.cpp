/*
 * Runs the save and reveal operations and the server token lookup on real scratch folders, with
 * test doubles for the folder dialog and the file manager. An operation is a function of JSON
 * arguments and a reply callback; call() turns that callback into a returned Answer, which works
 * because the doubles answer at once. The checks then look at three things: the reply, what is on
 * disk, and what the doubles or the log recorded.
 */
#include "panel-host/bridge/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "panel-host/bridge/server_access.h"
#include "platform/reveal/file_revealer.h"
#include "platform/testing/recording_revealer.h"
#include "platform/testing/scratch_folder.h"
#include "platform/window/folder_chooser.h"

namespace quillery::panel {
namespace {

namespace fs = std::filesystem;

// Answers inside chooseFolder itself, so the operation has replied by the time it returns. An
// answer left unset plays the user's cancel.
class AnsweringChooser final : public platform::FolderChooser {
  public:
    void chooseFolder(const std::string&, Chosen chosen) override {
        ++asked;
        chosen(answer);
    }
    std::optional<fs::path> answer;
    // Lets a case prove that the arguments were refused before the dialog was opened.
    int asked = 0;
};

using platform::testing::RecordingRevealer;

struct Answer {
    std::optional<Json> value;
    std::optional<std::string> error;
};

Answer call(const Operation& operation, const Json& args) {
    Answer answer;
    // The callback writes to a local by reference, so it suits only operations that reply before
    // they return. With no reply at all, both members stay empty.
    operation(args, [&](std::optional<Json> value, std::optional<std::string> error) {
        answer = {std::move(value), std::move(error)};
    });
    return answer;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SaveToFolder : public ::testing::Test {
  protected:
    // Builds a new operation for each call, while the chooser and the log belong to the fixture
    // and keep their state between calls.
    Operation operation() {
        return saveToFolderOperation(chooser_,
                                     [this](const std::string& line) { log_.push_back(line); });
    }
    platform::testing::ScratchFolder folder_;
    AnsweringChooser chooser_;
    std::vector<std::string> log_;
};

TEST_F(SaveToFolder, WritesTheFilesIntoTheChosenFolderAndSaysWhere) {
    chooser_.answer = folder_.path();
    const auto answer = call(operation(), {{"files",
                                            {{{"name", "clip.srt"}, {"contents", "1\n"}},
                                             {{"name", "clip.txt"}, {"contents", "Hello"}}}}});
    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    // Compares the whole reply, so the paths must come in the order of the files given and no
    // further member may appear.
    EXPECT_EQ(
        *answer.value,
        (Json{{"folder", folder_.path().string()},
              {"paths",
               {(folder_.path() / "clip.srt").string(), (folder_.path() / "clip.txt").string()}}}));
    EXPECT_EQ(contentsOf(folder_.path() / "clip.srt"), "1\n");
    EXPECT_EQ(contentsOf(folder_.path() / "clip.txt"), "Hello");
}

TEST_F(SaveToFolder, ACancelWritesNothing) {
    // No answer was set, so the chooser hands back an empty optional. A cancel is a normal value
    // for the page, not an error.
    const auto answer = call(operation(), {{"files", {{{"name", "a.srt"}, {"contents", ""}}}}});
    EXPECT_EQ(answer.value, (Json{{"cancelled", true}}));
    EXPECT_TRUE(fs::is_empty(folder_.path()));
}

// Whatever would write outside the chosen folder, or is no list of texts, is refused before the
// user is even asked.
TEST_F(SaveToFolder, RefusesNamesThatLeaveTheFolderAndFilesThatAreNoTexts) {
    // The chosen folder lies one level down, so "../escape.srt" would land in the scratch folder,
    // where the last check looks for it.
    chooser_.answer = folder_.path() / "inside";
    fs::create_directories(*chooser_.answer);
    // The NUL name needs its explicit length 3, or the string would end at the NUL and become the
    // valid name "a". The last case has entries that are fine one by one; their number, one above
    // kMaxSavedFiles, is what gets them refused.
    const std::vector<Json> cases = {
        Json::object(),
        {{"files", Json::array()}},
        {{"files", "clip.srt"}},
        {{"files", {{{"name", "../escape.srt"}, {"contents", "x"}}}}},
        {{"files", {{{"name", "/tmp/escape.srt"}, {"contents", "x"}}}}},
        {{"files", {{{"name", ".."}, {"contents", "x"}}}}},
        {{"files", {{{"name", ".hidden"}, {"contents", "x"}}}}},
        {{"files", {{{"name", std::string("a\0b", 3)}, {"contents", "x"}}}}},
        {{"files", {{{"name", std::string(256, 'a')}, {"contents", "x"}}}}},
        {{"files", {{{"name", "clip.srt"}, {"contents", 3}}}}},
        {{"files", {{{"name", "clip.srt"}}}}},
        {{"files", Json::array({"clip.srt"})}},
        {{"files", Json(std::vector<Json>(kMaxSavedFiles + 1, {{"name", "a"}, {"contents", ""}}))}},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(call(operation(), args).error, "bad_args");
    }
    EXPECT_EQ(chooser_.asked, 0);
    EXPECT_TRUE(fs::is_empty(*chooser_.answer));
    EXPECT_FALSE(fs::exists(folder_.path() / "escape.srt"));
}

TEST_F(SaveToFolder, AFolderThatCannotBeWrittenIsAnError) {
    // The folder is never created, and the operation is expected to report that instead of making
    // it.
    chooser_.answer = folder_.path() / "missing";
    EXPECT_EQ(call(operation(), {{"files", {{{"name", "a.srt"}, {"contents", "x"}}}}}).error,
              "write_failed");
}

TEST(Reveal, OnlyAnAbsolutePathThatNamesSomething) {
    platform::testing::ScratchFolder folder;
    RecordingRevealer revealer;
    const auto reveal = revealOperation(revealer);
    EXPECT_EQ(call(reveal, {{"path", folder.path().string()}}).value, (Json{{"ok", true}}));
    // One path is not absolute, the other is absolute but names nothing. Both get a plain
    // ok=false, and neither reaches the revealer.
    for (const std::string& path : {std::string("relative"), (folder.path() / "none").string()}) {
        EXPECT_EQ(call(reveal, {{"path", path}}).value, (Json{{"ok", false}})) << path;
    }
    EXPECT_EQ(revealer.revealed, std::vector<fs::path>{folder.path()});
}

TEST(Reveal, NothingShownIsAnErrorThePageSeesAndALogLine) {
    platform::testing::ScratchFolder folder;
    RecordingRevealer revealer;
    revealer.failure = "no file manager showed it";
    std::vector<std::string> lines;
    const auto reveal =
        revealOperation(revealer, [&](const std::string& line) { lines.push_back(line); });
    // The path is valid here, so the revealer's own reason is passed on in "error", beside
    // ok=false in the value.
    EXPECT_EQ(call(reveal, {{"path", folder.path().string()}}).value,
              (Json{{"ok", false}, {"error", "no file manager showed it"}}));
    EXPECT_EQ(lines, std::vector<std::string>{"Reveal of " + folder.path().string() +
                                              " failed \u2014 no file manager showed it"});
}

// The token: the helper's own variable first, else the first line of the server's token file;
// a FIFO in the file's place is no token, and reading it does not block.
TEST(ServerAccess, TheTokenFromTheEnvironmentElseTheTokenFile) {
    platform::testing::ScratchFolder state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    ::unsetenv("QUILLERY_SERVER_TOKEN");
    const fs::path file = state.path() / "Quillery" / "server-token";
    EXPECT_EQ(serverTokenFile(), file);
    // Neither the variable nor the file exists yet, which gives an empty token.
    EXPECT_EQ(serverToken(), "");
    fs::create_directories(file.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the next line reads it.
    std::ofstream(file) << "from-file \nsecond line";
    EXPECT_EQ(serverToken(), "from-file");
    ::setenv("QUILLERY_SERVER_TOKEN", "from-helper", 1);
    EXPECT_EQ(serverToken(), "from-helper");
    // Reading the file directly ignores the variable, which shows that the file was still there
    // and was merely outranked.
    EXPECT_EQ(serverTokenFromFile(), "from-file");
    ::unsetenv("QUILLERY_SERVER_TOKEN");
    // mkfifo fails on a path that exists, so the regular file has to go first. The variable is
    // already unset, or it would hide the result.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(serverToken(), "");
    ::unsetenv("XDG_STATE_HOME");

    Json env = Json::object();
    addServerAccess(env, "t", 1234);
    EXPECT_EQ(env, (Json{{"serverToken", "t"}, {"serverPort", 1234}}));
}

}  // namespace
}  // namespace quillery::panel
