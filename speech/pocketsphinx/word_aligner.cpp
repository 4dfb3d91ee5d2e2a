#include "speech/pocketsphinx/word_aligner.h"

#include <pocketsphinx.h>
#include <sphinxbase/fsg_model.h>

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/process/run_process.h"
#include "speech/pocketsphinx/sphinx_library.h"

namespace speech::pocketsphinx {
namespace {

// espeak-ng's American English phoneme mnemonics and their phones in the CMU dictionary's set;
// espeak's finer vowels and allophones (flaps, glottal stops, syllabic consonants) fold into the
// nearest phone or pair of phones the acoustic model has.
constexpr std::array<std::pair<std::string_view, std::string_view>, 72> kEspeakToCmu = {{
    {"p", "P"},       {"b", "B"},   {"t", "T"},      {"t#", "T"},     {"t2", "T"},
    {"?", "T"},       {"d", "D"},   {"k", "K"},      {"x", "K"},      {"g", "G"},
    {"f", "F"},       {"v", "V"},   {"T", "TH"},     {"D", "DH"},     {"s", "S"},
    {"z", "Z"},       {"S", "SH"},  {"Z", "ZH"},     {"h", "HH"},     {"tS", "CH"},
    {"dZ", "JH"},     {"m", "M"},   {"m-", "M"},     {"n", "N"},      {"n-", "N"},
    {"N", "NG"},      {"l", "L"},   {"l-", "L"},     {"r", "R"},      {"r-", "R"},
    {"w", "W"},       {"j", "Y"},   {"a", "AE"},     {"aa", "AE"},    {"a#", "AH"},
    {"A:", "AA"},     {"A", "AA"},  {"0", "AA"},     {"A@", "AA R"},  {"E", "EH"},
    {"e@", "EH R"},   {"eI", "EY"}, {"I", "IH"},     {"I#", "IH"},    {"I2", "IH"},
    {"i", "IY"},      {"i:", "IY"}, {"i@", "IY AH"}, {"i@3", "IH R"}, {"O:", "AO"},
    {"O", "AO"},      {"O2", "AO"}, {"O@", "AO R"},  {"o@", "AO R"},  {"OI", "OY"},
    {"oU", "OW"},     {"U", "UH"},  {"U@", "UH R"},  {"u:", "UW"},    {"u", "UW"},
    {"V", "AH"},      {"@", "AH"},  {"@2", "AH"},    {"@5", "AH"},    {"@-", "AH"},
    {"@L", "AH L"},   {"3", "ER"},  {"3:", "ER"},    {"aI", "AY"},    {"aI@", "AY AH"},
    {"aI3", "AY ER"}, {"aU", "AW"},
}};

std::optional<std::string_view> cmuOf(std::string_view mnemonic) {
    for (const auto& [espeak, cmu] : kEspeakToCmu) {
        if (espeak == mnemonic) {
            return cmu;
        }
    }
    return std::nullopt;
}

bool isMark(char c) {
    return c == '\'' || c == ',' || c == '%' || c == '=' || c == ';';
}

}  // namespace

std::optional<std::string> cmuPhonesOfEspeak(const std::string& mnemonics) {
    std::vector<std::string> phones;
    std::istringstream in(mnemonics);
    std::string token;
    while (in >> token) {
        token.erase(std::remove_if(token.begin(), token.end(), isMark), token.end());
        if (token.empty() || token[0] == '_') {
            continue;  // stress marks alone and pauses
        }
        const auto cmu = cmuOf(token);
        if (!cmu) {
            return std::nullopt;
        }
        std::istringstream split{std::string(*cmu)};
        std::string phone;
        while (split >> phone) {
            // espeak writes the r of "are" and "after" both as its vowel's colour and as a
            // consonant; the dictionary has one R.
            const bool repeatedR =
                phone == "R" && !phones.empty() && (phones.back() == "R" || phones.back() == "ER");
            if (!repeatedR) {
                phones.push_back(phone);
            }
        }
    }
    if (phones.empty()) {
        return std::nullopt;
    }
    std::string result = phones.front();
    for (size_t i = 1; i < phones.size(); ++i) {
        result += " " + phones[i];
    }
    return result;
}

std::optional<std::string> espeakPronunciation(const std::string& word) {
    platform::ProcessOptions options;
    options.timeoutSeconds = 10;
    const auto run = platform::runProcess(
        "/usr/bin/espeak-ng", {"-q", "-x", "-v", "en-us", "--sep= ", "--", word}, options);
    if (run.status != 0) {
        return std::nullopt;
    }
    return cmuPhonesOfEspeak(run.standardOutput);
}

WordAligner::WordAligner(const std::filesystem::path& acousticModel,
                         std::shared_ptr<const PronouncingDictionary> dictionary,
                         Pronouncer pronounce)
    : dictionary_(std::move(dictionary)), pronounce_(std::move(pronounce)) {
    // The silence probability is raised so that a pause before a stop is silence, not the stop's
    // closure: on read speech the word then starts at the burst, as starts are marked there.
    std::vector<std::string> arguments = {"-hmm",
                                          acousticModel.string(),
                                          "-dict",
                                          "/dev/null",
                                          "-remove_noise",
                                          "no",
                                          "-remove_silence",
                                          "no",
                                          "-fsgusefiller",
                                          "yes",
                                          "-beam",
                                          "1e-60",
                                          "-pbeam",
                                          "1e-60",
                                          "-wbeam",
                                          "1e-40",
                                          "-silprob",
                                          "0.3"};
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    quietLibraryLog();
    config_ =
        dictionary_ && std::filesystem::is_regular_file(acousticModel / "mdef")
            ? cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(argv.size()), argv.data(), TRUE)
            : nullptr;
    decoder_ = config_ ? ps_init(config_) : nullptr;
    if (!decoder_) {
        if (config_) {
            cmd_ln_free_r(config_);
        }
        throw std::runtime_error("the PocketSphinx word aligner could not be started");
    }
    // Frame f is the analysis window starting f steps in; an edge between two frames lies
    // half-way between their windows' centres.
    frameSeconds_ = 1.0 / cmd_ln_int32_r(config_, "-frate");
    edgeOffsetSeconds_ = (cmd_ln_float32_r(config_, "-wlen") - frameSeconds_) / 2;
}

WordAligner::~WordAligner() {
    ps_free(decoder_);
    cmd_ln_free_r(config_);
}

bool WordAligner::knows(const std::string& word) {
    if (char* phones = ps_lookup_word(decoder_, word.c_str())) {
        ckd_free(phones);
        return true;
    }
    if (std::find(unpronounceable_.begin(), unpronounceable_.end(), word) !=
        unpronounceable_.end()) {
        return false;
    }
    // The dictionary's pronunciations, the further ones as "word(2)" and so on, which the
    // search tries as alternatives; else the pronouncer's one.
    auto pronunciations = dictionary_->pronunciations(word);
    if (pronunciations.empty()) {
        if (auto phones = pronounce_ ? pronounce_(word) : std::nullopt) {
            pronunciations.push_back(std::move(*phones));
        }
    }
    // The further pronunciations are alternatives of the first, so without it there are none.
    if (pronunciations.empty() ||
        ps_add_word(decoder_, word.c_str(), pronunciations.front().c_str(), FALSE) < 0) {
        unpronounceable_.push_back(word);
        return false;
    }
    for (size_t k = 1; k < pronunciations.size(); ++k) {
        const auto alternative = word + "(" + std::to_string(k + 1) + ")";
        ps_add_word(decoder_, alternative.c_str(), pronunciations[k].c_str(), FALSE);
    }
    return true;
}

std::optional<std::vector<WordEdges>> WordAligner::align(std::span<const int16_t> samples,
                                                         const std::vector<std::string>& words) {
    if (words.empty() || samples.empty() ||
        !std::all_of(words.begin(), words.end(), [this](const auto& w) { return knows(w); })) {
        return std::nullopt;
    }
    // A chain of states, one word from each to the next; the search adds the silence and filler
    // loops at every state itself.
    fsg_model_t* grammar = fsg_model_init("words", ps_get_logmath(decoder_), 1.0F,
                                          static_cast<int32>(words.size() + 1));
    grammar->start_state = 0;
    grammar->final_state = static_cast<int32>(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const int32 id = fsg_model_word_add(grammar, words[i].c_str());
        fsg_model_trans_add(grammar, static_cast<int32>(i), static_cast<int32>(i + 1), 0, id);
    }
    const bool searchSet =
        ps_set_fsg(decoder_, "words", grammar) == 0 && ps_set_search(decoder_, "words") == 0;
    fsg_model_free(grammar);  // the search keeps its own reference
    if (!searchSet || ps_start_utt(decoder_) < 0) {
        return std::nullopt;
    }
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(decoder_);

    std::vector<WordEdges> edges;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        if (isFiller(word)) {
            continue;
        }
        if (edges.size() >= words.size() || withoutAlternate(word) != words[edges.size()]) {
            ps_seg_free(seg);
            return std::nullopt;  // a partial path: the search never reached the last word
        }
        int first = 0, last = 0;
        ps_seg_frames(seg, &first, &last);
        edges.push_back({first * frameSeconds_ + edgeOffsetSeconds_,
                         (last + 1) * frameSeconds_ + edgeOffsetSeconds_});
    }
    if (edges.size() != words.size()) {
        return std::nullopt;
    }
    return edges;
}

}  // namespace speech::pocketsphinx
