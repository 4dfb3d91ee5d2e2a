#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quillery::testing {

// The words of `reference` and `output` paired along their longest common sequence, as index
// pairs: how the tests line up a program's words with the words they expect.
inline std::vector<std::pair<size_t, size_t>> commonWords(const std::vector<std::string>& reference,
                                                          const std::vector<std::string>& output) {
    const size_t n = reference.size();
    const size_t m = output.size();
    std::vector<std::vector<size_t>> longest(n + 1, std::vector<size_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            longest[i][j] = reference[i] == output[j]
                                ? longest[i + 1][j + 1] + 1
                                : std::max(longest[i + 1][j], longest[i][j + 1]);
        }
    }
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (reference[i] == output[j]) {
            pairs.emplace_back(i++, j++);
        } else if (longest[i + 1][j] >= longest[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

}  // namespace quillery::testing
