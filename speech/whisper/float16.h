#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// IEEE half precision, the form the published models store their weights in.
namespace speech::whisper {

// A half's bit pattern as float32, exactly (subnormals, infinities, NaN kept).
float floatFromHalf(std::uint16_t bits);

// Halves widened to float32, for the products that read float32.
std::vector<float> widenHalves(std::span<const std::uint16_t> halves);

// The half bits of float32 values when every one is exactly a half (NaN is taken as one);
// nothing when one is not.
std::optional<std::vector<std::uint16_t>> exactHalves(std::span<const float> values);

}  // namespace speech::whisper
