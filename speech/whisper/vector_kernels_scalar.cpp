// The vector kernels' computations one value at a time, in the same order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "speech/whisper/float16.h"
#include "speech/whisper/vector_kernels.h"

namespace speech::whisper::scalar {
namespace {

float widen(float value) {
    return value;
}
float widen(std::uint16_t bits) {
    return floatFromHalf(bits);
}

// Float addition is not associative, so this grouping is part of the result: another order could
// change the last bits.
float sumOfEight(const float (&s)[8], const float (&t)[8]) {
    float b[8];
    for (std::size_t l = 0; l < 8; ++l) {
        b[l] = s[l] + t[l];
    }
    return ((b[0] + b[4]) + (b[2] + b[6])) + ((b[1] + b[5]) + (b[3] + b[7]));
}

// For k = 29 the first 16 products go to both sets of sums, the next 8 to `even` alone, and the
// last 5 are added one by one to the total. With k = 0 the result is 0.
template <typename Weight>
float dot(const float* x, const Weight* w, std::size_t k) {
    float even[8] = {};
    float odd[8] = {};
    std::size_t i = 0;
    for (; i + 16 <= k; i += 16) {
        for (std::size_t l = 0; l < 8; ++l) {
            even[l] = std::fma(widen(w[i + l]), x[i + l], even[l]);
            odd[l] = std::fma(widen(w[i + 8 + l]), x[i + 8 + l], odd[l]);
        }
    }
    if (i + 8 <= k) {
        for (std::size_t l = 0; l < 8; ++l) {
            even[l] = std::fma(widen(w[i + l]), x[i + l], even[l]);
        }
        i += 8;
    }
    float sum = sumOfEight(even, odd);
    for (; i < k; ++i) {
        sum = std::fma(widen(w[i]), x[i], sum);
    }
    return sum;
}

// Overwrites columns `first` to `first + count - 1` of each output row and leaves the others
// alone, so separate column ranges can be computed by separate calls.
template <typename Weight>
void dotRowsOf(const float* x, std::size_t rows, const Weight* w, std::size_t ldw, std::size_t k,
               float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    for (std::size_t j = first; j < first + count; ++j) {
        for (std::size_t r = 0; r < rows; ++r) {
            y[r * ldy + j] = dot(x + r * k, w + j * ldw, k);
        }
    }
}

float exponential(float x) {
    // Keeps n at -126 or above, where 2^n is still a normal float. NaN fails the comparison and
    // becomes -87 too.
    x = x > -87.0F ? x : -87.0F;
    const float n = std::nearbyint(x * 1.44269504088896341F);
    // ln 2 is subtracted in two parts, 0.693359375 and -0.000212194440, which keeps more of the
    // remainder's precision than one rounded constant would.
    float r = std::fma(-n, 0.693359375F, x);
    r = std::fma(-n, -2.12194440e-4F, r);
    float p = 1.9875691500e-4F;
    p = std::fma(p, r, 1.3981999507e-3F);
    p = std::fma(p, r, 8.3334519073e-3F);
    p = std::fma(p, r, 4.1665795894e-2F);
    p = std::fma(p, r, 1.6666665459e-1F);
    p = std::fma(p, r, 5.0000001201e-1F);
    p = std::fma(p, r * r, r + 1.0F);
    // Builds 2^n directly as a float's exponent field: n = -3 gives 124 << 23, the bits of 0.125.
    // The callers' arguments are at most zero, up to rounding, so the field cannot overflow.
    const auto scale = static_cast<std::uint32_t>(static_cast<std::int32_t>(n) + 127) << 23;
    return p * std::bit_cast<float>(scale);
}

float geluOf(float x) {
    const float z = x * 0.707106781186547524F;
    const float a = std::fabs(z);
    const float t = 1.0F / std::fma(0.3275911F, a, 1.0F);
    float p = 1.061405429F;
    p = std::fma(p, t, -1.453152027F);
    p = std::fma(p, t, 1.421413741F);
    p = std::fma(p, t, -0.284496736F);
    p = std::fma(p, t, 0.254829592F);
    p = p * t;
    const float e = exponential(-a * a);
    // The polynomial gives erf of |z|, and erf is odd, so z's sign bit is put back. For x = -1 the
    // 0.683 becomes -0.683, and the result is about -0.159.
    const float erf = std::bit_cast<float>(std::bit_cast<std::uint32_t>(std::fma(-p, e, 1.0F)) |
                                           (std::bit_cast<std::uint32_t>(z) & 0x80000000U));
    return 0.5F * x * (1.0F + erf);
}

}  // namespace

void dotRows(const float* x, std::size_t rows, const float* w, std::size_t ldw, std::size_t k,
             float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    dotRowsOf(x, rows, w, ldw, k, y, ldy, first, count);
}

void dotRows(const float* x, std::size_t rows, const std::uint16_t* w, std::size_t ldw,
             std::size_t k, float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    dotRowsOf(x, rows, w, ldw, k, y, ldy, first, count);
}

void softmaxRow(std::span<float> row, float scale) {
    const std::size_t blocksEnd = row.size() / 8 * 8;
    // The row must hold at least one value. Subtracting the largest scaled score makes the top
    // exponent about 0, so nothing overflows and the sum cannot vanish.
    float largest = *std::max_element(row.begin(), row.end()) * scale;
    float sums[8] = {};
    for (std::size_t i = 0; i < blocksEnd; ++i) {
        row[i] = exponential(std::fma(row[i], scale, -largest));
        sums[i % 8] += row[i];
    }
    // A softmax has one set of sums; zeros stand in for the second so that the same summing order
    // serves.
    const float zeros[8] = {};
    float sum = sumOfEight(sums, zeros);
    for (std::size_t i = blocksEnd; i < row.size(); ++i) {
        row[i] = std::exp(std::fma(row[i], scale, -largest));
        sum += row[i];
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Multiplying by the reciprocal is not the same as dividing by the sum: the two can round
        // differently, and the vector code multiplies.
        row[i] *= 1.0F / sum;
    }
}

void geluValues(std::span<float> values) {
    // Of 20 values the first 16 take the polynomial and the last 4 std::erf; moving this boundary
    // would change the results' bits.
    const std::size_t blocksEnd = values.size() / 8 * 8;
    for (std::size_t i = 0; i < blocksEnd; ++i) {
        values[i] = geluOf(values[i]);
    }
    for (std::size_t i = blocksEnd; i < values.size(); ++i) {
        values[i] = 0.5F * values[i] * (1.0F + std::erf(values[i] * 0.707106781186547524F));
    }
}

}  // namespace speech::whisper::scalar
