/*
 * Moves numbers between 16-bit and 32-bit floats by taking apart and rebuilding the sign, exponent
 * and mantissa fields. Widening goes through a table that floatFromHalf fills once. Narrowing cuts
 * bits off without rounding, so exactHalves widens each result again and gives up at the first
 * value that does not come back equal.
 */
#include "speech/whisper/float16.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace speech::whisper {
namespace {

// The bits of a float that is exactly a float16 (checked by the caller).
std::uint16_t halfBits(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000U);
    const auto exponent = static_cast<std::int32_t>((bits >> 23) & 0xffU);
    const std::uint32_t mantissa = bits & 0x7fffffU;
    if (exponent == 0xff) {
        // All NaNs become one quiet pattern per sign. Shifting the mantissa instead could leave it
        // zero, which reads as infinity.
        return static_cast<std::uint16_t>(sign | 0x7c00U | (mantissa == 0 ? 0U : 0x200U));
    }
    // Float32 subnormals also become a signed zero here; the comparison in exactHalves then turns
    // them down.
    if (exponent == 0) {
        return sign;
    }
    // Changes the exponent bias from 127 to 15: 1.0 has exponent 127, which becomes 15 and gives
    // the bits 0x3c00.
    const std::int32_t halfExponent = exponent - 127 + 15;
    if (halfExponent >= 1) {
        return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(halfExponent) << 10) |
                                          (mantissa >> 13));
    }
    return static_cast<std::uint16_t>(sign | ((mantissa | 0x800000U) >> (14 - halfExponent)));
}

}  // namespace

float floatFromHalf(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000U) << 16;
    std::int32_t exponent = (bits >> 10) & 0x1f;
    std::uint32_t mantissa = bits & 0x3ffU;
    if (exponent == 0x1f) {  // infinity or NaN
        return std::bit_cast<float>(sign | 0x7f800000U | (mantissa << 13));
    }
    if (exponent == 0) {
        if (mantissa == 0) {
            return std::bit_cast<float>(sign);
        }
        // A subnormal half is a normal float: shift the leading one into the implicit bit.
        exponent = 1;
        // For the bits 0x0001 this shifts ten times, taking the exponent from 1 to -9; biased it
        // is 103, so the result is 2^-24.
        while ((mantissa & 0x400U) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        mantissa &= 0x3ffU;
    }
    const auto biased = static_cast<std::uint32_t>(exponent + 127 - 15);
    return std::bit_cast<float>(sign | (biased << 23) | (mantissa << 13));
}

std::vector<float> widenHalves(std::span<const std::uint16_t> halves) {
    // A model's weights are tens of millions of halves: a table of all 65,536 widens them fastest.
    static const std::vector<float> table = [] {
        std::vector<float> all(std::size_t{1} << 16);
        for (std::size_t bits = 0; bits < all.size(); ++bits) {
            all[bits] = floatFromHalf(static_cast<std::uint16_t>(bits));
        }
        return all;
    }();
    std::vector<float> values(halves.size());
    for (std::size_t i = 0; i < halves.size(); ++i) {
        values[i] = table[halves[i]];
    }
    return values;
}

std::optional<std::vector<std::uint16_t>> exactHalves(std::span<const float> values) {
    std::vector<std::uint16_t> halves(values.size());
    for (std::size_t i = 0; i < halves.size(); ++i) {
        halves[i] = halfBits(values[i]);
        // NaN never equals itself, so it needs its own exemption.
        if (floatFromHalf(halves[i]) != values[i] && !std::isnan(values[i])) {
            return std::nullopt;
        }
    }
    return halves;
}

}  // namespace speech::whisper
