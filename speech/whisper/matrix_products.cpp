/*
 * Cuts a product into rectangular blocks of c and computes each with its own cblas_sgemm call on
 * the pool. inPieces chooses the grid and hands the callback the first row, row count, first
 * column and column count of a block. The blocks do not overlap, so the pieces write to c without
 * locking.
 */
#include "speech/whisper/matrix_products.h"

#include <cblas.h>

#include <algorithm>

namespace speech::whisper {
namespace {

constexpr std::size_t kPieceRows = 256;

blasint blasSize(std::size_t size) {
    return static_cast<blasint>(size);
}

// Blocks of rows and columns of c whose sizes follow from m, n and k alone, so that the pieces and
// the order of every sum are the same whatever the thread count.
template <typename Product>
void inPieces(foundation::WorkerPool& pool, std::size_t m, std::size_t n, std::size_t k,
              Product product) {
    // Every product runs single-threaded inside one piece.
    static const bool blasSingleThreaded = [] {
        // This setting holds for the whole process, so other users of the same OpenBLAS are
        // affected too.
        openblas_set_num_threads(1);
        return true;
    }();
    (void)blasSingleThreaded;
    if (m == 0 || n == 0) {
        return;
    }
    const std::size_t rows = std::min(m, kPieceRows);
    // Taller blocks and a larger k make for fewer columns. One row with k = 1000 gives 262
    // columns, rounded up to 320 when n is at least that large.
    std::size_t columns = kPieceWork / (rows * std::max<std::size_t>(k, 1));
    columns =
        std::clamp((columns + kColumnStep - 1) / kColumnStep * kColumnStep, 4 * kColumnStep, n);
    const std::size_t rowPieces = (m + rows - 1) / rows;
    const std::size_t columnPieces = (n + columns - 1) / columns;
    pool.run(rowPieces * columnPieces, [&](std::size_t piece) {
        // Pieces are numbered along the columns first: with 3 column pieces, piece 4 is the second
        // block of the second row of blocks. Blocks at the far edges may be smaller.
        const std::size_t row = piece / columnPieces * rows;
        const std::size_t column = piece % columnPieces * columns;
        product(row, std::min(rows, m - row), column, std::min(columns, n - column));
    });
}

}  // namespace

void multiplyTransposed(foundation::WorkerPool& pool, const float* a, std::size_t lda,
                        const float* b, std::size_t ldb, float* c, std::size_t ldc, std::size_t m,
                        std::size_t n, std::size_t k) {
    inPieces(pool, m, n, k,
             [&](std::size_t row, std::size_t rows, std::size_t column, std::size_t columns) {
                 // Columns of c correspond to rows of b here, hence the offset by ldb. The factor
                 // 0 makes the product overwrite c rather than add to it.
                 cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasSize(rows),
                             blasSize(columns), blasSize(k), 1.0F, a + row * lda, blasSize(lda),
                             b + column * ldb, blasSize(ldb), 0.0F, c + row * ldc + column,
                             blasSize(ldc));
             });
}

void multiply(foundation::WorkerPool& pool, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc, std::size_t m, std::size_t n,
              std::size_t k) {
    inPieces(pool, m, n, k,
             [&](std::size_t row, std::size_t rows, std::size_t column, std::size_t columns) {
                 // b is not transposed, so a block of columns starts at b + column and keeps the
                 // stride ldb.
                 cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasSize(rows),
                             blasSize(columns), blasSize(k), 1.0F, a + row * lda, blasSize(lda),
                             b + column, blasSize(ldb), 0.0F, c + row * ldc + column,
                             blasSize(ldc));
             });
}

}  // namespace speech::whisper
