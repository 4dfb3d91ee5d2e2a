#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "speech/whisper/model_dimensions.h"

namespace speech::whisper {

// The ids of the tokens that steer decoding, found in the vocabulary by their names.
struct SpecialTokens {
    int endOfText = 0;           // <|endoftext|>: the first id that is not text
    int startOfTranscript = 0;   // <|startoftranscript|>
    int transcribe = 0;          // <|transcribe|>
    int noTimestamps = 0;        // <|notimestamps|>
    int firstTimestamp = 0;      // <|0.00|>; the ids from here on are timestamps
    std::optional<int> english;  // <|en|>
    std::optional<int> translate;
};

// A Whisper vocabulary: GPT-2's byte-level tokens, where every byte is written as one printable
// character, followed by the special tokens. Token ids are line numbers from 0 (vocabulary.txt)
// or array indices (vocabulary.json).
class Vocabulary {
  public:
    // A vocabulary.txt (one token a line) or a vocabulary.json (an array of strings), told by the
    // name's extension. Throws ModelError naming the file when it cannot be read, a token is not
    // in the byte-level form or a special token is missing.
    static Vocabulary load(const std::filesystem::path& file);
    // The folder's vocabulary.json, or else its vocabulary.txt, or else its publisher's files.
    static Vocabulary loadFrom(const std::filesystem::path& folder);
    // A publisher's vocab.json (token -> id) with its added_tokens.json, or else its
    // tokenizer.json (model.vocab and the added_tokens list). The ids must run from 0 without
    // a gap.
    static Vocabulary loadPublished(const std::filesystem::path& folder);
    // `origin` names the source in error messages.
    static Vocabulary fromTokens(std::vector<std::string> tokens, const std::string& origin);

    std::size_t size() const { return tokens_.size(); }
    const SpecialTokens& special() const { return special_; }
    // English-only models keep GPT-2's vocabulary, where <|endoftext|> is 50256, and list language
    // tokens they were never trained on; multilingual ones have one more text token.
    bool isMultilingual() const;

    // The token as the vocabulary writes it ("Ġthe"), and the bytes it stands for (" the").
    const std::string& token(int id) const;
    const std::string& bytes(int id) const;
    std::optional<int> find(const std::string& token) const;
    // The UTF-8 text of the text tokens among `ids`; special and timestamp tokens are left out.
    std::string text(std::span<const int> ids) const;

  private:
    std::vector<std::string> tokens_;
    std::vector<std::string> bytes_;
    std::unordered_map<std::string, int> ids_;
    SpecialTokens special_;
};

// Throws ModelError naming `file` unless the vocabulary has a token for every row of the model's
// embedding, no more and no fewer.
void checkVocabularyFitsModel(const Vocabulary& vocabulary, const ModelDimensions& dimensions,
                              const std::filesystem::path& file);

}  // namespace speech::whisper
