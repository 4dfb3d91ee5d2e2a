/*
 * Keeps the speech engines in one constant table and answers lookups against it, by position, by
 * exact name or as text for a message. The span and pointers handed out refer to that static
 * table, so callers own nothing and may keep them.
 */
#include "speech/engine_registry.h"

#include <algorithm>
#include <iterator>

#include "speech/pocketsphinx/pocketsphinx_engine.h"
#include "speech/whisper/whisper_engine.h"

namespace speech {
namespace {

constexpr EngineRegistration kEngines[] = {
    {"whisper", [](const whisper::ModelPlaces& places) { return whisper::locateModel(places); },
     [](const std::optional<std::filesystem::path>& folder) {
         // Calling value() throws std::bad_optional_access when no folder is given, so this engine
         // needs its model located first.
         return whisper::makeWhisperEngine(folder.value());
     }},
    {"pocketsphinx", nullptr,
     [](const std::optional<std::filesystem::path>&) {
         return pocketsphinx::makePocketSphinxEngine();
     }},
};

}  // namespace

std::span<const EngineRegistration> registeredEngines() {
    return kEngines;
}

const EngineRegistration* engineNamed(std::string_view name) {
    const auto* found = std::find_if(std::begin(kEngines), std::end(kEngines),
                                     [&](const auto& engine) { return engine.name == name; });
    return found == std::end(kEngines) ? nullptr : found;
}

std::string engineNames() {
    std::string names;
    for (size_t i = 0; i < std::size(kEngines); ++i) {
        if (i > 0) {
            // With the two entries above, i = 1 is already the last, which gives "whisper or
            // pocketsphinx" without a comma.
            names += i + 1 == std::size(kEngines) ? " or " : ", ";
        }
        names += kEngines[i].name;
    }
    return names;
}

}  // namespace speech
