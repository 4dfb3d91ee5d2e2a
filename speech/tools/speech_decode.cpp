// Recognises audio files with decoder settings from the command line and prints one JSON line a
// file: {"file", "text", "audioSeconds", "wallSeconds", "firstPassSeconds",
// "adaptationSeconds"}. For tuning the recogniser.
//
//   speech_decode [--decoders N] [--no-adapt] [--adapt-seconds S] [--tools DIR]
//                 [--warps W,...] [--first -name=value,...] [--second -name=value,...] FILE...
//
// --first and --second add to (or replace) the default options of each pass; --warps replaces
// the frequency warps tried for the speaker.
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "foundation/mutex.h"
#include "platform/audio/audio_file.h"
#include "speech/common/samples_recording.h"
#include "speech/pocketsphinx/pocketsphinx_engine.h"

using namespace speech::pocketsphinx;

namespace {

// Measured on the steady clock, so a change of the system's time of day cannot bend a duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Splits at commas, then each item at its first equals sign, so a value may itself contain one:
// "-a=1,-b=x=y" sets -a to "1" and -b to "x=y". Neither names nor values can hold a comma.
void merge(DecoderOptions& options, const std::string& list) {
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto equals = item.find('=');
        if (equals == std::string::npos) {
            // An item without an equals sign, the empty one between two commas included, is
            // skipped silently.
            continue;
        }
        setOption(options, item.substr(0, equals), item.substr(equals + 1));
    }
}

// "0.9,1,1.1" gives three warps in that order, and an empty list gives none. std::stod throws
// std::invalid_argument for an item that does not begin with a number.
std::vector<double> warpsOf(const std::string& list) {
    std::vector<double> warps;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        warps.push_back(std::stod(item));
    }
    return warps;
}

// When the analyzer's shares pass the ends of its stages: the first pass at 0.3, the adaptation
// at 0.4 (the engine's weights). Told from the analyzer's threads.
class StageMarks {
  public:
    explicit StageMarks(std::chrono::steady_clock::time_point started) : started_(started) {}
    void observe(double fraction) EXCLUDES(mutex_) {
        // Held for the whole update, since reports may come from several threads at once.
        foundation::MutexLock lock(mutex_);
        const double now = secondsSince(started_);
        // Zero means not reached yet, so the first report at or past the threshold sets the mark
        // and later ones leave it. Reports of 0.1, 0.32, 0.35 and 0.45 mark the first pass at 0.32
        // and the adaptation at 0.45.
        if (fraction >= 0.3 && firstPassEnd_ == 0) {
            firstPassEnd_ = now;
        }
        // Tested apart from the first mark: one report that jumps from below 0.3 to 0.4 or beyond
        // sets both to the same time, and the adaptation then counts as 0 seconds.
        if (fraction >= 0.4 && adaptationEnd_ == 0) {
            adaptationEnd_ = now;
        }
    }
    double firstPassEnd() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        return firstPassEnd_;
    }
    double adaptationSeconds() EXCLUDES(mutex_) {
        // Both marks are read under one lock, so the difference comes from a single state.
        foundation::MutexLock lock(mutex_);
        return adaptationEnd_ - firstPassEnd_;
    }

  private:
    foundation::Mutex mutex_;
    std::chrono::steady_clock::time_point started_;
    double firstPassEnd_ GUARDED_BY(mutex_) = 0;
    double adaptationEnd_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Starts from the engine's defaults, so each option on the command line is a change to them.
    auto settings = defaultRecognitionSettings();
    unsigned decoders = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument and moves the loop's index past it, so that it is not read again
        // as an option or a file. With nothing left it returns an empty string.
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (argument == "--decoders") {
            decoders = static_cast<unsigned>(std::stoul(value()));
        } else if (argument == "--no-adapt") {
            settings.adapt = false;
        } else if (argument == "--tools") {
            settings.statisticsTools = value();
        } else if (argument == "--adapt-seconds") {
            settings.adaptationSeconds = std::stod(value());
        } else if (argument == "--warps") {
            settings.warps = warpsOf(value());
        } else if (argument == "--first") {
            // merge() works on the options already there, so --first may be given more than once
            // and adds up.
            merge(settings.firstPass, value());
        } else if (argument == "--second") {
            merge(settings.secondPass, value());
        } else {
            // Whatever matched no option is a file, so files and options may be mixed in any
            // order.
            files.push_back(argument);
        }
    }
    // Made after the whole command line is read, because the settings go in here; one engine then
    // serves all the files.
    auto engine = makePocketSphinxEngine("/usr/share/pocketsphinx/model", settings);
    for (const auto& file : files) {
        // Started before the file is read, so wallSeconds and the stage marks, which share this
        // origin, include reading the samples.
        const auto started = std::chrono::steady_clock::now();
        StageMarks marks(started);
        const platform::audio::AudioFileReader reader(file);
        const auto samples = reader.pcm16(0, reader.frames());
        const speech::SamplesRecording recording(samples);
        std::string text;
        try {
            const auto results = engine->recognise(
                {"en_US", recording, decoders}, [&](double fraction) { marks.observe(fraction); });
            for (const auto& result : results) {
                for (const auto& run : result.runs) {
                    // Runs without a time range are left out of the text.
                    if (run.timeRange) {
                        // A space goes before each run but the first.
                        text += (text.empty() ? "" : " ") + run.text;
                    }
                }
            }
        } catch (const std::exception& error) {
            // The loop goes on after a failure: the message goes to the error stream, and the file
            // still gets its JSON line.
            std::cerr << file << ": " << error.what() << '\n';
        }
        const double audio = static_cast<double>(samples.size()) / platform::speech::kSampleRate;
        const double wall = secondsSince(started);
        // std::endl flushes, so each line can be read as soon as its file is done.
        std::cout << nlohmann::json{{"file", file},
                                    {"text", text},
                                    {"audioSeconds", audio},
                                    {"wallSeconds", wall},
                                    {"firstPassSeconds", marks.firstPassEnd()},
                                    {"adaptationSeconds", marks.adaptationSeconds()}}
                         .dump()
                  << std::endl;
    }
}
