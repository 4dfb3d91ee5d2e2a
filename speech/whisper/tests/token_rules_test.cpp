/*
 * Checks which tokens may follow a given prefix once the rules have been applied to a row of
 * scores. A Fixture loads the vocabulary and config of a small test model; TokenRules is built
 * from both and an optional audio length, and apply() changes the scores in place, so that
 * forbidden tokens become infinite and allowed ones stay finite. The other tests pin that allowed
 * scores are untouched, that a row of the wrong size is refused, and how timestamp ids turn into
 * seconds.
 */
#include "speech/whisper/token_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace speech::whisper {
namespace {

const std::filesystem::path kTinyModel = WHISPER_TINY_MODEL;

struct Fixture {
    Vocabulary vocabulary = Vocabulary::load(kTinyModel / "vocabulary.txt");
    ModelConfig config = readModelConfig(kTinyModel / "config.json");

    // Throws when the vocabulary lacks the token, so a misspelt name can't pass as an id.
    int id(const std::string& token) const { return vocabulary.find(token).value(); }
    int at(double seconds) const {
        // The quotient may fall just beside a whole number, so it is rounded, not cut: 1.02 s is
        // step 51, and 12 s is step 600.
        return vocabulary.special().firstTimestamp + static_cast<int>(std::lround(seconds / 0.02));
    }
};

TEST(TokenRules, AllowTheTokensTheRulesGiveAfterEachPrefix) {
    const Fixture f;
    const SpecialTokens& special = f.vocabulary.special();
    const int a = f.id("a");
    const int hello = f.id("ĠHello");
    const int space = f.id("Ġ");
    const int eot = special.endOfText;
    struct Case {
        const char* what;
        std::vector<int> sampled;
        std::optional<double> audioSeconds;
        float timestampLogit;  // text tokens score 0
        std::vector<int> allowed;
        std::vector<int> masked;
    };
    // End of text is left out of this list because some prefixes do allow it.
    const std::vector<int> specials = {special.startOfTranscript, f.id("<|en|>"),
                                       special.transcribe,        special.translate.value(),
                                       f.id("<|startofprev|>"),   f.id("<|nocaptions|>"),
                                       special.noTimestamps};
    // The score of -10 keeps the timestamps together below one text token: 1501 of them at e^-10
    // add up to about 0.07 against 1. With 0 in the last case the 600 allowed ones, 0.02 to 12.00,
    // add up to 600 and force a timestamp. Whether an equal time may come again depends on the
    // place: after the end at 5.00 the next start may be 5.00, but once text follows that start
    // the next must be 5.02 or later.
    const Case cases[] = {
        {"the first token is a timestamp of at most one second",
         {},
         12.0,
         -10,
         {f.at(0), f.at(0.5), f.at(1.0)},
         {a, hello, space, eot, f.at(1.02)}},
        {"the first timestamp lies within short audio",
         {},
         0.5,
         -10,
         {f.at(0), f.at(0.5)},
         {f.at(0.52), f.at(1.0)}},
        {"text follows the opening timestamp, blank too",
         {f.at(0)},
         12.0,
         -10,
         {a, hello, space, eot},
         {f.at(0), f.at(0.02), f.at(5)}},
        {"after text, a later timestamp or more text",
         {f.at(0), hello},
         12.0,
         -10,
         {a, space, eot, f.at(0.02), f.at(12)},
         {f.at(0), f.at(12.02), f.at(20)}},
        {"without an audio length every timestamp is there",
         {f.at(0), hello},
         std::nullopt,
         -10,
         {f.at(20), f.at(30)},
         {f.at(0)}},
        {"a segment's end is followed by the next start, no earlier, or the end",
         {f.at(0), hello, f.at(5)},
         12.0,
         -10,
         {f.at(5), f.at(5.02), f.at(10), eot},
         {a, hello, space, f.at(4.98), f.at(1)}},
        {"a complete pair is followed by text",
         {f.at(0), hello, f.at(5), f.at(5)},
         12.0,
         -10,
         {a, hello, eot},
         {f.at(5), f.at(6), f.at(0)}},
        {"timestamps never go back",
         {f.at(0), hello, f.at(5), f.at(5), a},
         12.0,
         -10,
         {f.at(5.02), a, eot},
         {f.at(5), f.at(1)}},
        {"timestamps together likelier than any text token force one",
         {f.at(0), hello},
         12.0,
         0,
         {f.at(0.02), f.at(6)},
         {a, hello, space, eot, f.at(0)}},
    };
    const TokenRules always(f.vocabulary, f.config, std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TokenRules rules(f.vocabulary, f.config, c.audioSeconds);
        std::vector<float> logits(f.vocabulary.size(), 0.0F);
        // Timestamps are the last ids, so running to the end of the row reaches them and nothing
        // else.
        for (std::size_t id = static_cast<std::size_t>(special.firstTimestamp); id < logits.size();
             ++id) {
            logits[id] = c.timestampLogit;
        }
        rules.apply(c.sampled, logits);
        for (const int id : c.allowed) {
            EXPECT_TRUE(std::isfinite(logits[static_cast<std::size_t>(id)]))
                << f.vocabulary.token(id);
        }
        for (const int id : c.masked) {
            EXPECT_TRUE(std::isinf(logits[static_cast<std::size_t>(id)])) << f.vocabulary.token(id);
        }
        // The model's suppressed tokens and the special tokens never come.
        for (const int id : f.config.suppressIds) {
            EXPECT_TRUE(std::isinf(logits[static_cast<std::size_t>(id)])) << id;
        }
        for (const int id : specials) {
            EXPECT_TRUE(std::isinf(logits[static_cast<std::size_t>(id)])) << f.vocabulary.token(id);
        }
    }
}

TEST(TokenRules, LeaveTheScoresOfAllowedTokensAsTheyWere) {
    const Fixture f;
    const TokenRules rules(f.vocabulary, f.config, 30.0);
    std::vector<float> logits(f.vocabulary.size(), -10.0F);
    logits[static_cast<std::size_t>(f.id("ĠHello"))] = 3.5F;
    const std::vector<int> sampled = {f.at(0)};
    rules.apply(sampled, logits);
    // Compared exactly: apply() may weigh the timestamps against the text, but must not leave
    // normalized scores behind.
    EXPECT_EQ(logits[static_cast<std::size_t>(f.id("ĠHello"))], 3.5F);
    EXPECT_EQ(logits[static_cast<std::size_t>(f.id("a"))], -10.0F);
}

TEST(TokenRules, RefuseScoresForAnotherVocabulary) {
    const Fixture f;
    const TokenRules rules(f.vocabulary, f.config, 30.0);
    // One score short, the smallest mismatch there is.
    std::vector<float> logits(f.vocabulary.size() - 1, 0.0F);
    EXPECT_THROW(rules.apply({}, logits), std::invalid_argument);
}

TEST(TokenRules, TimestampsStandForTheirSeconds) {
    const Fixture f;
    const TokenRules rules(f.vocabulary, f.config, std::nullopt);
    EXPECT_DOUBLE_EQ(rules.secondsOf(f.id("<|0.00|>")), 0.0);
    EXPECT_NEAR(rules.secondsOf(f.id("<|12.34|>")), 12.34, 1e-9);
    EXPECT_NEAR(rules.secondsOf(f.id("<|30.00|>")), 30.0, 1e-9);
    EXPECT_TRUE(rules.isTimestamp(f.id("<|0.00|>")));
    // This id lies just below the first timestamp, so it pins the lower edge.
    EXPECT_FALSE(rules.isTimestamp(f.vocabulary.special().noTimestamps));
}

}  // namespace
}  // namespace speech::whisper
