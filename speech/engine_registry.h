#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/speech/speech_engine.h"
#include "speech/whisper/model_location.h"

namespace speech {

// An engine the programs can run, under the name a command line gives it.
struct EngineRegistration {
    std::string_view name;
    // Where the engine's model folder is, looked up in the places a program knows; null for an
    // engine whose models come with the system's packages, which is always there.
    whisper::ModelLocation (*locateModel)(const whisper::ModelPlaces& places);
    // The engine, with the model folder that was found (nothing for an engine without one).
    std::unique_ptr<platform::speech::SpeechEngine> (*make)(
        const std::optional<std::filesystem::path>& modelFolder);
};

// Every engine, the preferred first.
std::span<const EngineRegistration> registeredEngines();
// The engine of that name, or null.
const EngineRegistration* engineNamed(std::string_view name);
// Every engine's name, in order, as a sentence gives a choice: "a, b or c".
std::string engineNames();

}  // namespace speech
