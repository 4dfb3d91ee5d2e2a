#pragma once

#include <map>

#include "platform/workspace/workspace.h"

namespace platform {

// What every workspace does with its observers: registration and delivery, in the order they
// registered.
class WorkspaceObservers {
  public:
    Workspace::Token add(bool launches, Workspace::Observer observer);
    void remove(Workspace::Token token);
    void notify(bool launched, const RunningApplication& application);

  private:
    struct Entry {
        bool launches;
        Workspace::Observer observer;
    };
    Workspace::Token next_ = 1;
    std::map<Workspace::Token, Entry> entries_;
};

}  // namespace platform
