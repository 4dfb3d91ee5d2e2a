#include "platform/speech/pocketsphinx_engine.h"

#include <pocketsphinx.h>
#include <sched.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio/audio_file.h"
#include "platform/speech/utterance_splitter.h"

namespace platform::speech {
namespace {

constexpr double kSampleRate = 16000;
constexpr double kFramesPerSecond = 100;

struct LocaleModel {
    const char* identifier;  // the table's spelling is the matched locale's identifier
    const char* folder;      // under the model root
    const char* acousticModel;
    const char* languageModel;
    const char* dictionary;
};

constexpr std::array<LocaleModel, 1> kLocales = {{
    {"en_US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict"},
}};

constexpr std::array<const char*, 6> kAcousticModelFiles = {
    "mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

std::string canonical(const std::string& identifier) {
    std::string result;
    for (char c : identifier) {
        result += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

const LocaleModel* findLocale(const std::string& identifier) {
    const auto wanted = canonical(identifier);
    for (const auto& locale : kLocales) {
        const auto known = canonical(locale.identifier);
        if (wanted == known || wanted == known.substr(0, known.find('_'))) {
            return &locale;
        }
    }
    return nullptr;
}

// Results handed from the decoding threads to the reader in audio order.
class OrderedResults final : public ResultSequence {
  public:
    void expect(size_t count) {
        std::lock_guard<std::mutex> guard(mutex_);
        slots_.resize(count);
        done_.assign(count, false);
    }
    void deliver(size_t index, std::optional<Result> result) {
        std::lock_guard<std::mutex> guard(mutex_);
        slots_[index] = std::move(result);
        done_[index] = true;
        changed_.notify_all();
    }
    void fail(const std::string& error) {
        std::lock_guard<std::mutex> guard(mutex_);
        error_ = error;
        changed_.notify_all();
    }
    void finish() {
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    std::optional<Result> next() override {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return error_ || (next_ < done_.size() && done_[next_]) ||
                       (finished_ && next_ >= done_.size());
            });
            if (error_) {
                throw std::runtime_error(*error_);
            }
            if (next_ >= done_.size()) {
                return std::nullopt;
            }
            auto result = std::move(slots_[next_++]);
            if (result) {
                return result;
            }
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result>> slots_;
    std::vector<bool> done_;
    size_t next_ = 0;
    bool finished_ = false;
    std::optional<std::string> error_;
};

class SphinxTranscriber final : public Transcriber {
  public:
    SphinxTranscriber(const LocaleModel& locale, std::filesystem::path folder)
        : locale_(locale),
          folder_(std::move(folder)),
          results_(std::make_shared<OrderedResults>()) {}
    std::string localeIdentifier() const override { return locale_.identifier; }

    std::filesystem::path acousticModel() const { return folder_ / locale_.acousticModel; }
    std::filesystem::path languageModel() const { return folder_ / locale_.languageModel; }
    std::filesystem::path dictionary() const { return folder_ / locale_.dictionary; }

    std::vector<std::filesystem::path> requiredFiles() const {
        std::vector<std::filesystem::path> files = {languageModel(), dictionary()};
        for (const char* name : kAcousticModelFiles) {
            files.push_back(acousticModel() / name);
        }
        return files;
    }
    bool installed() const {
        const auto files = requiredFiles();
        return std::all_of(files.begin(), files.end(),
                           [](const auto& f) { return std::filesystem::is_regular_file(f); });
    }

    const std::shared_ptr<OrderedResults>& results() const { return results_; }

  private:
    const LocaleModel& locale_;
    std::filesystem::path folder_;
    std::shared_ptr<OrderedResults> results_;
};

// PocketSphinx keeps its log and parts of its set-up in process-wide state: decoders are made
// and freed one at a time, with the log switched off once.
std::mutex& setUpLock() {
    static std::mutex lock;
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    return lock;
}

// One PocketSphinx decoder; not shared between threads.
class Decoder {
  public:
    explicit Decoder(const SphinxTranscriber& t) {
        std::lock_guard<std::mutex> guard(setUpLock());
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", t.acousticModel().c_str(), "-lm",
                              t.languageModel().c_str(), "-dict", t.dictionary().c_str(),
                              "-bestpath", "yes", "-remove_silence", "no", nullptr);
        decoder_ = config_ ? ps_init(config_) : nullptr;
        if (!decoder_) {
            throw std::runtime_error("the PocketSphinx decoder for " + t.localeIdentifier() +
                                     " could not be started");
        }
    }
    ~Decoder() {
        std::lock_guard<std::mutex> guard(setUpLock());
        if (decoder_) {
            ps_free(decoder_);
        }
        if (config_) {
            cmd_ln_free_r(config_);
        }
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The recognised words of one utterance as runs, whitespace runs between them.
    std::vector<Run> decode(std::span<const int16_t> samples, double offset) {
        std::vector<Run> runs;
        if (ps_start_utt(decoder_) < 0) {
            throw std::runtime_error("PocketSphinx could not start an utterance");
        }
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(decoder_);
        logmath_t* logmath = ps_get_logmath(decoder_);
        for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
            std::string word = ps_seg_word(seg);
            if (word.empty() || word[0] == '<' || word[0] == '[' || word[0] == '+') {
                continue;  // silence, breath and noise fillers
            }
            if (auto paren = word.find('('); paren != std::string::npos && paren > 0) {
                word.erase(paren);  // alternate pronunciations: "read(2)"
            }
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            int32 acoustic = 0, language = 0, backoff = 0;
            const double posterior =
                logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
            if (!runs.empty()) {
                runs.push_back({" ", std::nullopt, std::nullopt});
            }
            runs.push_back({word,
                            TimeRange{offset + first / kFramesPerSecond,
                                      (last + 1 - first) / kFramesPerSecond},
                            std::clamp(posterior, 0.0, 1.0)});
        }
        return runs;
    }

  private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

std::vector<int16_t> toPcm16(const std::vector<float>& samples) {
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767));
    }
    return pcm;
}

class SphinxAnalyzer final : public Analyzer {
  public:
    SphinxAnalyzer(std::shared_ptr<SphinxTranscriber> transcriber,
                   std::shared_ptr<OrderedResults> results, unsigned decoders)
        : transcriber_(std::move(transcriber)), results_(std::move(results)), decoders_(decoders) {}

    std::optional<double> analyzeSequence(const std::filesystem::path& audio) override {
        const auto samples = audio::readFirstChannel(audio);
        const auto utterances = splitAtPauses(samples);
        const auto pcm = toPcm16(samples);
        results_->expect(utterances.size());
        std::atomic<size_t> nextUtterance{0};
        auto work = [&] {
            try {
                Decoder decoder(*transcriber_);
                for (size_t i = nextUtterance++; i < utterances.size(); i = nextUtterance++) {
                    const auto& u = utterances[i];
                    const double start = u.begin / kSampleRate;
                    auto runs = decoder.decode({pcm.data() + u.begin, u.end - u.begin}, start);
                    results_->deliver(
                        i, runs.empty()
                               ? std::nullopt
                               : std::optional<Result>(Result{
                                     std::move(runs), {start, (u.end - u.begin) / kSampleRate}}));
                }
            } catch (const std::exception& error) {
                results_->fail(error.what());
            }
        };
        const unsigned threads =
            std::max(1u, std::min<unsigned>(decoders_, static_cast<unsigned>(utterances.size())));
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back(work);
        }
        for (auto& thread : pool) {
            thread.join();
        }
        return samples.size() / kSampleRate;
    }
    void finalizeAndFinish(double) override { results_->finish(); }
    void finalizeAndFinishThroughEndOfInput() override { results_->finish(); }

  private:
    std::shared_ptr<SphinxTranscriber> transcriber_;
    std::shared_ptr<OrderedResults> results_;
    unsigned decoders_;
};

// The cores this process may run on (its affinity), so that a restricted run starts no more
// decoders than it can use.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

class PocketSphinxEngine final : public SpeechEngine {
  public:
    PocketSphinxEngine(std::filesystem::path root, unsigned decoders)
        : root_(std::move(root)), decoders_(decoders) {}

    bool isAvailable() const override { return true; }

    std::optional<std::string> supportedLocale(const std::string& identifier) const override {
        const auto* locale = findLocale(identifier);
        return locale ? std::optional<std::string>(locale->identifier) : std::nullopt;
    }

    std::shared_ptr<Transcriber> makeTranscriber(const std::string& identifier) override {
        const auto* locale = findLocale(identifier);
        if (!locale) {
            throw std::runtime_error("no PocketSphinx model for " + identifier);
        }
        return std::make_shared<SphinxTranscriber>(*locale, root_ / locale->folder);
    }

    AssetStatus assetStatus(const Transcriber& transcriber) const override {
        return sphinx(transcriber).installed() ? AssetStatus::installed : AssetStatus::supported;
    }

    std::unique_ptr<InstallationRequest> assetInstallationRequest(
        const Transcriber& transcriber) override {
        const auto& t = sphinx(transcriber);
        if (t.installed()) {
            return nullptr;
        }
        // Nothing is downloaded here: the models come with the system's packages.
        for (const auto& file : t.requiredFiles()) {
            if (!std::filesystem::is_regular_file(file)) {
                throw std::runtime_error(file.string() +
                                         " is missing; install the PocketSphinx model package "
                                         "for " +
                                         t.localeIdentifier());
            }
        }
        return nullptr;
    }

    std::shared_ptr<ResultSequence> results(const std::shared_ptr<Transcriber>& t) override {
        return sphinx(*t).results();
    }

    std::unique_ptr<Analyzer> makeAnalyzer(const std::shared_ptr<Transcriber>& t) override {
        const unsigned cores = usableCores();
        auto transcriber = std::static_pointer_cast<SphinxTranscriber>(t);
        return std::make_unique<SphinxAnalyzer>(transcriber, transcriber->results(),
                                                decoders_ ? decoders_ : cores);
    }

  private:
    static const SphinxTranscriber& sphinx(const Transcriber& t) {
        return static_cast<const SphinxTranscriber&>(t);
    }
    std::filesystem::path root_;
    unsigned decoders_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makePocketSphinxEngine(const std::filesystem::path& modelRoot,
                                                     unsigned decoders) {
    return std::make_unique<PocketSphinxEngine>(modelRoot, decoders);
}

SpeechEngine& systemSpeechEngine() {
    static auto engine = makePocketSphinxEngine();
    return *engine;
}

}  // namespace platform::speech
