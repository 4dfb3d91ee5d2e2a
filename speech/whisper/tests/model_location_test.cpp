/*
 * Exercises how a model folder is chosen and how its files are checked against pinned SHA-256
 * values. The fixture builds throwaway cache and executable folders under the temp directory; its
 * tests write tiny files there, call findModel or locateModel, and compare the folder, the origin
 * and the list of places looked in. locateModel also hashes what it finds in a pinned place, so
 * the bytes written there matter. The last two tests leave the fixture: one holds the compiled-in
 * model table against the JSON manifest, the other checks a real model folder when an environment
 * variable names one.
 */
#include "speech/whisper/model_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/process/current_process.h"
#include "speech/whisper/model_file.h"
#include "speech/whisper/pinned_models.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;

// SHA-256 of "abc" and of nothing.
constexpr const char* kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kEmptyHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Makes the parent folders first, as an ofstream creates no directories and would fail without a
// word. Binary mode keeps the bytes, and so the hash, the same on every platform, and the
// temporary stream closes at the end of its statement, before a caller looks for the file.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class ModelLocationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The source line of the running test names the folder, so different tests of this fixture
        // can run as parallel processes without sharing one.
        root_ = fs::temp_directory_path() /
                ("model-location-test-" +
                 std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        // A run that was killed never reached TearDown, so its leftovers are cleared here;
        // removing a folder that does not exist is no error.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A model whose one file is model.bin holding "abc".
    const PinnedModel model_{"test-model", {{"model.bin", kAbcHash}}};
    fs::path root_;

    // places() hands over only the roots; the code under test has to append "Quillery/models" and
    // the model's name to the cache root, but just "models" and the name to the executable's
    // folder.
    fs::path cacheFolder() const { return root_ / "cache/Quillery/models/test-model"; }
    fs::path besideFolder() const { return root_ / "bin/models/test-model"; }
    ModelPlaces places() const { return {std::nullopt, root_ / "cache", root_ / "bin"}; }
};

TEST_F(ModelLocationTest, LooksInTheCacheThenBesideTheExecutable) {
    struct Case {
        const char* name;
        bool inCache;
        bool beside;
        int found;  // 0 none, 1 cache, 2 beside
    };
    const Case cases[] = {
        {"nowhere", false, false, 0},
        {"beside only", false, true, 2},
        {"cache only", true, false, 1},
        {"both: the cache first", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away root_ itself as well; write and create_directories below make it again.
        fs::remove_all(root_);
        if (c.inCache) {
            write(cacheFolder() / "model.bin", "abc");
        }
        if (c.beside) {
            write(besideFolder() / "model.bin", "abc");
        }
        // A folder without a model.bin (a leftover) is passed over.
        fs::create_directories(c.inCache ? besideFolder() : cacheFolder());
        const auto location = locateModel(places(), model_);
        EXPECT_EQ(location.name, "test-model");
        switch (c.found) {
            case 0:
                EXPECT_FALSE(location.found());
                EXPECT_EQ(location.lookedIn,
                          (std::vector<fs::path>{cacheFolder(), besideFolder()}));
                EXPECT_EQ(location.notInstalledMessage(),
                          "the Whisper model test-model is not installed (looked in " +
                              cacheFolder().string() + ", " + besideFolder().string() + ")");
                break;
            case 1:
                EXPECT_EQ(location.folder, cacheFolder());
                EXPECT_EQ(location.origin, ModelOrigin::cache);
                // The search stops at the first hit, so the second place is not listed even in the
                // case where it holds a model too.
                EXPECT_EQ(location.lookedIn, std::vector<fs::path>{cacheFolder()});
                break;
            default:
                EXPECT_EQ(location.folder, besideFolder());
                EXPECT_EQ(location.origin, ModelOrigin::besideExecutable);
                EXPECT_EQ(location.lookedIn,
                          (std::vector<fs::path>{cacheFolder(), besideFolder()}));
        }
    }
}

TEST_F(ModelLocationTest, AnExplicitFolderIsTheOnlyPlaceAndIsNotHashChecked) {
    write(cacheFolder() / "model.bin", "abc");
    // The local variable hides the member function of the same name, hence the call through this.
    auto places = this->places();
    places.explicitFolder = root_ / "mine";
    const auto missing = locateModel(places, model_);
    EXPECT_FALSE(missing.found());  // the cache's copy is not used in its stead
    EXPECT_EQ(missing.lookedIn, std::vector<fs::path>{root_ / "mine"});

    // These bytes do not hash to kAbcHash, so locateModel would throw here if it checked an
    // explicit folder as it does a pinned place.
    write(root_ / "mine/model.bin", "the user's own weights");
    const auto own = locateModel(places, model_);
    EXPECT_EQ(own.folder, root_ / "mine");
    EXPECT_EQ(own.origin, ModelOrigin::explicitFolder);
    // The name comes from the folder, not from the pinned model that was asked for.
    EXPECT_EQ(own.name, "mine");
}

TEST_F(ModelLocationTest, APinnedPlaceWithOtherBytesIsAModelErrorNamingTheFile) {
    const PinnedModel twoFiles{"test-model",
                               {{"model.bin", kAbcHash}, {"config.json", kEmptyHash}}};
    struct Case {
        const char* name;
        const char* modelBytes;
        bool withConfig;
        const char* message;
    };
    // In the first case both files exist and one letter of model.bin differs; in the second
    // model.bin is right, so only the absent config.json can cause the error.
    const Case cases[] = {
        {"bad hash", "abd", true, "model.bin has SHA-256 "},
        {"a file missing", "abc", false, "config.json is missing from the test-model model folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        write(besideFolder() / "model.bin", c.modelBytes);
        if (c.withConfig) {
            write(besideFolder() / "config.json", "");
        }
        try {
            locateModel(places(), twoFiles);
            ADD_FAILURE() << "no ModelError";
        } catch (const ModelError& error) {
            EXPECT_NE(std::string(error.what()).find(besideFolder().string()), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // Finding alone reads no file.
        EXPECT_EQ(findModel(places(), twoFiles).folder, besideFolder());
    }
}

TEST_F(ModelLocationTest, HashesFilesOfAnySize) {
    write(root_ / "abc", "abc");
    write(root_ / "empty", "");
    EXPECT_EQ(sha256OfFile(root_ / "abc"), kAbcHash);
    EXPECT_EQ(sha256OfFile(root_ / "empty"), kEmptyHash);
    // Past one read's block: a million 'a's, the standard's long test vector.
    write(root_ / "million", std::string(1000000, 'a'));
    EXPECT_EQ(sha256OfFile(root_ / "million"),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // An absent file has to throw, or it could pass for an empty one with the hash kEmptyHash.
    EXPECT_THROW(sha256OfFile(root_ / "absent"), ModelError);
}

TEST(PinnedModels, TheCompiledManifestIsTheFetchToolsOwn) {
    std::ifstream stream(PINNED_MODELS_MANIFEST);
    const auto manifest = nlohmann::json::parse(stream);
    EXPECT_EQ(defaultPinnedModel().name, manifest["default"].get<std::string>());
    // Equal counts, together with the lookup of each compiled name by at(), which throws for an
    // unknown one, leave no model on one side only as long as the compiled names differ.
    ASSERT_EQ(pinnedModels().size(), manifest["models"].size());
    for (const auto& model : pinnedModels()) {
        SCOPED_TRACE(model.name);
        const auto& files = manifest["models"].at(model.name)["files"];
        ASSERT_EQ(model.files.size(), files.size());
        bool hasVocabulary = false;
        for (const auto& file : model.files) {
            EXPECT_EQ(file.sha256, files.at(file.name)["sha256"].get<std::string>());
            EXPECT_EQ(file.sha256.size(), 64U);
            hasVocabulary |= file.name.starts_with("vocabulary.");
        }
        EXPECT_TRUE(hasVocabulary);
        // Addresses are compared, so the pointer must lead into the table that pinnedModels()
        // refers to, not to a copy of the entry.
        EXPECT_EQ(findPinnedModel(model.name), &model);
    }
    EXPECT_EQ(findPinnedModel("no-such-model"), nullptr);
}

TEST(PinnedModels, TheRealTinyEnglishFolderHasThePinnedBytes) {
    const auto folder = platform::environmentVariable("QUILLERY_WHISPER_TINY_EN");
    if (!folder || !fs::exists(fs::path(*folder) / "model.bin")) {
        GTEST_SKIP() << "no tiny.en model folder in QUILLERY_WHISPER_TINY_EN";
    }
    const auto* tiny = findPinnedModel("whisper-tiny.en");
    ASSERT_NE(tiny, nullptr);
    EXPECT_NO_THROW(checkPinnedFiles(*tiny, *folder));
}

}  // namespace
}  // namespace speech::whisper
