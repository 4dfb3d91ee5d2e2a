/*
 * Turns the files PocketSphinx decodes with into the forms that the statistics tools read. The
 * model definition is converted to text through the library, the files that need no change are
 * linked, and the mixture weights are expanded from bytes to normalised floats. Dictionary
 * filtering stands apart and shares no state with this. Ordinary failures are returned as false,
 * and files already written by then are left in place.
 */
#include "speech/pocketsphinx/adaptation_model.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// PocketSphinx's own reader and text writer of model definitions: exported by the library but
// not in its public headers.
extern "C" {
struct bin_mdef_s;
bin_mdef_s* bin_mdef_read(void* config, const char* path);
int bin_mdef_write_text(bin_mdef_s* mdef, const char* path);
int bin_mdef_free(bin_mdef_s* mdef);
}

namespace speech::pocketsphinx {
namespace {

namespace fs = std::filesystem;

constexpr double kLogBase = 1.0001;
constexpr int kMixtureWeightShift = 10;

// The statistics tools read model definitions as text only.
bool writeTextModelDefinition(const fs::path& binary, const fs::path& text) {
    bin_mdef_s* mdef = bin_mdef_read(nullptr, binary.c_str());
    if (!mdef) {
        return false;
    }
    // The result is kept in a variable so that the definition is freed whether or not writing
    // succeeded.
    const bool written = bin_mdef_write_text(mdef, text.c_str()) == 0;
    bin_mdef_free(mdef);
    return written;
}

}  // namespace

bool prepareAdaptationModel(const fs::path& acousticModel, const fs::path& folder) {
    // An existing folder is accepted, but its parent must exist: this overload throws on failure
    // instead of returning false.
    fs::create_directory(folder);
    if (!writeTextModelDefinition(acousticModel / "mdef", folder / "mdef")) {
        return false;
    }
    for (const char* name : {"means", "variances", "transition_matrices"}) {
        std::error_code error;
        // A link stores its target as given, so a relative acousticModel would be resolved from
        // inside the folder. An entry already there under that name is an error, so the folder has
        // to be free of these names.
        fs::create_symlink(acousticModel / name, folder / name, error);
        if (error) {
            return false;
        }
    }
    return rebuildMixtureWeights(acousticModel / "sendump", folder / "mixture_weights");
}

bool writeDictionaryFor(const fs::path& dictionary, const std::set<std::string>& words,
                        const fs::path& smaller) {
    std::ifstream in(dictionary);
    std::ofstream out(smaller);
    std::string line;
    while (in && std::getline(in, line)) {
        std::string word = line.substr(0, line.find_first_of(" \t"));
        // Finding '(' also shows that the word is not empty, which back() relies on.
        if (const auto variant = word.find('(');
            variant != std::string::npos && word.back() == ')') {
            word.erase(variant);  // "word(2)", an alternative pronunciation
        }
        if (words.count(word) != 0) {
            out << line << '\n';
        }
    }
    // Closing flushes what is still buffered, so the check below also covers the last writes.
    out.close();
    // Reaching the end of the input tells a complete read from a dictionary that could not be
    // opened or broke off midway.
    return in.eof() && static_cast<bool>(out);
}

bool rebuildMixtureWeights(const fs::path& sendump, const fs::path& mixtureWeights) {
    std::ifstream in(sendump, std::ios::binary);
    auto readInt = [&](int32_t& value) {
        return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
    };
    int32_t features = 0, length = 0;
    // Header strings, each with its length, until an empty one.
    while (readInt(length) && length > 0 && length < 4096) {
        std::string header(static_cast<size_t>(length), '\0');
        in.read(header.data(), length);
        if (header.rfind("feature_count ", 0) == 0) {
            features = std::atoi(header.c_str() + std::strlen("feature_count "));
        }
    }
    int32_t densities = 0, senones = 0;
    // A nonzero length here means that the header ended without its empty string, through a failed
    // read or an implausible length. A header without a usable feature_count is refused too, since
    // the array's size depends on it.
    if (length != 0 || features <= 0 || !readInt(densities) || !readInt(senones) ||
        densities <= 0 || senones <= 0) {
        return false;
    }
    const auto f = static_cast<size_t>(features), d = static_cast<size_t>(densities),
               s = static_cast<size_t>(senones);
    std::vector<unsigned char> quantised(f * d * s);  // [feature][density][senone]
    if (!in.read(reinterpret_cast<char*>(quantised.data()),
                 static_cast<std::streamsize>(quantised.size()))) {
        return false;
    }
    std::vector<float> weights(s * f * d);  // [senone][feature][density], each row sums to 1
    // One step is ln(1.0001) * 1024, about 0.1024, so a byte of 10 becomes exp(-1.024), about
    // 0.36, before its row is normalised.
    const double logStep = std::log(kLogBase) * (1 << kMixtureWeightShift);
    for (size_t senone = 0; senone < s; ++senone) {
        for (size_t feature = 0; feature < f; ++feature) {
            float* row = &weights[(senone * f + feature) * d];
            double sum = 0;
            for (size_t density = 0; density < d; ++density) {
                // The senone is the fastest index in the source and the slowest in the result.
                // With f = 3, d = 4 and s = 100, feature 1, density 2, senone 7 moves from byte (1
                // * 4 + 2) * 100 + 7 = 607 to float (7 * 3 + 1) * 4 + 2 = 90.
                row[density] = static_cast<float>(
                    std::exp(-logStep * quantised[(feature * d + density) * s + senone]));
                sum += row[density];
            }
            for (size_t density = 0; density < d; ++density) {
                // The sum cannot be zero: even a byte of 255 gives about 5e-12, which a float
                // still holds.
                row[density] = static_cast<float>(row[density] / sum);
            }
        }
    }
    // Sphinx's binary array file: a text header, a byte-order mark, the dimensions, the data.
    std::ofstream out(mixtureWeights, std::ios::binary);
    std::string header = "s3\nversion 1.0\n";
    // Spaces bring the header to a multiple of 4 bytes, so the binary words after it are aligned.
    // The 15 bytes so far and the 7 of the closing line make 22, so two spaces are added.
    while ((header.size() + std::strlen("endhdr\n")) % 4 != 0) {
        header += ' ';
    }
    header += "endhdr\n";
    out << header;
    // Written in the machine's own byte order, like all the numbers after it, so a reader can tell
    // from the mark whether to swap bytes.
    const uint32_t mark = 0x11223344;
    const uint32_t dims[] = {static_cast<uint32_t>(s), static_cast<uint32_t>(f),
                             static_cast<uint32_t>(d), static_cast<uint32_t>(weights.size())};
    out.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    out.write(reinterpret_cast<const char*>(dims), sizeof dims);
    out.write(reinterpret_cast<const char*>(weights.data()),
              static_cast<std::streamsize>(weights.size() * sizeof(float)));
    return static_cast<bool>(out);
}

}  // namespace speech::pocketsphinx
