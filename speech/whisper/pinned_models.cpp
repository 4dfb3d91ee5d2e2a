/*
 * Reads the pinned models from the compiled-in manifest and compares a folder's files with their
 * SHA-256. The manifest is parsed on first use and then shared by the lookups. checkPinnedFiles
 * hashes each listed file through sha256OfFile and stops at the first that is missing or differs;
 * files the manifest does not list are not looked at.
 */
#include "speech/whisper/pinned_models.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "speech/whisper/model_file.h"

namespace speech::whisper {

// Declared outside the unnamed namespace, since the name needs external linkage to refer to a
// definition elsewhere.
extern const char* const kPinnedModelsManifest;

namespace {

struct Manifest {
    std::vector<PinnedModel> models;
    std::string defaultName;
};

// A missing key makes at() throw the JSON library's own exception, not a ModelError.
Manifest parseManifest() {
    const auto json = nlohmann::json::parse(kPinnedModelsManifest);
    Manifest manifest;
    manifest.defaultName = json.at("default").get<std::string>();
    for (const auto& [name, model] : json.at("models").items()) {
        PinnedModel pinned{name, {}};
        for (const auto& [file, entry] : model.at("files").items()) {
            pinned.files.push_back({file, entry.at("sha256").get<std::string>()});
        }
        manifest.models.push_back(std::move(pinned));
    }
    return manifest;
}

// The static is initialized once, even with several threads, and never changes, so references and
// pointers into it stay good while the program runs.
const Manifest& manifest() {
    static const Manifest parsed = parseManifest();
    return parsed;
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct DigestFreer {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

const std::vector<PinnedModel>& pinnedModels() {
    return manifest().models;
}

const PinnedModel& defaultPinnedModel() {
    const auto* model = findPinnedModel(manifest().defaultName);
    if (model == nullptr) {
        throw ModelError("the pinned default model " + manifest().defaultName + " is not pinned");
    }
    return *model;
}

const PinnedModel* findPinnedModel(const std::string& name) {
    for (const auto& model : pinnedModels()) {
        if (model.name == name) {
            return &model;
        }
    }
    return nullptr;
}

std::string sha256OfFile(const std::filesystem::path& file) {
    const std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
    if (!stream) {
        throw ModelError(file.string() + " cannot be read: " + std::strerror(errno));
    }
    const std::unique_ptr<EVP_MD_CTX, DigestFreer> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw ModelError("SHA-256 is not available to check " + file.string());
    }
    // Blocks of 1 MiB let a large model be hashed without holding it in memory; the block itself
    // is on the heap, being large for a stack.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    const auto block = std::make_unique<unsigned char[]>(kBlock);
    std::size_t count = 0;
    while ((count = std::fread(block.get(), 1, kBlock, stream.get())) > 0) {
        EVP_DigestUpdate(context.get(), block.get(), count);
    }
    // fread returns 0 at the end of the file and on an error alike. Without this test, a read that
    // broke off would yield the hash of only part of the file.
    if (std::ferror(stream.get()) != 0) {
        throw ModelError(file.string() + " cannot be read: " + std::strerror(errno));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA7 gives "a7". SHA-256 has 32 bytes, so the
        // text has 64 digits.
        hex += kHex[digest[i] >> 4U];
        hex += kHex[digest[i] & 0xFU];
    }
    return hex;
}

void checkPinnedFiles(const PinnedModel& model, const std::filesystem::path& folder) {
    for (const auto& file : model.files) {
        const auto path = folder / file.name;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            throw ModelError(path.string() + " is missing from the " + model.name +
                             " model folder");
        }
        const auto actual = sha256OfFile(path);
        // A plain text comparison, so a manifest hash in upper case would not match.
        if (actual != file.sha256) {
            throw ModelError(path.string() + " has SHA-256 " + actual + ", not the pinned " +
                             file.sha256 + " of the " + model.name + " model");
        }
    }
}

}  // namespace speech::whisper
