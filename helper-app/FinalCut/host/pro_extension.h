#pragma once

#include <memory>
#include <string>

#include "helper-app/FinalCut/host/fcpx_host.h"

// How a host of workflow extensions loads one: the extension's bundle names its module and its
// principal view controller class in "Info.json"; the host loads the module and calls its one
// exported entry, which hands over the host object and gives the controller.
namespace quillery::fcp {

// The view controller that the host drives, as the platform's view controller is driven.
class ProExtensionViewController {
  public:
    virtual ~ProExtensionViewController() = default;
    virtual void loadView() = 0;
    virtual void viewDidLoad() = 0;
    virtual void viewWillAppear() = 0;
    virtual void viewWillDisappear() = 0;
    // The loaded view as the toolkit's widget (a GtkWidget here), for the host to place.
    virtual void* view() = 0;
};

struct ProExtensionLaunch {
    std::shared_ptr<ProExtensionHost> host;  // nothing when the host offers no host object
    std::string principalClass;
};

// The entry's name and type.
inline constexpr const char* kProExtensionEntry = "ProExtensionCreatePrincipalViewController";
using ProExtensionEntry = ProExtensionViewController* (*)(const ProExtensionLaunch*);

// The bundle's information file and the keys the host reads.
inline constexpr const char* kInfoFile = "Info.json";
inline constexpr const char* kExecutableKey = "CFBundleExecutable";
inline constexpr const char* kPrincipalClassKey = "NSExtensionPrincipalClass";

}  // namespace quillery::fcp
