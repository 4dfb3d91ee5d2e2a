/*
 * Supplies test doubles: an alert sink that keeps the titles it is shown, in call order, and a
 * recording opener brought into this namespace.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/alerts/alerts.h"
#include "platform/testing/recording_opener.h"

namespace quillery::helper::testing {

class RecordingAlerts final : public platform::Alerts {
  public:
    void show(const std::string& title, const std::string&) override { titles.push_back(title); }
    std::vector<std::string> titles;
};

using platform::testing::RecordingOpener;

}  // namespace quillery::helper::testing
