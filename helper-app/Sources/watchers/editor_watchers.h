#pragma once

#include <functional>
#include <string>
#include <vector>

#include "helper-app/Sources/logging/log_rotator.h"
#include "platform/workspace/workspace.h"

namespace quillery::helper {

// One editor's presence: a flag that follows the workspace's running applications. A launch or
// quit of a matching application triggers a full rescan, so two copies running side by side keep
// the flag true until both have quit. Main thread only.
class EditorWatcher {
  public:
    using Rule = std::function<bool(const std::string& bundleIdentifier)>;

    EditorWatcher(platform::Workspace& workspace, LogRotator& log, std::string logPrefix, Rule rule,
                  bool enabled);
    ~EditorWatcher();
    EditorWatcher(const EditorWatcher&) = delete;
    EditorWatcher& operator=(const EditorWatcher&) = delete;

    bool isRunning() const { return running_; }
    // Called after every change of the flag.
    void onChange(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

    bool noteMatches(const platform::RunningApplication& application) const;
    void recompute();

  private:
    platform::Workspace& workspace_;
    LogRotator& log_;
    std::string logPrefix_;
    Rule rule_;
    bool running_ = false;
    std::vector<platform::Workspace::Token> tokens_;
    std::vector<std::function<void()>> observers_;
};

// Adobe Premiere Pro: any identifier starting with "com.adobe.PremierePro".
class PremiereWatcher : public EditorWatcher {
  public:
    PremiereWatcher(platform::Workspace& workspace, LogRotator& log = HelperLog::shared());
    bool isPremiereRunning() const { return isRunning(); }
    static bool matches(const std::string& bundleIdentifier);
};

// Apple Final Cut Pro, watched only by the Final Cut build of the helper.
class FinalCutWatcher : public EditorWatcher {
  public:
    FinalCutWatcher(platform::Workspace& workspace, bool enabled,
                    LogRotator& log = HelperLog::shared());
    bool isFinalCutRunning() const { return isRunning(); }
    static bool matches(const std::string& bundleIdentifier);
};

}  // namespace quillery::helper
