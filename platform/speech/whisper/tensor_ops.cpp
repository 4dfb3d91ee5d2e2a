/*
 * Matrix products, normalisation and activations on float arrays, spread over one pool of threads
 * for the whole process. The larger operations cut their work into indexed tasks and pass them to
 * `forEachIndex`, which returns once every task has run. Each task writes its own part of the
 * output, so the numeric code needs no locks. The cuts depend on the sizes of the data and not on
 * the thread count.
 */
#include "platform/speech/whisper/tensor_ops.h"

#include <cblas.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>

#include "foundation/mutex.h"

namespace platform::speech::whisper {
namespace {

// True on a thread while it works on a pool job. `run` tests it before it tries `submit_`, so a
// task that starts another job computes it on the spot instead of going to the pool that is busy
// with the outer one.
thread_local bool insideTask = false;

// The caller and threads - 1 workers take the indices of one job at a time.
class ComputePool {
  public:
    static ComputePool& instance() {
        static ComputePool pool;
        return pool;
    }

    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    // The workers must be joined before the members go, since destroying a joinable std::thread
    // ends the process.
    ~ComputePool() {
        foundation::MutexLock submitting(submit_);
        stopWorkers();
    }

    // Holding `submit_` waits for a running job to end and keeps new ones off the pool while the
    // workers are replaced. A task must not call this: it would wait for the job it belongs to.
    void setThreads(unsigned threads) EXCLUDES(submit_, mutex_) {
        foundation::MutexLock submitting(submit_);
        stopWorkers();
        {
            foundation::MutexLock lock(mutex_);
            // Reset before the new workers start, or they would return at once.
            stopping_ = false;
        }
        // Counts from 1 because the calling thread computes too: 4 threads mean 3 workers, and 1
        // means none.
        for (unsigned n = 1; n < threads; ++n) {
            workers_.emplace_back([this] { work(); });
        }
    }

    void run(std::size_t count, const std::function<void(std::size_t)>& task)
        EXCLUDES(submit_, mutex_) {
        // A single index is not worth waking workers for, and a caller that finds the pool taken
        // computes its own job rather than queue for it.
        if (count == 1 || insideTask || !submit_.tryLock()) {
            for (std::size_t i = 0; i < count; ++i) {
                task(i);
            }
            return;
        }
        if (workers_.empty()) {
            submit_.unlock();
            for (std::size_t i = 0; i < count; ++i) {
                task(i);
            }
            return;
        }
        mutex_.lock();
        task_ = &task;
        count_ = count;
        next_ = 0;
        finished_ = 0;
        // The new number is what tells a waiting worker that this is a job it has not seen.
        ++generation_;
        wake_.notifyAll();
        takeTasks();
        // No index may be left to take while workers still run theirs. Returning now would let
        // `task` die under them, so the caller waits for the finished count.
        while (finished_ < count_) {
            done_.wait(mutex_);
        }
        task_ = nullptr;
        mutex_.unlock();
        submit_.unlock();
    }

  private:
    ComputePool() {
        // Every product runs single-threaded inside one task.
        openblas_set_num_threads(1);
        // hardware_concurrency may return 0 when the count is unknown.
        setThreads(std::max(std::thread::hardware_concurrency(), 1U));
    }

    void stopWorkers() REQUIRES(submit_) EXCLUDES(mutex_) {
        {
            foundation::MutexLock lock(mutex_);
            stopping_ = true;
            wake_.notifyAll();
        }
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
    }

    // Runs the job's remaining indices, the lock released while each runs.
    void takeTasks() REQUIRES(mutex_) {
        // Called and left with `mutex_` held. An index is claimed under the lock, so each runs
        // once, and the task pointer is copied because `task_` may not be read after the unlock.
        insideTask = true;
        while (task_ != nullptr && next_ < count_) {
            const std::size_t index = next_++;
            const std::function<void(std::size_t)>* task = task_;
            mutex_.unlock();
            (*task)(index);
            mutex_.lock();
            // Whichever thread finishes last wakes the caller. No new job can start before that,
            // so the counters never mix two jobs.
            if (++finished_ == count_) {
                done_.notifyAll();
            }
        }
        insideTask = false;
    }

    void work() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        // A worker that starts after a job was posted counts that job as seen and sits it out; the
        // caller and the other workers complete it.
        std::uint64_t seen = generation_;
        while (true) {
            // Tested in a loop because a wait may wake without cause. A worker that slept through
            // several jobs joins only the latest.
            while (!stopping_ && generation_ == seen) {
                wake_.wait(mutex_);
            }
            if (stopping_) {
                return;
            }
            seen = generation_;
            takeTasks();
        }
    }

    foundation::Mutex submit_;  // held by the caller whose job runs
    std::vector<std::thread> workers_ GUARDED_BY(submit_);
    foundation::Mutex mutex_;
    foundation::ConditionVariable wake_;
    foundation::ConditionVariable done_;
    const std::function<void(std::size_t)>* task_ GUARDED_BY(mutex_) = nullptr;
    std::size_t count_ GUARDED_BY(mutex_) = 0;
    std::size_t next_ GUARDED_BY(mutex_) = 0;
    std::size_t finished_ GUARDED_BY(mutex_) = 0;
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
};

blasint blasSize(std::size_t size) {
    return static_cast<blasint>(size);
}

// A product's pieces: blocks of rows and columns of c whose sizes follow from m, n and k alone,
// each about kPieceWork multiply-adds, so that the pieces and the order of every sum are the same
// whatever the thread count.
constexpr std::size_t kPieceWork = std::size_t{1} << 18;
constexpr std::size_t kPieceRows = 256;
constexpr std::size_t kColumnStep = 64;

template <typename Product>
void inPieces(std::size_t m, std::size_t n, std::size_t k, Product product) {
    if (m == 0 || n == 0) {
        // With no rows, the division below would be by zero.
        return;
    }
    const std::size_t rows = std::min(m, kPieceRows);
    std::size_t columns = kPieceWork / (rows * std::max<std::size_t>(k, 1));
    columns =
        std::clamp((columns + kColumnStep - 1) / kColumnStep * kColumnStep, 4 * kColumnStep, n);
    const std::size_t rowPieces = (m + rows - 1) / rows;
    const std::size_t columnPieces = (n + columns - 1) / columns;
    forEachIndex(rowPieces * columnPieces, [&](std::size_t piece) {
        // Pieces are numbered row block by row block. With 5 column blocks and both steps 256,
        // piece 7 starts at row 7 / 5 * 256 = 256 and column 7 % 5 * 256 = 512. The minimums
        // shorten the blocks at the right and bottom edges.
        const std::size_t row = piece / columnPieces * rows;
        const std::size_t column = piece % columnPieces * columns;
        product(row, std::min(rows, m - row), column, std::min(columns, n - column));
    });
}

}  // namespace

void setComputeThreads(unsigned threads) {
    ComputePool::instance().setThreads(std::max(threads, 1U));
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& task) {
    ComputePool::instance().run(count, task);
}

// Computes c = a * transpose(b), with a of m rows and b of n rows, each k wide. A column of c
// belongs to a row of b, so a piece moves through b by `column * ldb`. The factor 0 for c makes
// the product overwrite whatever c held.
void multiplyTransposed(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
                        std::size_t ldc, std::size_t m, std::size_t n, std::size_t k) {
    inPieces(
        m, n, k, [&](std::size_t row, std::size_t rows, std::size_t column, std::size_t columns) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasSize(rows), blasSize(columns),
                        blasSize(k), 1.0F, a + row * lda, blasSize(lda), b + column * ldb,
                        blasSize(ldb), 0.0F, c + row * ldc + column, blasSize(ldc));
        });
}

// Here b has k rows of n columns, so a piece starts `column` values into b's first row and uses
// all k rows.
void multiply(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
              std::size_t ldc, std::size_t m, std::size_t n, std::size_t k) {
    inPieces(
        m, n, k, [&](std::size_t row, std::size_t rows, std::size_t column, std::size_t columns) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasSize(rows),
                        blasSize(columns), blasSize(k), 1.0F, a + row * lda, blasSize(lda),
                        b + column, blasSize(ldb), 0.0F, c + row * ldc + column, blasSize(ldc));
        });
}

std::vector<float> apply(const Linear& layer, std::span<const float> input, std::size_t rows) {
    assert(input.size() == rows * layer.inputs);
    std::vector<float> output(rows * layer.outputs);
    // The weights hold one row of `inputs` values for each output, hence the transposed product: 3
    // rows through a layer of 4 inputs and 2 outputs use 12 input values and 8 weights and give 6
    // values.
    multiplyTransposed(input.data(), layer.inputs, layer.weight.data(), layer.inputs, output.data(),
                       layer.outputs, rows, layer.outputs, layer.inputs);
    if (!layer.bias.empty()) {
        for (std::size_t row = 0; row < rows; ++row) {
            addInPlace(std::span(output).subspan(row * layer.outputs, layer.outputs), layer.bias);
        }
    }
    return output;
}

// Shifts and scales each row to mean 0 and variance close to 1, then applies the learned gamma and
// beta: {1, 3} has mean 2 and variance 1 and becomes about {-1, 1} before them. `width` must not
// be 0 and should divide the input's size. The sums are kept in double to limit rounding.
std::vector<float> layerNorm(const LayerNormWeights& weights, std::span<const float> input,
                             std::size_t width) {
    constexpr double kEpsilon = 1e-5;
    constexpr std::size_t kRowsPerTask = 64;
    std::vector<float> output(input.size());
    const std::size_t rows = input.size() / width;
    forEachIndex((rows + kRowsPerTask - 1) / kRowsPerTask, [&](std::size_t task) {
        // The last task may be short: 130 rows make 3 tasks, the third with rows 128 and 129.
        const std::size_t end = std::min(rows, (task + 1) * kRowsPerTask);
        for (std::size_t start = task * kRowsPerTask * width; start < end * width; start += width) {
            const std::span<const float> row = input.subspan(start, width);
            double sum = 0.0;
            for (const float value : row) {
                sum += value;
            }
            const double mean = sum / static_cast<double>(width);
            double squares = 0.0;
            for (const float value : row) {
                squares += (value - mean) * (value - mean);
            }
            // The epsilon keeps a row of equal values from dividing by zero; such a row comes out
            // as beta.
            const double scale = 1.0 / std::sqrt(squares / static_cast<double>(width) + kEpsilon);
            for (std::size_t i = 0; i < width; ++i) {
                output[start + i] = static_cast<float>((row[i] - mean) * scale) * weights.gamma[i] +
                                    weights.beta[i];
            }
        }
    });
    return output;
}

// Uses the exact form with erf, not the tanh approximation, and works in place: large positive
// values stay almost as they are, large negative ones go to 0. 20000 values make two tasks, of
// 16384 and 3616.
void gelu(std::span<float> values) {
    constexpr std::size_t kValuesPerTask = 16384;
    const float inverseRoot2 = static_cast<float>(1.0 / std::numbers::sqrt2);
    forEachIndex((values.size() + kValuesPerTask - 1) / kValuesPerTask, [&](std::size_t task) {
        const std::size_t start = task * kValuesPerTask;
        for (float& value :
             values.subspan(start, std::min(kValuesPerTask, values.size() - start))) {
            value = 0.5F * value * (1.0F + std::erf(value * inverseRoot2));
        }
    });
}

// Subtracting the largest value leaves no exponent above 0, so exp cannot overflow and the sum is
// at least about 1: {1000, 1000} becomes {1, 1} and then {0.5, 0.5}. The row must not be empty, as
// its largest element is dereferenced.
void softmax(std::span<float> row) {
    const float largest = *std::max_element(row.begin(), row.end());
    float sum = 0.0F;
    for (float& value : row) {
        value = std::exp(value - largest);
        sum += value;
    }
    const float inverse = 1.0F / sum;
    for (float& value : row) {
        value *= inverse;
    }
}

void addInPlace(std::span<float> target, std::span<const float> addend) {
    // The loop trusts this equality, and a build with NDEBUG does not check it.
    assert(target.size() == addend.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        target[i] += addend[i];
    }
}

}  // namespace platform::speech::whisper
