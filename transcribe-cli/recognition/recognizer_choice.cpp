/*
 * Picks the speech engine for a command line and remembers both the engine and the model locations
 * it looked up. Candidates are tried in registry order, or just the named one, and the first that
 * needs no model or whose model is found is made. Model lookups go through one cache, so choosing
 * an engine and reporting its model share a single search.
 */
#include "transcribe-cli/recognition/recognizer_choice.h"

#include <stdexcept>

#include "speech/engine_registry.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

platform::speech::SpeechEngine& RecognizerChoice::engine(const Invocation& invocation) {
    // The first successful call decides: a later invocation with other options gets the same
    // engine.
    if (engine_) {
        return *engine_;
    }
    const auto& line = invocation.commandLine;
    const auto asked = line.option(kRecognizerOption);
    const auto* named = asked ? speech::engineNamed(*asked) : nullptr;
    if (asked && !named) {
        throw ExitStatusError("unknown recognizer " + *asked + " (" + speech::engineNames() + ")",
                              kUsageStatus);
    }
    // A model folder on the command line is for an engine that reads one: without its model
    // there, nothing else is chosen instead.
    const bool modelNamed = line.option(kRecognizerModelOption).has_value();
    for (const auto& candidate : named ? std::span(named, 1) : speech::registeredEngines()) {
        // An engine that locates no model is taken at once, so in an unnamed search those
        // registered after it are not tried.
        if (!candidate.locateModel) {
            engine_ = candidate.make(std::nullopt);
            return *engine_;
        }
        const auto& location = modelLocation(candidate, invocation);
        if (location.found()) {
            engine_ = candidate.make(location.folder);
            return *engine_;
        }
        // Without either option a missing model just moves the search to the next engine.
        if (named || modelNamed) {
            throw Recognizer::Failure::assetsUnavailable(location.notInstalledMessage());
        }
    }
    // The last engine registered needs no model folder: one is always chosen.
    throw std::logic_error("no speech engine is registered");
}

speech::whisper::ModelPlaces RecognizerChoice::modelPlaces(const CommandLine& line) {
    const auto explicitFolder = line.option(kRecognizerModelOption);
    return speech::whisper::ModelPlaces::current(
        explicitFolder ? std::optional<std::filesystem::path>(*explicitFolder) : std::nullopt);
}

const speech::whisper::ModelLocation& RecognizerChoice::modelLocation(
    const Invocation& invocation) {
    // Relies on an engine being registered under this name, as the pointer is not checked.
    return modelLocation(*speech::engineNamed("whisper"), invocation);
}

const speech::whisper::ModelLocation& RecognizerChoice::modelLocation(
    const speech::EngineRegistration& engine, const Invocation& invocation) {
    auto found = locations_.find(engine.name);
    // A lookup that throws stores nothing, so the next call searches again. References handed out
    // stay valid when other engines are added, since a std::map does not move its entries. The key
    // only views the name, whose characters must outlive the map.
    if (found == locations_.end()) {
        found =
            locations_.emplace(engine.name, engine.locateModel(modelPlaces(invocation.commandLine)))
                .first;
    }
    return found->second;
}

}  // namespace quillery
