#pragma once

#include <cstddef>

#include "foundation/worker_pool.h"

// The network's large matrix products, on OpenBLAS. Work is cut into pieces by the sizes alone and
// each piece runs single-threaded on one of the pool's threads, so the same input gives the same
// bits whatever the number of threads (OpenBLAS's own threading cuts by the thread count, and its
// edge kernels sum in another order).
namespace speech::whisper {

// c[m][n] = a[m][k] b[n][k]^T, each matrix row-major with the given row strides.
void multiplyTransposed(foundation::WorkerPool& pool, const float* a, std::size_t lda,
                        const float* b, std::size_t ldb, float* c, std::size_t ldc, std::size_t m,
                        std::size_t n, std::size_t k);
// c[m][n] = a[m][k] b[k][n].
void multiply(foundation::WorkerPool& pool, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc, std::size_t m, std::size_t n,
              std::size_t k);

// A product's pieces are about this many multiply-adds.
constexpr std::size_t kPieceWork = std::size_t{1} << 18;
// Pieces of columns are whole multiples of this many.
constexpr std::size_t kColumnStep = 64;

}  // namespace speech::whisper
