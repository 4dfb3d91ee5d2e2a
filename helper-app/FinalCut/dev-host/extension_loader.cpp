/*
 * Turns a bundle directory into a running view controller, all within the constructor. Info.json
 * supplies the executable and the principal class, the module is loaded from inside the bundle,
 * and its entry is called with the host and the class name. A check that fails throws, so a
 * constructed object has a controller.
 */
#include "helper-app/FinalCut/dev-host/extension_loader.h"

#include <stdexcept>

#include "foundation/files.h"
#include "foundation/json.h"
#include "platform/module/loaded_module.h"

namespace quillery::fcp::devhost {

namespace {

using foundation::Json;

Json readInfo(const std::filesystem::path& bundle) {
    const auto file = bundle / kInfoFile;
    // With exceptions turned off, malformed text parses to a discarded value, which is no object
    // and so fails the check below.
    Json info = Json::parse(foundation::readFile(file), nullptr, false);
    if (!info.is_object()) {
        throw std::runtime_error(file.string() + " is not a JSON object");
    }
    return info;
}

// The pointer lets one helper read both a top-level key and one nested under "NSExtension".
std::string stringAt(const Json& object, const Json::json_pointer& pointer,
                     const std::string& what) {
    if (!object.contains(pointer) || !object.at(pointer).is_string()) {
        throw std::runtime_error("Info.json has no " + what);
    }
    return object.at(pointer).get<std::string>();
}

}  // namespace

LoadedExtension::LoadedExtension(const std::filesystem::path& bundle,
                                 std::shared_ptr<ProExtensionHost> host) {
    const Json info = readInfo(bundle);
    const auto executable = stringAt(info, Json::json_pointer() / kExecutableKey, "executable");
    principalClass_ =
        stringAt(info, Json::json_pointer("/NSExtension") / kPrincipalClassKey, "principal class");
    // The executable is a name inside the bundle, never a path elsewhere.
    if (executable.find('/') != std::string::npos || executable == "..") {
        throw std::runtime_error("Info.json names an executable outside the bundle");
    }
    // An absolute name would have replaced `bundle` in this join instead of extending it.
    const auto module = bundle / executable;
    ProExtensionEntry entry = nullptr;
    try {
        entry = platform::LoadedModule(module).function<ProExtensionEntry>(kProExtensionEntry);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("cannot load the extension: ") + error.what());
    }
    if (entry == nullptr) {
        throw std::runtime_error(module.string() + " has no " + kProExtensionEntry);
    }
    // A local that ends with the constructor, so the entry must copy whatever it keeps.
    const ProExtensionLaunch launch{std::move(host), principalClass_};
    controller_.reset(entry(&launch));
    if (!controller_) {
        throw std::runtime_error("the extension has no view controller " + principalClass_);
    }
}

LoadedExtension::~LoadedExtension() {
    controller_.reset();
}

}  // namespace quillery::fcp::devhost
