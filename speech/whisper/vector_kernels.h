#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The network's innermost loops, on the widest vectors the machine has (chosen at run time). Each
// computes in an order fixed by its sizes alone, the same on every vector width, with fused
// multiply-adds throughout, so that every machine gets the same bits:
// - a dot product of k values keeps eight running sums s0 .. s7 over alternate blocks of eight
//   (t0 .. t7 over the blocks between), adds each block's products to them with one rounding,
//   then sums them as ((b0 + b4) + (b2 + b6)) + ((b1 + b5) + (b3 + b7)) with bl = sl + tl, and
//   adds the products of the last k % 8 values one at a time;
// - e^x and erf are polynomials over whole blocks of eight values, the last size % 8 values going
//   through std::exp and std::erf.
// The namespace scalar holds the same computations one value at a time: the reference the vector
// code is held to.
namespace speech::whisper {

// y[r * ldy + j] = x[r] . w[j] for r < rows and first <= j < first + count: x holds rows of k
// values (contiguous), w rows of k values ldw apart, in float32 or as IEEE half bits.
void dotRows(const float* x, std::size_t rows, const float* w, std::size_t ldw, std::size_t k,
             float* y, std::size_t ldy, std::size_t first, std::size_t count);
void dotRows(const float* x, std::size_t rows, const std::uint16_t* w, std::size_t ldw,
             std::size_t k, float* y, std::size_t ldy, std::size_t first, std::size_t count);

// A row of scores turned into the probabilities of scale x score, in place (scale > 0).
void softmaxRow(std::span<float> row, float scale);

// GELU with the error function, in place.
void geluValues(std::span<float> values);

namespace scalar {

void dotRows(const float* x, std::size_t rows, const float* w, std::size_t ldw, std::size_t k,
             float* y, std::size_t ldy, std::size_t first, std::size_t count);
void dotRows(const float* x, std::size_t rows, const std::uint16_t* w, std::size_t ldw,
             std::size_t k, float* y, std::size_t ldy, std::size_t first, std::size_t count);
void softmaxRow(std::span<float> row, float scale);
void geluValues(std::span<float> values);

}  // namespace scalar

}  // namespace speech::whisper
