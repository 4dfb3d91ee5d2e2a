#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper-app/Sources/app/helper_app.h"

namespace quillery::helper::testing {

// The menu's row with this title; a test failure, and an empty row, when there is none.
inline MenuRow rowTitled(const std::vector<MenuRow>& menu, const std::string& title) {
    for (const auto& row : menu) {
        if (row.title == title) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << title;
    return {};
}

}  // namespace quillery::helper::testing
