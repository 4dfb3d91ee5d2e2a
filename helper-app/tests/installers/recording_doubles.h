#pragma once

#include <string>
#include <vector>

#include "platform/alerts/alerts.h"
#include "platform/desktop/desktop.h"

namespace quillery::helper::testing {

class RecordingAlerts final : public platform::Alerts {
  public:
    void show(const std::string& title, const std::string&) override { titles.push_back(title); }
    std::vector<std::string> titles;
};

class RecordingOpener final : public platform::UrlOpener {
  public:
    void open(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

}  // namespace quillery::helper::testing
