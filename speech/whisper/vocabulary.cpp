/*
 * Reads a vocabulary from disk into tables from each id to its token's spelling and raw bytes, and
 * a map from spelling back to id. Plain lists number their tokens by position, while published
 * files state the ids, which are gathered in a sorted map and checked for gaps. Both routes meet
 * in `fromTokens`, which decodes the spellings, fills the tables and then looks up the special
 * tokens in them. A file that cannot be read or fails a check raises ModelError, so no partly
 * filled vocabulary is returned.
 */
#include "speech/whisper/vocabulary.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "speech/whisper/model_file.h"

namespace speech::whisper {
namespace {

// GPT-2 writes the printable bytes as themselves and the other 68 as the characters from U+0100
// on, in byte order.
constexpr char32_t kShiftedBase = 0x100;
// `isMultilingual` tells the two kinds of vocabulary apart by this id.
constexpr int kGpt2EndOfText = 50256;

// What it leaves out is 0 to 32, 127 to 160 and 173, the soft hyphen: 33 + 34 + 1 = 68 bytes.
bool isPrintableByte(unsigned byte) {
    return (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174);
}

// The byte each character stands for, indexed by code point, or -1.
const std::array<int, 0x144>& byteOfCharacter() {
    // Built once, on the first call. Its size is 256 + 68 = 324, or 0x144: the characters standing
    // for themselves lie below 256 and the shifted ones follow.
    static const std::array<int, 0x144> table = [] {
        std::array<int, 0x144> bytes{};
        bytes.fill(-1);
        char32_t shifted = kShiftedBase;
        for (unsigned byte = 0; byte < 256; ++byte) {
            // `shifted` advances only for bytes that are not printable: a newline, byte 10,
            // becomes U+010A and a space, byte 32, U+0120.
            bytes[isPrintableByte(byte) ? byte : shifted++] = static_cast<int>(byte);
        }
        return bytes;
    }();
    return table;
}

// The next code point of UTF-8 `text` from `at`, which it advances; none when malformed.
std::optional<char32_t> nextCodePoint(const std::string& text, std::size_t& at) {
    // The caller must keep `at` inside the text. It moves only on success, so after a failure it
    // still points at the malformed character.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t point = lead;
    if (lead >= 0xf0 && lead < 0xf8) {
        length = 4;
        point = lead & 0x07U;
    } else if (lead >= 0xe0) {
        // Lead bytes from 0xf8 up also land here and get length 0, which marks them malformed.
        length = lead < 0xf0 ? 3 : 0;
        point = lead & 0x0fU;
    } else if (lead >= 0xc2) {
        // 0xc0 and 0xc1 could only start overlong forms, so they fall through to the next branch
        // and are refused along with stray continuation bytes.
        length = 2;
        point = lead & 0x1fU;
    } else if (lead >= 0x80) {
        length = 0;
    }
    // A character cut off by the end of the text is refused before the loop would read past it.
    if (length == 0 || at + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0U) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: 0xc4 0xa0 gives 4 << 6 | 0x20 = 0x120, the
        // character for a space.
        point = (point << 6) | (next & 0x3fU);
    }
    // Indexed by length, the smallest code point that needs that many bytes. 0xe0 0x80 0xa0
    // decodes to 0x20, below 0x800, and is refused.
    constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length]) {
        return std::nullopt;  // an overlong form
    }
    at += length;
    return point;
}

// The bytes a byte-level token stands for; none when a character is not one of the 256.
std::optional<std::string> tokenBytes(const std::string& token) {
    // An empty token yields an empty string, which is a valid result and differs from none.
    std::string bytes;
    std::size_t at = 0;
    while (at < token.size()) {
        const std::optional<char32_t> point = nextCodePoint(token, at);
        // The size check must come before the lookup. The holes in the table count as well: a
        // literal space is refused, because byte 32 has to be written as U+0120.
        if (!point || *point >= byteOfCharacter().size() || byteOfCharacter()[*point] < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(byteOfCharacter()[*point]));
    }
    return bytes;
}

// A line's position is its token's id, so blank lines are kept as empty tokens; dropping one would
// shift the ids after it.
std::vector<std::string> textLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ModelError(file.string() + ": cannot be read");
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Files with Windows line ends would otherwise carry a carriage return in every token.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> jsonTokens(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw ModelError(file.string() + ": cannot be read");
    }
    // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
    // array and so gets the ModelError below.
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_array()) {
        throw ModelError(file.string() + ": is not a JSON array of tokens");
    }
    std::vector<std::string> tokens;
    tokens.reserve(document.size());
    for (const nlohmann::json& token : document) {
        if (!token.is_string()) {
            // `tokens` holds the entries accepted so far, so its size is the index of the
            // offending one.
            throw ModelError(file.string() + ": token " + std::to_string(tokens.size()) +
                             " is not a string");
        }
        tokens.push_back(token.get<std::string>());
    }
    return tokens;
}

nlohmann::json jsonObject(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw ModelError(file.string() + ": cannot be read");
    }
    // Malformed JSON comes back as a discarded value and fails the object check, as in
    // `jsonTokens`.
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object()) {
        throw ModelError(file.string() + ": is not a JSON object");
    }
    return document;
}

// A publisher's tokens by their ids, which may come from more than one file.
using TokensById = std::map<std::int64_t, std::string>;

void addToken(TokensById& tokens, const nlohmann::json& token, const nlohmann::json& id,
              const std::filesystem::path& file) {
    // Negative and fractional ids are refused here, before the conversion to an integer.
    if (!token.is_string() || !id.is_number_unsigned()) {
        throw ModelError(file.string() + ": " + token.dump() + " -> " + id.dump() +
                         " is not a token and its id");
    }
    // An existing entry is left as it is. Repeating an id with the same spelling is accepted,
    // since a token may be listed among both the main and the added tokens; a different spelling
    // is an error.
    const auto [at, added] = tokens.emplace(id.get<std::int64_t>(), token.get<std::string>());
    if (!added && at->second != token.get<std::string>()) {
        throw ModelError(file.string() + ": the id " + id.dump() + " names both \"" + at->second +
                         "\" and " + token.dump());
    }
}

void addTokens(TokensById& tokens, const nlohmann::json& tokenToId,
               const std::filesystem::path& file) {
    if (!tokenToId.is_object()) {
        throw ModelError(file.string() + ": the tokens are not an object of tokens to ids");
    }
    for (const auto& entry : tokenToId.items()) {
        addToken(tokens, entry.key(), entry.value(), file);
    }
}

// The tokens in id order, which must run from 0 without a gap.
std::vector<std::string> tokensInOrder(TokensById& tokens, const std::filesystem::path& file) {
    std::vector<std::string> inOrder;
    inOrder.reserve(tokens.size());
    // The map iterates in ascending order, so each id must equal the number of tokens already
    // taken. Ids 0, 1 and 3 stop at 3, reporting that 2 is absent. The strings are moved out, so
    // the map's contents must not be used afterwards.
    for (auto& [id, token] : tokens) {
        if (id != static_cast<std::int64_t>(inOrder.size())) {
            throw ModelError(file.string() + ": no token has the id " +
                             std::to_string(inOrder.size()));
        }
        inOrder.push_back(std::move(token));
    }
    return inOrder;
}

}  // namespace

// Only the extension ".json" selects the JSON array; a file with any other name is read as one
// token per line.
Vocabulary Vocabulary::load(const std::filesystem::path& file) {
    return fromTokens(file.extension() == ".json" ? jsonTokens(file) : textLines(file),
                      file.string());
}

// The folder's own list wins over a publisher's files, and its JSON form over the text form.
Vocabulary Vocabulary::loadFrom(const std::filesystem::path& folder) {
    const std::filesystem::path json = folder / "vocabulary.json";
    const std::filesystem::path text = folder / "vocabulary.txt";
    if (std::filesystem::exists(json) || std::filesystem::exists(text)) {
        return load(std::filesystem::exists(json) ? json : text);
    }
    if (std::filesystem::exists(folder / "vocab.json") ||
        std::filesystem::exists(folder / "tokenizer.json")) {
        return loadPublished(folder);
    }
    // Neither form exists here, so this call fails with an error that names vocabulary.txt.
    return load(text);
}

Vocabulary Vocabulary::loadPublished(const std::filesystem::path& folder) {
    const std::filesystem::path vocab = folder / "vocab.json";
    const std::filesystem::path added = folder / "added_tokens.json";
    const std::filesystem::path tokenizer = folder / "tokenizer.json";
    TokensById tokens;
    // When vocab.json exists, tokenizer.json is not read at all; added_tokens.json counts only
    // beside vocab.json.
    if (std::filesystem::exists(vocab)) {
        addTokens(tokens, jsonObject(vocab), vocab);
        if (std::filesystem::exists(added)) {
            addTokens(tokens, jsonObject(added), added);
        }
        return fromTokens(tokensInOrder(tokens, vocab), vocab.string());
    }
    const nlohmann::json document = jsonObject(tokenizer);
    if (!document.contains("model") || !document.at("model").is_object() ||
        !document.at("model").contains("vocab")) {
        throw ModelError(tokenizer.string() + ": has no model.vocab");
    }
    addTokens(tokens, document.at("model").at("vocab"), tokenizer);
    // These go into the same map as model.vocab, so the check for gaps covers both together, and
    // an added token may fill an id that the main list leaves open.
    if (document.contains("added_tokens")) {
        const nlohmann::json& list = document.at("added_tokens");
        if (!list.is_array()) {
            throw ModelError(tokenizer.string() + ": \"added_tokens\" is not a list");
        }
        for (const nlohmann::json& entry : list) {
            if (!entry.is_object() || !entry.contains("id") || !entry.contains("content")) {
                throw ModelError(tokenizer.string() + ": an added token lacks its id or content");
            }
            addToken(tokens, entry.at("content"), entry.at("id"), tokenizer);
        }
    }
    return fromTokens(tokensInOrder(tokens, tokenizer), tokenizer.string());
}

// The index in `tokens` becomes the id, so the caller must pass them in id order.
Vocabulary Vocabulary::fromTokens(std::vector<std::string> tokens, const std::string& origin) {
    Vocabulary vocabulary;
    vocabulary.bytes_.reserve(tokens.size());
    for (std::size_t id = 0; id < tokens.size(); ++id) {
        std::optional<std::string> bytes = tokenBytes(tokens[id]);
        // Multilingual vocabularies hold one empty token, where GPT-2 had its end of text.
        if (!bytes) {
            throw ModelError(origin + ": token " + std::to_string(id) + " (\"" + tokens[id] +
                             "\") is not a byte-level token");
        }
        vocabulary.bytes_.push_back(std::move(*bytes));
        // The first of two equal tokens keeps the name, as the tokenizer that wrote them.
        vocabulary.ids_.emplace(tokens[id], static_cast<int>(id));
    }
    // Moved only after the loop, which still reads the spellings for the map and for its error
    // message.
    vocabulary.tokens_ = std::move(tokens);
    // Looks names up through `find`, so it can be used only once the loop has filled the map.
    const auto required = [&](const char* name) {
        const std::optional<int> id = vocabulary.find(name);
        if (!id) {
            throw ModelError(origin + ": has no " + name + " token");
        }
        return *id;
    };
    SpecialTokens& special = vocabulary.special_;
    special.endOfText = required("<|endoftext|>");
    special.startOfTranscript = required("<|startoftranscript|>");
    special.transcribe = required("<|transcribe|>");
    special.noTimestamps = required("<|notimestamps|>");
    special.firstTimestamp = required("<|0.00|>");
    // These two may be absent: the field then stays empty and loading goes on.
    special.english = vocabulary.find("<|en|>");
    special.translate = vocabulary.find("<|translate|>");
    // Other code depends on this order: `text` treats ids from the end of text on as not text, and
    // TokenRules suppresses those between the end of text and the first timestamp.
    if (special.startOfTranscript <= special.endOfText ||
        special.firstTimestamp <= special.noTimestamps) {
        throw ModelError(origin + ": the special tokens are out of their order");
    }
    return vocabulary;
}

// Having an English token is not enough. An end of text at GPT-2's own id marks an English-only
// vocabulary; in a multilingual one the empty token takes that place and the end of text comes
// later.
bool Vocabulary::isMultilingual() const {
    return special_.english.has_value() && special_.endOfText != kGpt2EndOfText;
}

// An id out of range throws std::out_of_range; a negative one becomes a huge index and is caught
// the same way. The reference lasts as long as the vocabulary is neither changed nor destroyed.
const std::string& Vocabulary::token(int id) const {
    return tokens_.at(static_cast<std::size_t>(id));
}

const std::string& Vocabulary::bytes(int id) const {
    return bytes_.at(static_cast<std::size_t>(id));
}

// Takes the byte-level spelling, not plain text: a space is found as "Ġ".
std::optional<int> Vocabulary::find(const std::string& token) const {
    const auto found = ids_.find(token);
    return found == ids_.end() ? std::nullopt : std::optional<int>(found->second);
}

// The sizes must match exactly, because a token's id is also the index of its score.
void checkVocabularyFitsModel(const Vocabulary& vocabulary, const ModelDimensions& dimensions,
                              const std::filesystem::path& file) {
    if (vocabulary.size() != dimensions.vocabularySize) {
        throw ModelError(file.string() + ": holds " + std::to_string(vocabulary.size()) +
                         " tokens where the model has " +
                         std::to_string(dimensions.vocabularySize));
    }
}

// A character's UTF-8 bytes may be split between tokens, so the pieces are joined as raw bytes,
// and the result can end in the middle of a character. The end of text, the other special tokens
// and timestamps add nothing.
std::string Vocabulary::text(std::span<const int> ids) const {
    std::string text;
    for (const int id : ids) {
        if (id < special_.endOfText) {
            text += bytes(id);
        }
    }
    return text;
}

}  // namespace speech::whisper
