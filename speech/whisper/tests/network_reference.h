// Made by tools/whisper/network_reference.py (run it again to remake this file): the tiny random
// model's encoder output and logits computed in float64 from the network's equations, for the mel
// window ((band * 37 + frame * 11) % 101) / 50 - 1 and the tokens below.
#pragma once

#include <array>
#include <cstddef>

// clang-format off
namespace speech::whisper::reference {

// The tokens fed, in order.
inline constexpr std::array<int, 12> kTokens = {
    265, 266, 271, 275, 40, 72,
    79, 262, 258, 100, 1, 263,
};
inline constexpr std::size_t kPrefix = 4;

// Encoder output at [kEncoderPositions[i]][kEncoderChannels[i]].
inline constexpr std::array<int, 8> kEncoderPositions = {
    0, 0, 1, 17, 749, 750,
    1498, 1499,
};
inline constexpr std::array<int, 8> kEncoderChannels = {
    0, 63, 5, 31, 2, 40,
    12, 63,
};
inline constexpr std::array<double, 8> kEncoderValues = {
    0.212515444, -0.370902851, 2.03642224, -1.0276498, -0.311440791, -0.246961249,
    0.103525818, -0.241796515,
};

// The logits at these ids: after the first kPrefix tokens and after all of them.
inline constexpr std::array<int, 20> kLogitIds = {
    0, 111, 222, 333, 444, 555,
    666, 777, 888, 999, 1110, 1221,
    1332, 1443, 1554, 1665, 1776, 264,
    275, 276,
};
inline constexpr std::array<double, 20> kPrefixLogits = {
    40193.7828, -2.82832551, -0.924554295, 1.81997206, 1.70169959, 3.61005123,
    -11.1934294, -1.48457164, 6.31492131, -0.929865268, -3.2035773, 2.23203975,
    -3.1176813, -2.33386386, -5.7378715, 12.5198258, 3.05137712, 1.00128485,
    15.814832, -1.29259201,
};
inline constexpr std::array<double, 20> kFinalLogits = {
    11648.1629, -0.537788107, 10.552277, 1.68346702, -6.8210468, -0.693139093,
    8.00933219, -7.90011544, -0.723749629, 2.00296211, -4.12846492, 6.1059447,
    -0.741805728, 7.0067278, -3.81566757, 1.82869022, 8.74452615, 3.84784904,
    1.76828205, -4.4893099,
};
// The best token after all of them, id 0 left out (its embedding row holds float16's largest value).
inline constexpr int kFinalBest = 263;

}  // namespace speech::whisper::reference
// clang-format on
