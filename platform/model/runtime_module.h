#pragma once

#include <filesystem>
#include <memory>

#include "platform/model/acoustic_model.h"

// The model runtime maps some 260 shared libraries and takes a third of a second and 155 MB to
// start: its adapter lives in a module of its own, opened by the first model load, so that a run
// that never loads a model never pays for it.
namespace platform::model {

// Inside the folder of the program that loads models.
inline constexpr const char* kRuntimeModuleFile = "lib/quillery-model-runtime.so";

// The module's one export: loads the compiled model in `location`, its runtime on `threads`.
// Throws std::runtime_error describing why it cannot be loaded.
inline constexpr const char* kRuntimeEntry = "QuilleryLoadAcousticModel";
using RuntimeEntry = AcousticModel* (*)(const std::filesystem::path& location,
                                        const ModelThreads& threads);

// Loads the model through the runtime module `module`. Throws std::runtime_error saying, on one
// line, why: "could not load the model runtime: ..." when the module cannot be opened or lacks
// its entry, the model's own reason otherwise.
std::unique_ptr<AcousticModel> loadAcousticModelThrough(const std::filesystem::path& module,
                                                        const std::filesystem::path& location,
                                                        const ModelThreads& threads);

}  // namespace platform::model
