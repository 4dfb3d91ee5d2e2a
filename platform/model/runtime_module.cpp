/*
 * Turns a model's location into a loaded model by finding the runtime module from the running
 * executable's path, looking up its entry, and calling that entry with a bounded thread count.
 */
#include "platform/model/runtime_module.h"

#include <stdexcept>
#include <string>

#include "platform/model/acoustic_model.h"
#include "platform/module/loaded_module.h"
#include "platform/process/current_process.h"

namespace platform::model {
namespace {

constexpr const char* kRuntimeFailure = "could not load the model runtime: ";

std::filesystem::path runtimeModuleOfThisProgram() {
    const auto executable = currentExecutable();
    if (!executable) {
        throw std::runtime_error(std::string(kRuntimeFailure) +
                                 "the program's own folder cannot be told");
    }
    // A program at /opt/app/tool gives /opt/app/lib/quillery-model-runtime.so, whatever the
    // working directory.
    return executable->parent_path() / kRuntimeModuleFile;
}

RuntimeEntry entryOf(const std::filesystem::path& module) {
    RuntimeEntry entry = nullptr;
    try {
        // Opening a module already open only finds it again: the first load pays, once.
        entry = LoadedModule(module).function<RuntimeEntry>(kRuntimeEntry);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(kRuntimeFailure + std::string(error.what()));
    }
    if (entry == nullptr) {
        throw std::runtime_error(kRuntimeFailure + module.string() + " has no " + kRuntimeEntry);
    }
    // The pointer outlives the temporary LoadedModule above because an opened module stays loaded
    // for the rest of the process.
    return entry;
}

}  // namespace

std::unique_ptr<AcousticModel> loadAcousticModelThrough(const std::filesystem::path& module,
                                                        const std::filesystem::path& location,
                                                        const ModelThreads& threads) {
    // The entry runs outside entryOf's try, so a model's own error passes through without the
    // runtime prefix. It returns a released raw pointer, which is owned from here on.
    return std::unique_ptr<AcousticModel>(entryOf(module)(location, threads));
}

// A request for 12 threads reaches the runtime as 4, and 0 as 1.
std::unique_ptr<AcousticModel> loadAcousticModel(const std::filesystem::path& location,
                                                 const LoadOptions& options) {
    // options.cpuOnly asks for nothing more: the processor is the only unit.
    return loadAcousticModelThrough(runtimeModuleOfThisProgram(), location,
                                    modelThreadsFor(options.threads));
}

}  // namespace platform::model
