/*
 * Recognises recordings with PocketSphinx behind the speech engine interface. A locale identifier
 * picks a row of a table, and the engine turns it into a transcriber that knows the model paths
 * and holds the result sequence. The analyzer cuts the audio at pauses, decodes the pieces on a
 * pool of threads, may estimate a speaker transform and decode again, then delivers results by
 * utterance index. The sequence is what analyzer and reader share: it is sized before the first
 * delivery, and its reader sees the end only after finish has been called.
 */
#include "platform/speech/pocketsphinx_engine.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "platform/audio/audio_file.h"
#include "platform/speech/batches.h"
#include "platform/speech/speaker_adaptation.h"
#include "platform/speech/sphinx_decoder.h"
#include "platform/speech/temporary_folder.h"
#include "platform/speech/utterance_splitter.h"

namespace platform::speech {
namespace {

// Sample positions are divided by this to give seconds. As a double it keeps the fraction, so
// sample 8000 is 0.5 s and not 0. Nothing here resamples, so the audio has to arrive at this rate.
constexpr double kSampleRate = 16000;

struct LocaleModel {
    const char* identifier;  // the table's spelling is the matched locale's identifier
    const char* folder;      // under the model root
    const char* acousticModel;
    const char* languageModel;
    const char* dictionary;
};

// The lookup takes the first match, so if a language had several rows, its bare code would go to
// the earliest of them.
constexpr std::array<LocaleModel, 1> kLocales = {{
    {"en_US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict"},
}};

// Looked for inside the acoustic model folder; if one of them is absent the model does not count
// as installed.
constexpr std::array<const char*, 6> kAcousticModelFiles = {
    "mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

// The result serves comparison only; callers are given the table's own spelling.
std::string canonical(const std::string& identifier) {
    std::string result;
    for (char c : identifier) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        result += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// Matches a full identifier or a bare language. "en-US" becomes "en_us" and equals the whole
// entry, "en" equals the part before the underscore, and "en_GB" matches neither, which gives
// null. The pointer leads into the constant table, so it stays valid for the life of the program.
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
    // Must come before the first deliver, which indexes the slots without a bounds check. The read
    // position, the finished flag and the error are not reset here, so one sequence serves one
    // recording.
    void expect(size_t count) {
        std::lock_guard<std::mutex> guard(mutex_);
        slots_.resize(count);
        done_.assign(count, false);
    }
    // Accepts indexes in whatever order they come. An empty result still marks its slot as done;
    // otherwise the reader would wait on a silent utterance for good.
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

    // Blocks until the next slot in audio order is done. If slot 1 is delivered before slot 0, the
    // reader keeps waiting for 0 and then gets both in turn.
    std::optional<Result> next() override {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // There are three reasons to wake: an error, the next slot being done, or the end. The
            // end needs the finished flag as well as a read position past the last slot, since
            // before expect there are no slots and the position is already past them.
            changed_.wait(lock, [&] {
                return error_ || (next_ < done_.size() && done_[next_]) ||
                       (finished_ && next_ >= done_.size());
            });
            // An error goes ahead of results that are ready but unread, and it stays set, so later
            // calls throw again.
            if (error_) {
                throw std::runtime_error(*error_);
            }
            if (next_ >= done_.size()) {
                return std::nullopt;
            }
            // The position moves on even when the slot is empty, so utterances without words are
            // skipped and the loop waits for the following one. An empty return value therefore
            // means the end and nothing else.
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

// Ties a locale to its model folder and to the result sequence. The sequence is created here,
// before there is an analyzer, so a reader can take hold of it first and both sides share the same
// object.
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
    ModelFiles modelFiles() const {
        return {locale_.identifier, acousticModel(), languageModel(), dictionary()};
    }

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
    // A reference, not a copy: the row must outlive the transcriber, as the rows of the constant
    // table do.
    const LocaleModel& locale_;
    std::filesystem::path folder_;
    std::shared_ptr<OrderedResults> results_;
};

// Clamping comes before scaling so that samples beyond full scale saturate instead of overflowing
// 16 bits. 1.5 becomes 32767, -1.0 becomes -32767 and 0.5 rounds to 16384.
std::vector<int16_t> toPcm16(const std::vector<float>& samples) {
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767));
    }
    return pcm;
}

// Runs `work(decoder, i)` for every utterance index on up to `threads` threads, each with its
// own decoder; the first failure is rethrown once all have stopped.
template <typename Work>
void forEachUtterance(size_t count, unsigned threads, const ModelFiles& model,
                      const DecoderOptions& options, const std::filesystem::path& mllr, Work work) {
    // Threads draw the next index from this counter as they become free, so one long utterance
    // does not hold up the others. Each index goes to one thread only, which lets the work write
    // to its own element of a presized vector without a lock.
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto loop = [&] {
        try {
            // Built inside the try, so that a model that fails to load is passed on like a
            // decoding failure. An exception leaving a thread's function would end the process.
            SphinxDecoder decoder(model, options, mllr);
            for (size_t i = next++; i < count; i = next++) {
                work(decoder, i);
            }
        } catch (...) {
            std::lock_guard<std::mutex> guard(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
            // Moves the counter to the end, so the other threads stop after the utterance they are
            // on.
            next = count;
        }
    };
    std::vector<std::thread> pool;
    // No more threads than utterances: 8 threads allowed and 3 utterances start 3. The lower bound
    // means that a count of 0 still starts one thread, which builds a decoder and finds no work.
    for (unsigned t = 0; t < std::max(1u, std::min<unsigned>(threads, unsigned(count))); ++t) {
        pool.emplace_back(loop);
    }
    for (auto& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The share of a recording's recognition done, over both passes, each pass weighed by its
// usual cost; reported after every utterance.
class PassProgress {
  public:
    explicit PassProgress(std::function<void(double)> observer) : observer_(std::move(observer)) {}
    // A pass that covers [from, to] of the whole and decodes `samples` samples.
    void startPass(double from, double to, size_t samples) {
        from_ = from;
        to_ = to;
        total_ = std::max<size_t>(1, samples);
        done_ = 0;
        report(from);
    }
    void advance(size_t samples) {
        // The atomic addition yields the new sum, so each thread reports a total that includes its
        // own samples. Halfway through a pass from 0.4 to 1.0 the report is 0.7. The observer is
        // called on the decoding threads and must cope with calls at the same time.
        const size_t done = done_ += samples;
        report(from_ + (to_ - from_) * std::min(1.0, double(done) / double(total_)));
    }

  private:
    void report(double fraction) const {
        if (observer_) {
            observer_(fraction);
        }
    }
    std::function<void(double)> observer_;
    size_t total_ = 1;
    double from_ = 0, to_ = 1;
    std::atomic<size_t> done_{0};
};

// With adaptation on, the first pass reports from 0 to 0.3 and the second from 0.4 to 1.0; the
// step between is the adaptation, which sends no reports of its own.
constexpr double kFirstPassShare = 0.3;
constexpr double kAdaptationShare = 0.1;

// Does the recognition inside analyzeSequence, which returns only when the decoding is over and
// the results are delivered. The finalize calls just close the sequence; without one of them a
// reader that has taken the last result keeps waiting.
class SphinxAnalyzer final : public Analyzer {
  public:
    SphinxAnalyzer(std::shared_ptr<SphinxTranscriber> transcriber,
                   std::shared_ptr<OrderedResults> results, unsigned decoders,
                   RecognitionSettings settings)
        : transcriber_(std::move(transcriber)),
          results_(std::move(results)),
          decoders_(decoders),
          settings_(std::move(settings)) {}

    std::optional<double> analyzeSequence(const std::filesystem::path& audio) override {
        const auto samples = audio::readFirstChannel(audio);
        utterances_ = splitAtPauses(samples);
        // Sizes the sequence before recognition starts, so the reader can already wait on the
        // first slot.
        results_->expect(utterances_.size());
        // Takes the observer as it is now, so it has to be set before the analysis begins.
        PassProgress progress(observer_);
        try {
            auto runs = recognise(toPcm16(samples), progress);
            for (size_t i = 0; i < runs.size(); ++i) {
                deliver(i, std::move(runs[i]));
            }
        } catch (const std::exception& error) {
            // A recognition failure is thrown to whoever reads the results, while this method
            // still returns the duration. Failures in reading or splitting the audio happen before
            // the try and go to the caller instead.
            results_->fail(error.what());
        }
        return samples.size() / kSampleRate;
    }
    void finalizeAndFinish(double) override { results_->finish(); }
    void finalizeAndFinishThroughEndOfInput() override { results_->finish(); }
    void observeProgress(std::function<void(double)> observer) override {
        observer_ = std::move(observer);
    }

  private:
    using UtteranceRuns = std::vector<std::vector<Run>>;

    // The first pass covers the adaptation window only (the whole of a short recording); the
    // second pass, with the transform and the warp it was estimated under, covers everything.
    UtteranceRuns recognise(const std::vector<int16_t>& pcm, PassProgress& progress) {
        const size_t count = utterances_.size();
        // Without adaptation the window is the whole recording, so the first pass is the only one.
        const size_t window = settings_.adapt ? adaptationWindow() : count;
        const auto warps = settings_.adapt ? settings_.warps : std::vector<double>{};
        // Sized for the whole recording up front: threads fill separate elements, and an element
        // left empty tells decode that its cepstra are still to be computed.
        std::vector<Cepstra> cepstra(count);
        std::vector<std::vector<Cepstra>> warped(warps.size(), std::vector<Cepstra>(count));
        UtteranceRuns first(count);
        progress.startPass(0, settings_.adapt ? kFirstPassShare : 1.0, samplesOf(0, window));
        forEachUtterance(window, decoders_, transcriber_->modelFiles(), settings_.firstPass, {},
                         [&](SphinxDecoder& decoder, size_t i) {
                             const auto samples = samplesOf(pcm, i);
                             cepstra[i] = decoder.cepstra(samples);
                             for (size_t w = 0; w < warps.size(); ++w) {
                                 // A warp of exactly 1.0 is the unwarped signal, so the cepstra
                                 // just computed are copied rather than computed twice.
                                 warped[w][i] = warps[w] == 1.0
                                                    ? cepstra[i]
                                                    : decoder.cepstra(samples, warps[w]);
                             }
                             // The hypotheses come from the unwarped cepstra whatever warps are
                             // tried; the warped ones are kept for the adaptation and the second
                             // pass.
                             first[i] = decoder.decode(cepstra[i], startOf(i));
                             progress.advance(samples.size());
                         });
        if (!settings_.adapt) {
            return first;
        }
        try {
            // Has to stay in scope until the second pass is over, because the transform is handed
            // to the decoders as a path and the adaptation does its work under this folder.
            TemporaryFolder folder("quillery-adapt-");
            if (const auto adaptation = adaptationTransform(warped, first, window, folder.path())) {
                // Kept apart from the first pass's runs, so a second pass that throws midway
                // leaves those untouched for the fallback below.
                UtteranceRuns second(count);
                progress.startPass(kFirstPassShare + kAdaptationShare, 1.0, samplesOf(0, count));
                decode(pcm, 0, count, settings_.secondPass, adaptation->transform,
                       warps[adaptation->warp], warped[adaptation->warp], second, progress);
                return second;
            }
        } catch (const std::exception&) {
        }
        // An adaptation that fails leaves the first pass's words, and the rest of the recording
        // decoded as the first pass would have: worse, never lost.
        progress.startPass(kFirstPassShare + kAdaptationShare, 1.0, samplesOf(window, count));
        // Starts at the end of the window, whose runs are already in place, and uses the unwarped
        // cepstra to match them.
        decode(pcm, window, count, settings_.firstPass, {}, 1.0, cepstra, first, progress);
        return first;
    }

    // Decodes utterances [begin, end) into `runs`, computing their cepstra (under `warp`) where
    // not yet done.
    void decode(const std::vector<int16_t>& pcm, size_t begin, size_t end,
                const DecoderOptions& options, const std::filesystem::path& transform, double warp,
                std::vector<Cepstra>& cepstra, UtteranceRuns& runs, PassProgress& progress) {
        forEachUtterance(end - begin, decoders_, transcriber_->modelFiles(), options, transform,
                         [&](SphinxDecoder& decoder, size_t k) {
                             // The pool counts from 0, so the index is shifted into the range:
                             // with begin 12, the first job is utterance 12.
                             const size_t i = begin + k;
                             const auto samples = samplesOf(pcm, i);
                             if (cepstra[i].values.empty()) {
                                 cepstra[i] = decoder.cepstra(samples, warp);
                             }
                             runs[i] = decoder.decode(cepstra[i], startOf(i));
                             progress.advance(samples.size());
                         });
    }

    std::span<const int16_t> samplesOf(const std::vector<int16_t>& pcm, size_t i) const {
        const auto& u = utterances_[i];
        return {pcm.data() + u.begin, u.end - u.begin};
    }
    double startOf(size_t i) const { return utterances_[i].begin / kSampleRate; }

    // The utterances that start within the adaptation window.
    size_t adaptationWindow() const {
        // Relies on the utterances being in audio order, since it stops at the first one that
        // starts too late. With a limit of 60 s, one running from 59 to 65 s still counts in full
        // and one starting at exactly 60 s does not.
        size_t window = 0;
        while (window < utterances_.size() &&
               utterances_[window].begin / kSampleRate < settings_.adaptationSeconds) {
            ++window;
        }
        return window;
    }

    size_t samplesOf(size_t begin, size_t end) const {
        size_t samples = 0;
        for (size_t i = begin; i < end; ++i) {
            samples += utterances_[i].end - utterances_[i].begin;
        }
        return samples;
    }

    struct Adaptation {
        std::filesystem::path transform;
        size_t warp = 0;  // the index of the warp it was estimated under
    };

    // The transform from the window's hypotheses under the warp that makes the audio likeliest
    // given those words (the first of equals); nothing when no warp gives one.
    std::optional<Adaptation> adaptationTransform(const std::vector<std::vector<Cepstra>>& warped,
                                                  const UtteranceRuns& first, size_t window,
                                                  const std::filesystem::path& folder) const {
        // With no warps configured there are no cepstra to estimate from, and the call to front
        // below would be undefined on an empty vector.
        if (warped.empty()) {
            return std::nullopt;
        }
        auto model = transcriber_->modelFiles();
        const auto adaptationModel = folder / "model";
        std::vector<std::vector<std::string>> words(window);
        std::set<std::string> vocabulary;
        size_t frames = 0;
        for (size_t i = 0; i < window; ++i) {
            words[i] = wordsOf(first[i]);
            vocabulary.insert(words[i].begin(), words[i].end());
            frames += warped.front()[i].frames();
        }
        const auto dictionary = folder / "dictionary";
        if (!prepareAdaptationModel(model.acousticModel, adaptationModel) ||
            !writeDictionaryFor(model.dictionary, vocabulary, dictionary)) {
            return std::nullopt;
        }
        // Set only after the full dictionary has been read to write the small one, and before the
        // jobs below copy the model.
        model.dictionary = dictionary;  // the tools need the window's words only
        // The pieces depend on the audio alone, so the summed statistics (and the transforms)
        // are the same on any number of cores.
        const size_t parts = 1 + frames / kFramesPerStatisticsPart;
        // Shares the decoders out between the warps. With 14000 frames there are 3 parts; 8
        // decoders then give 3 to each warp and run 8 / 3 = 2 warps at once, while 2 decoders give
        // 2 and run one. As this never exceeds a nonzero decoder count, the division below gives
        // at least 1.
        const unsigned perWarp = std::max(1u, std::min<unsigned>(decoders_, unsigned(parts)));
        auto jobFor = [&](size_t w) {
            return AdaptationJob{model,           settings_.statisticsTools,
                                 adaptationModel, folder / ("warp" + std::to_string(w)),
                                 parts,           perWarp};
        };
        const auto statistics = statisticsUnderEachWarp(warped, words, jobFor, decoders_ / perWarp);
        std::optional<size_t> best;
        for (size_t w = 0; w < statistics.size(); ++w) {
            // Warps without statistics are passed over. The strict comparison keeps the earlier
            // warp on a tie, so the order of the warps in the settings decides it.
            if (statistics[w] &&
                (!best || statistics[w]->logLikelihood > statistics[*best]->logLikelihood)) {
                best = w;
            }
        }
        std::string failure;
        const auto transform =
            best ? solveMllr(jobFor(*best), *statistics[*best], failure) : std::nullopt;
        return transform ? std::optional<Adaptation>(Adaptation{*transform, *best}) : std::nullopt;
    }

    // The statistics of the window's words under each warp, `atOnce` warps at a time, once every
    // warp's input is written; nothing for a warp whose statistics could not be collected.
    template <typename JobFor>
    static std::vector<std::optional<AdaptationStatistics>> statisticsUnderEachWarp(
        const std::vector<std::vector<Cepstra>>& warped,
        const std::vector<std::vector<std::string>>& words, JobFor jobFor, size_t atOnce) {
        std::vector<std::optional<AdaptationStatistics>> statistics(warped.size());
        std::vector<std::optional<StatisticsInput>> inputs(warped.size());
        for (size_t w = 0; w < warped.size(); ++w) {
            std::vector<AdaptationUtterance> chosen;
            for (size_t i = 0; i < words.size(); ++i) {
                // Holds a pointer to the cepstra, not a copy, so they must stay in place while the
                // input is written. The loop runs over the window's words, so later utterances,
                // whose cepstra are still empty, are left out.
                chosen.push_back({&warped[w][i], words[i]});
            }
            std::string failure;
            inputs[w] = writeStatisticsInput(jobFor(w), chosen, failure);
        }
        runInBatches(warped.size(), atOnce, [&](size_t w) {
            std::string failure;
            if (inputs[w]) {
                statistics[w] = collectStatistics(jobFor(w), *inputs[w], failure);
            }
        });
        return statistics;
    }

    void deliver(size_t i, std::vector<Run> runs) {
        const auto& u = utterances_[i];
        const double start = u.begin / kSampleRate;
        // An utterance without words is delivered as empty, which the reader skips. The range is a
        // start and a length, not an end: samples 32000 to 80000 give 2 s and 3 s.
        results_->deliver(i, runs.empty()
                                 ? std::nullopt
                                 : std::optional<Result>(Result{
                                       std::move(runs), {start, (u.end - u.begin) / kSampleRate}}));
    }

    static constexpr size_t kFramesPerStatisticsPart = 6000;  // a minute of audio

    std::shared_ptr<SphinxTranscriber> transcriber_;
    std::shared_ptr<OrderedResults> results_;
    unsigned decoders_;
    RecognitionSettings settings_;
    std::function<void(double)> observer_;
    std::vector<SampleRange> utterances_;
};

// The cores this process may run on (its affinity), so that a restricted run starts no more
// decoders than it can use.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The fixed-size set can be too small for a machine with very many processors, and the call
    // then fails; the fallback is the hardware count, which may be 0 when unknown, hence its lower
    // bound.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

class PocketSphinxEngine final : public SpeechEngine {
  public:
    PocketSphinxEngine(std::filesystem::path root, unsigned decoders, RecognitionSettings settings)
        : root_(std::move(root)), decoders_(decoders), settings_(std::move(settings)) {}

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

    // Returns null when nothing has to be installed and otherwise throws, naming the first absent
    // file in the order of requiredFiles.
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
        // Reached only if the files appeared between the two checks.
        return nullptr;
    }

    std::shared_ptr<ResultSequence> results(const std::shared_ptr<Transcriber>& t) override {
        return sphinx(*t).results();
    }

    std::unique_ptr<Analyzer> makeAnalyzer(const std::shared_ptr<Transcriber>& t) override {
        const unsigned cores = usableCores();
        auto transcriber = std::static_pointer_cast<SphinxTranscriber>(t);
        // A decoder count of 0 stands for the usable cores, so the analyzer gets at least 1, which
        // its division of the decoders among warps depends on.
        return std::make_unique<SphinxAnalyzer>(transcriber, transcriber->results(),
                                                decoders_ ? decoders_ : cores, settings_);
    }

  private:
    // The cast is unchecked, so only transcribers made by this kind of engine may be passed to its
    // methods.
    static const SphinxTranscriber& sphinx(const Transcriber& t) {
        return static_cast<const SphinxTranscriber&>(t);
    }
    std::filesystem::path root_;
    unsigned decoders_;
    RecognitionSettings settings_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makePocketSphinxEngine(const std::filesystem::path& modelRoot,
                                                     unsigned decoders,
                                                     RecognitionSettings settings) {
    return std::make_unique<PocketSphinxEngine>(modelRoot, decoders, std::move(settings));
}

SpeechEngine& systemSpeechEngine() {
    // Created on the first call, which the language makes safe from several threads at once, and
    // then shared by later callers.
    static auto engine = makePocketSphinxEngine();
    return *engine;
}

}  // namespace platform::speech
