#include "helper-app/FinalCut/host/fcpx_host.h"

namespace quillery::fcp {
namespace {

// Written by the entry on the main thread before any controller exists, read afterwards.
std::shared_ptr<ProExtensionHost>& singleton() {
    static std::shared_ptr<ProExtensionHost> host;
    return host;
}

}  // namespace

std::shared_ptr<ProExtensionHost> ProExtensionHostSingleton() {
    return singleton();
}

void setProExtensionHostSingleton(std::shared_ptr<ProExtensionHost> host) {
    singleton() = std::move(host);
}

}  // namespace quillery::fcp
