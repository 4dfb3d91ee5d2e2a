/*
 * Tests decodeWindow with a decoder whose scores are written by hand, so that each rule of the
 * search can be provoked without running a network. A Script maps the tokens fed so far to a score
 * for each token of the vocabulary; ScriptedScorer feeds it and logs the calls, and Fixture
 * supplies the vocabulary, configuration and prompt of a tiny model. Most scripts are built with
 * following, which hides the prompt and lets a test name just the scores that matter. The call log
 * and the factory count belong to the fixture and grow over its decodes, so a test that counts
 * calls must allow for earlier ones.
 */
#include "speech/whisper/window_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace speech::whisper {
namespace {

const std::filesystem::path kTinyModel = WHISPER_TINY_MODEL;

// What the fake decoder scores next, given every token fed so far.
using Script = std::function<std::vector<float>(const std::vector<int>& fed)>;

// A decoder whose scores a script gives, keeping the calls it was made.
class ScriptedScorer : public TokenScorer {
  public:
    // Script and call log are shared pointers while the fed tokens are held by value. A clone
    // therefore continues from the same position on its own, yet its calls land in the same log.
    ScriptedScorer(std::shared_ptr<const Script> script, std::size_t context,
                   std::shared_ptr<std::vector<std::vector<int>>> calls)
        : script_(std::move(script)), context_(context), calls_(std::move(calls)) {}

    std::vector<float> advance(std::span<const int> tokens) override {
        // Exactly context_ tokens fit. The check comes before anything is stored, so a refused
        // call changes neither the fed tokens nor the log.
        if (fed_.size() + tokens.size() > context_) {
            throw std::length_error("beyond the text context");
        }
        fed_.insert(fed_.end(), tokens.begin(), tokens.end());
        // One entry for each call, not for each token, which lets tests see how the prompt was
        // split.
        calls_->emplace_back(tokens.begin(), tokens.end());
        return (*script_)(fed_);
    }
    std::size_t length() const override { return fed_.size(); }
    std::unique_ptr<TokenScorer> clone() const override {
        return std::make_unique<ScriptedScorer>(*this);
    }

  private:
    std::shared_ptr<const Script> script_;
    std::size_t context_;
    std::shared_ptr<std::vector<std::vector<int>>> calls_;
    std::vector<int> fed_;
};

struct Fixture {
    Vocabulary vocabulary = Vocabulary::load(kTinyModel / "vocabulary.txt");
    ModelConfig config = readModelConfig(kTinyModel / "config.json");
    Prompt prompt = promptFor(vocabulary, "en").value();
    std::shared_ptr<std::vector<std::vector<int>>> calls =
        std::make_shared<std::vector<std::vector<int>>>();
    // How many scorers the factory has made, over all decodes of this fixture.
    int factories = 0;

    int id(const std::string& token) const { return vocabulary.find(token).value(); }
    int at(double seconds) const {
        // Rounding guards against a quotient that falls just short of a whole number: 1.5 seconds
        // is 75 steps of 0.02 after the first timestamp.
        return vocabulary.special().firstTimestamp + static_cast<int>(std::lround(seconds / 0.02));
    }
    int eot() const { return vocabulary.special().endOfText; }
    int nocaptions() const { return id("<|nocaptions|>"); }

    // Every token at `floor` but those given.
    std::vector<float> scores(const std::map<int, float>& given, float floor = -20) const {
        std::vector<float> logits(vocabulary.size(), floor);
        for (const auto& [token, logit] : given) {
            logits[static_cast<std::size_t>(token)] = logit;
        }
        return logits;
    }
    // The tokens chosen after the prompt.
    std::vector<int> sampled(const std::vector<int>& fed) const {
        // While the prompt is still being fed in parts the result is empty, just as it is right
        // after the prompt. A script thus cannot tell these two apart by the sampled tokens and
        // gives the same scores for both.
        const std::size_t promptLength = prompt.previous.size() + prompt.start.size();
        return fed.size() < promptLength ? std::vector<int>{}
                                         : std::vector<int>(fed.begin() + promptLength, fed.end());
    }

    WindowTranscript decode(Script script, double audioSeconds, const DecodingOptions& options = {},
                            std::size_t context = 448) {
        auto shared = std::make_shared<const Script>(std::move(script));
        // Each scorer made here starts with nothing fed, but all of them write to the fixture's
        // one call log.
        const TokenScorerFactory factory = [&, shared] {
            ++factories;
            return std::make_unique<ScriptedScorer>(shared, context, calls);
        };
        return decodeWindow(factory, vocabulary, config, prompt, audioSeconds, options);
    }
};

// The model's answer after the prompt: `next` by the tokens sampled so far (none: the end).
Script following(const Fixture& f,
                 std::function<std::map<int, float>(const std::vector<int>&)> next) {
    // The fixture is held by reference, so it must outlive the script, and a prompt changed before
    // decoding is the one used. An empty map leaves all tokens at the floor, which makes them
    // equally likely.
    return [&f, next = std::move(next)](const std::vector<int>& fed) {
        return f.scores(next(f.sampled(fed)));
    };
}

TEST(WindowDecoder, GreedyTakesTheLikeliestTokenTheRulesAllowAndTimesSegmentsByTimestamps) {
    Fixture f;
    // The script prefers tokens the rules refuse: text or a late time first, a time going back.
    const std::vector<int> wanted = {f.at(0),   f.id("ĠHello"), f.at(1.5),
                                     f.at(1.5), f.id("Ġworld"), f.at(3.0),
                                     f.at(3.2), f.id("Ġthe"),   f.eot()};
    const Script script = following(f, [&](const std::vector<int>& sampled) {
        std::map<int, float> next = {{wanted.at(sampled.size()), 3.0F}};
        if (sampled.empty()) {
            next[f.id("Ġthe")] = 4.0F;
            next[f.at(2)] = 3.5F;
        } else if (sampled.size() == 3) {
            next[f.at(1)] = 3.5F;
        }
        if (sampled.size() == 7) {  // the window ends before the last segment closes
            next = {{f.id("Ġthe"), 3.0F}};
        } else if (sampled.size() == 8) {
            next = {{f.eot(), 3.0F}};
        }
        return next;
    });
    const WindowTranscript transcript = f.decode(script, 4.0);
    EXPECT_EQ(transcript.tokens,
              (std::vector<int>{f.at(0), f.id("ĠHello"), f.at(1.5), f.at(1.5), f.id("Ġworld"),
                                f.at(3.0), f.at(3.2), f.id("Ġthe")}));
    ASSERT_EQ(transcript.segments.size(), 3U);
    const Segment& first = transcript.segments[0];
    EXPECT_EQ(first.text, "Hello");
    EXPECT_DOUBLE_EQ(first.start, 0.0);
    EXPECT_NEAR(first.end, 1.5, 1e-9);
    EXPECT_EQ(first.tokens, std::vector<int>{f.id("ĠHello")});
    EXPECT_TRUE(first.closed);
    EXPECT_EQ(transcript.segments[1].text, "world");
    EXPECT_NEAR(transcript.segments[1].start, 1.5, 1e-9);
    EXPECT_NEAR(transcript.segments[1].end, 3.0, 1e-9);
    EXPECT_EQ(transcript.segments[2].text, "the");
    EXPECT_NEAR(transcript.segments[2].start, 3.2, 1e-9);
    // No closing timestamp was sampled, so the segment runs to the end of the 4 seconds of audio.
    EXPECT_DOUBLE_EQ(transcript.segments[2].end, 4.0);
    EXPECT_FALSE(transcript.segments[2].closed);
    EXPECT_EQ(transcript.temperature, 0.0F);
    EXPECT_FALSE(transcript.skipped);
    EXPECT_FALSE(transcript.repetitionCut);
    EXPECT_LT(transcript.meanLogProbability, 0.0);
    EXPECT_GT(transcript.meanLogProbability, -1.0);
    // One scorer made means the greedy attempt was accepted and no higher temperature tried.
    EXPECT_EQ(f.factories, 1);
}

// The tokens of " the world, a Hello world. Hello world. ..." (without `leadIn`, of " Hello
// world. Hello world. ..."), after the opening timestamp: the one at `at`.
int loopToken(const Fixture& f, std::size_t at, bool leadIn) {
    const std::vector<int> lead = {f.id("Ġthe"), f.id("Ġworld"), f.id(","), f.id("Ġa")};
    const std::vector<int> cycle = {f.id("ĠHello"), f.id("Ġworld"), f.id(".")};
    if (at == 0) {
        return f.at(0);
    }
    const std::size_t leadLength = leadIn ? lead.size() : 0;
    return at - 1 < leadLength ? lead[at - 1] : cycle[(at - 1 - leadLength) % cycle.size()];
}

// The loop, where after each full stop the end of text scores `endAfterStop`.
Script helloWorldLoop(const Fixture& f, float endAfterStop, bool leadIn = true) {
    // The loop's next token scores 3.0. An end at 2.8 is never the greedy choice but is sampled at
    // about 45 in 100 full stops at temperature 1; at -30 it lies below even the floor of -20, so
    // sampling practically never ends the loop.
    return following(f, [&f, endAfterStop, leadIn](const std::vector<int>& sampled) {
        std::map<int, float> next = {{loopToken(f, sampled.size(), leadIn), 3.0F}};
        if (!sampled.empty() && sampled.back() == f.id(".")) {
            next[f.eot()] = endAfterStop;
        }
        return next;
    });
}

TEST(WindowDecoder, ALoopingGreedyDecodingFallsBackToSampling) {
    Fixture f;
    const WindowTranscript transcript = f.decode(helloWorldLoop(f, 2.8F), 30.0);
    EXPECT_GT(transcript.temperature, 0.0F);
    EXPECT_LE(transcript.compressionRatio, 2.4);
    // Fewer tokens than the limit of 224 shows that the end of text was sampled, not that the
    // window ran out of room.
    EXPECT_LT(transcript.tokens.size(), 224U);
    ASSERT_FALSE(transcript.segments.empty());
    EXPECT_TRUE(transcript.segments[0].text.starts_with("the world, a Hello world."))
        << transcript.segments[0].text;
    // The same seed gives the same text.
    Fixture again;
    EXPECT_EQ(again.decode(helloWorldLoop(again, 2.8F), 30.0).tokens, transcript.tokens);
    // Greedy alone stays in the loop.
    DecodingOptions greedy;
    // With zero as the only temperature there is nothing to fall back to, so the looping result
    // must be returned, cut.
    greedy.temperatures = {0.0F};
    const WindowTranscript looping = again.decode(helloWorldLoop(again, 2.8F), 30.0, greedy);
    EXPECT_EQ(looping.temperature, 0.0F);
    EXPECT_GT(looping.compressionRatio, 2.4);
    EXPECT_TRUE(looping.repetitionCut);
}

TEST(WindowDecoder, ALoopEveryAttemptFallsIntoIsCutAtItsFirstRepeat) {
    Fixture f;
    const WindowTranscript transcript = f.decode(helloWorldLoop(f, -30.0F), 30.0);
    EXPECT_TRUE(transcript.repetitionCut);
    // The ratio describes the text before the cut; the single copy that is kept is far too short
    // to compress this well.
    EXPECT_GT(transcript.compressionRatio, 2.4);
    ASSERT_EQ(transcript.segments.size(), 1U);
    EXPECT_EQ(transcript.segments[0].text, "the world, a Hello world.");
    EXPECT_DOUBLE_EQ(transcript.segments[0].end, 30.0);
    EXPECT_EQ(transcript.tokens.size(), 8U);  // the timestamp, the lead-in and one copy
    EXPECT_EQ(transcript.tokens.back(), f.id("."));

    // A window that says nothing but the loop gives no text.
    const WindowTranscript onlyLoop = f.decode(helloWorldLoop(f, -30.0F, false), 30.0);
    EXPECT_TRUE(onlyLoop.skipped);
    EXPECT_TRUE(onlyLoop.segments.empty());
    DecodingOptions keep;
    keep.skipUnreliable = false;
    const WindowTranscript kept = f.decode(helloWorldLoop(f, -30.0F, false), 30.0, keep);
    ASSERT_EQ(kept.segments.size(), 1U);
    EXPECT_EQ(kept.segments[0].text, "Hello world.");
}

TEST(WindowDecoder, AConfidentLoopIsKeptCutOverTheDoubtfulTextOfHigherTemperatures) {
    Fixture f;
    // Sure of " Hello world." over and over; lost once it leaves the loop.
    const Script script = following(f, [&f](const std::vector<int>& sampled) {
        // Compares the whole sampled history with the loop, so one stray token is enough to leave
        // it for good.
        for (std::size_t at = 0; at < sampled.size(); ++at) {
            if (sampled[at] != loopToken(f, at, true)) {
                return std::map<int, float>{};
            }
        }
        return std::map<int, float>{{loopToken(f, sampled.size(), true), 8.0F}};
    });
    const auto uniform = [&](const std::vector<int>& fed) {
        std::vector<float> logits = script(fed);
        // Raises the floor from -20 to 0. The loop's token then leads by 8 rather than 28, so
        // sampling can stray from it, and once it has, all tokens tie and the text becomes
        // improbable. Greedy decoding still follows the loop.
        std::replace(logits.begin(), logits.end(), -20.0F, 0.0F);
        return logits;
    };
    const WindowTranscript transcript = f.decode(uniform, 30.0);
    EXPECT_TRUE(transcript.repetitionCut);
    EXPECT_GE(transcript.meanLogProbability, -1.0);
    ASSERT_EQ(transcript.segments.size(), 1U);
    EXPECT_EQ(transcript.segments[0].text, "the world, a Hello world.");
}

TEST(WindowDecoder, NoMoreThanTheTokenLimitIsSampled) {
    Fixture f;
    // Text that never ends nor repeats itself.
    const Script endless = following(f, [&](const std::vector<int>& sampled) {
        if (sampled.empty()) {
            return std::map<int, float>{{f.at(0), 3.0F}};
        }
        // Because 7 and 200 share no factor, the ids run through 10 to 209 without a repeat for
        // 200 steps: 17, 24, 31 and so on, with 13 at step 29. Only the last 23 of the 223 text
        // tokens come round again, too few to count as a loop.
        return std::map<int, float>{{10 + static_cast<int>((sampled.size() * 7) % 200), 3.0F}};
    });
    WindowTranscript transcript = f.decode(endless, 30.0);
    // The opening timestamp counts towards the limit, as it does for the smaller one below.
    EXPECT_EQ(transcript.tokens.size(), 224U);
    EXPECT_FALSE(transcript.repetitionCut);
    EXPECT_EQ(transcript.temperature, 0.0F);
    // The start of transcript, the language and task, then one call a token but the last.
    EXPECT_EQ(f.calls->size(), 2U + 223U);

    DecodingOptions fewer;
    fewer.maxTokens = 10;
    EXPECT_EQ(f.decode(endless, 30.0, fewer).tokens.size(), 10U);
    // A model whose text context is full stops the window where it is: 3 prompt tokens and 18
    // sampled ones fed, and the one that did not fit.
    EXPECT_EQ(f.decode(endless, 30.0, {}, 21).tokens.size(), 19U);
}

// Pairs the no-speech score with the text's score to show which of them drops a window. Likely
// silence with doubtful text is skipped even with skipUnreliable off, while doubtful text alone is
// skipped only when that option is on. Confident text wins over likely silence, but not over near
// certain silence.
TEST(WindowDecoder, AWindowIsSilenceWhenNoSpeechIsLikelyAndTheTextDoubtful) {
    struct Case {
        const char* what;
        float noSpeech;  // the score of <|nocaptions|> after the start of transcript
        float text;      // the text's scores, against the others' 0
        bool skipUnreliable;
        bool skipped;
    };
    // Against the other tokens' 0, a no-speech score of 16 is a probability of 0.9999, 8.6 of 0.75
    // and 0 of 0.0006.
    const Case cases[] = {
        {"certain silence", 16.0F, 12.0F, true, true},
        {"likely silence, doubtful text", 8.6F, 0.0F, false, true},
        {"likely silence, confident text", 8.6F, 12.0F, true, false},
        {"speech, doubtful text at every temperature", 0.0F, 0.0F, true, true},
        {"speech, doubtful text kept", 0.0F, 0.0F, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.prompt = promptFor(f.vocabulary, "de").value();
        const int sot = f.vocabulary.special().startOfTranscript;
        const Script script = [&](const std::vector<int>& fed) {
            std::vector<float> logits = f.scores({}, 0.0F);
            // The no-speech score is given only directly after the start of transcript; anywhere
            // else that token scores like the others.
            if (fed.back() == sot) {
                logits[static_cast<std::size_t>(f.nocaptions())] = c.noSpeech;
            }
            const std::vector<int> sampled = f.sampled(fed);
            if (fed.size() >= f.prompt.start.size()) {
                logits[static_cast<std::size_t>(sampled.empty() ? f.at(0) : f.id("ĠHello"))] =
                    c.text;
                // After two sampled tokens the end scores one above the text, so greedy decoding
                // stops there and the number of calls stays small.
                if (sampled.size() >= 2) {
                    logits[static_cast<std::size_t>(f.eot())] = c.text + 1.0F;
                }
            }
            return logits;
        };
        DecodingOptions options;
        options.skipUnreliable = c.skipUnreliable;
        const WindowTranscript transcript = f.decode(script, 30.0, options);
        EXPECT_EQ(transcript.skipped, c.skipped);
        EXPECT_EQ(transcript.segments.empty(), c.skipped);
        // The scores 16 and 8.6 give probabilities above 0.6 and the score 0 one far below, so 8
        // separates the cases.
        EXPECT_EQ(transcript.noSpeechProbability > 0.6, c.noSpeech > 8.0F);
        // The start of transcript first, read alone.
        ASSERT_GE(f.calls->size(), 1U);
        EXPECT_EQ((*f.calls)[0], std::vector<int>{sot});
        if (transcript.noSpeechProbability > 0.9) {
            // The window was given up after its first call, so the checks on a second call below
            // would fail.
            EXPECT_EQ(f.calls->size(), 1U);  // nothing more to decode
            continue;
        }
        // Then the language and the task.
        ASSERT_GE(f.calls->size(), 2U);
        EXPECT_EQ((*f.calls)[1],
                  (std::vector<int>(f.prompt.start.begin() + 1, f.prompt.start.end())));
        // Only the case of likely silence with doubtful text gets here, as certain silence has
        // already left the loop.
        if (c.noSpeech > 8.0F && c.skipped) {
            // Silence is not decoded again at higher temperatures.
            EXPECT_EQ(transcript.temperature, 0.0F);
            const std::size_t calls = f.calls->size();
            DecodingOptions greedy = options;
            greedy.temperatures = {0.0F};
            f.decode(script, 30.0, greedy);
            // The log keeps growing, so exactly twice the calls means that the greedy-only decode
            // made as many as the first. The first therefore made a single attempt, although its
            // options allowed more.
            EXPECT_EQ(f.calls->size(), 2 * calls);
        }
    }
}

TEST(WindowDecoder, ThePreviousTextIsFedBeforeTheStartOfTranscript) {
    Fixture f;
    const int hello = f.id("ĠHello");
    // Must be set before decoding: sampled() subtracts the length of the previous text as well,
    // and the script relies on that to see an empty list after the prompt.
    f.prompt.previous = {f.id("<|startofprev|>"), hello};
    const WindowTranscript transcript = f.decode(
        following(f,
                  [&](const std::vector<int>& sampled) {
                      return std::map<int, float>{{sampled.empty() ? f.at(0) : f.eot(), 3.0F}};
                  }),
        30.0);
    // A timestamp followed by the end holds no text, so there is no segment.
    EXPECT_TRUE(transcript.segments.empty());
    ASSERT_GE(f.calls->size(), 2U);
    // The previous text and the start of transcript go in together as one call, which ends at the
    // token whose scores give the no-speech probability.
    EXPECT_EQ((*f.calls)[0], (std::vector<int>{f.id("<|startofprev|>"), hello,
                                               f.vocabulary.special().startOfTranscript}));
}

TEST(WindowDecoder, CompressionRatioIsTheTextsSizeOverItsZlibSize) {
    EXPECT_EQ(compressionRatio(""), 0.0);
    // For a short text zlib's own overhead outweighs what it saves, so the ratio falls below one.
    EXPECT_LT(compressionRatio("He was not an ill-disposed young man."), 1.0);
    std::string loop;
    for (int i = 0; i < 40; ++i) {
        loop += " Hello world.";
    }
    // The loop is 40 * 13 = 520 bytes, so it must shrink to fewer than 52.
    EXPECT_GT(compressionRatio(loop), 10.0);
}

}  // namespace
}  // namespace speech::whisper
