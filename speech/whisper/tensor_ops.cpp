#include "speech/whisper/tensor_ops.h"

#include <cblas.h>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>

#include "foundation/mutex.h"
#include "platform/process/core_budget.h"
#include "speech/whisper/model_file.h"

namespace speech::whisper {
namespace {

thread_local bool insideTask = false;

// The threads each caller's products use, the caller included (0: the process's core budget).
std::atomic<unsigned> computeThreads{0};

unsigned wantedThreads() {
    const unsigned threads = computeThreads.load();
    return threads > 0 ? threads : platform::coreBudget();
}

// The caller and threads - 1 workers take the indices of one job at a time.
class ComputePool {
  public:
    // The calling thread's own pool: threads that decode windows side by side each share their
    // products with workers of their own, rather than all but one of them waiting for one pool.
    static ComputePool& forThisThread() {
        thread_local ComputePool pool;
        return pool;
    }

    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    ~ComputePool() {
        foundation::MutexLock submitting(submit_);
        stopWorkers();
    }

    void setThreads(unsigned threads) EXCLUDES(submit_, mutex_) {
        foundation::MutexLock submitting(submit_);
        if (workers_.size() + 1 == threads) {
            return;
        }
        stopWorkers();
        {
            foundation::MutexLock lock(mutex_);
            stopping_ = false;
        }
        for (unsigned n = 1; n < threads; ++n) {
            workers_.emplace_back([this] { work(); });
        }
    }

    void run(std::size_t count, const std::function<void(std::size_t)>& task)
        EXCLUDES(submit_, mutex_) {
        if (count > 1 && !insideTask) {
            setThreads(wantedThreads());
        }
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
        ++generation_;
        wake_.notifyAll();
        takeTasks();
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
        static const bool blasSingleThreaded = [] {
            openblas_set_num_threads(1);
            return true;
        }();
        (void)blasSingleThreaded;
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
        insideTask = true;
        while (task_ != nullptr && next_ < count_) {
            const std::size_t index = next_++;
            const std::function<void(std::size_t)>* task = task_;
            mutex_.unlock();
            (*task)(index);
            mutex_.lock();
            if (++finished_ == count_) {
                done_.notifyAll();
            }
        }
        insideTask = false;
    }

    void work() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        std::uint64_t seen = generation_;
        while (true) {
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
        return;
    }
    const std::size_t rows = std::min(m, kPieceRows);
    std::size_t columns = kPieceWork / (rows * std::max<std::size_t>(k, 1));
    columns =
        std::clamp((columns + kColumnStep - 1) / kColumnStep * kColumnStep, 4 * kColumnStep, n);
    const std::size_t rowPieces = (m + rows - 1) / rows;
    const std::size_t columnPieces = (n + columns - 1) / columns;
    forEachIndex(rowPieces * columnPieces, [&](std::size_t piece) {
        const std::size_t row = piece / columnPieces * rows;
        const std::size_t column = piece % columnPieces * columns;
        product(row, std::min(rows, m - row), column, std::min(columns, n - column));
    });
}

// Up to this many rows share one pass over a layer's weights in the row-by-row product.
constexpr std::size_t kRowsPerPass = 4;

float widen(float value) {
    return value;
}
float widen(std::uint16_t bits) {
    return floatFromHalf(bits);
}

// The bits of a float that is exactly a float16 (checked by the caller).
std::uint16_t halfBits(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000U);
    const auto exponent = static_cast<std::int32_t>((bits >> 23) & 0xffU);
    const std::uint32_t mantissa = bits & 0x7fffffU;
    if (exponent == 0xff) {
        return static_cast<std::uint16_t>(sign | 0x7c00U | (mantissa == 0 ? 0U : 0x200U));
    }
    if (exponent == 0) {
        return sign;
    }
    const std::int32_t halfExponent = exponent - 127 + 15;
    if (halfExponent >= 1) {
        return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(halfExponent) << 10) |
                                          (mantissa >> 13));
    }
    return static_cast<std::uint16_t>(sign | ((mantissa | 0x800000U) >> (14 - halfExponent)));
}

// Each output is one dot product of an input row with a weight row, in an order fixed by the
// width alone: two 8-lane accumulators over alternate blocks of 8, their lanes summed pairwise,
// then the tail one by one.
template <typename Weight>
void rowwisePortable(const float* x, std::size_t rows, const Weight* w, std::size_t ldw,
                     std::size_t k, float* y, std::size_t ldy, std::size_t first,
                     std::size_t count) {
    for (std::size_t j = first; j < first + count; ++j) {
        const Weight* weights = w + j * ldw;
        for (std::size_t r = 0; r < rows; ++r) {
            const float* input = x + r * k;
            float sum = 0.0F;
            for (std::size_t i = 0; i < k; ++i) {
                sum += widen(weights[i]) * input[i];
            }
            y[r * ldy + j] = sum;
        }
    }
}

#if defined(__x86_64__)
#define QUILLERY_VECTOR_TARGET __attribute__((target("avx2,fma,f16c")))

QUILLERY_VECTOR_TARGET inline __m256 load8(const float* values) {
    return _mm256_loadu_ps(values);
}
QUILLERY_VECTOR_TARGET inline __m256 load8(const std::uint16_t* bits) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsic's own type
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits)));
}

QUILLERY_VECTOR_TARGET inline float sumLanes(__m256 a, __m256 b) {
    const __m256 both = _mm256_add_ps(a, b);
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(both), _mm256_extractf128_ps(both, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    half = _mm_add_ss(half, _mm_movehdup_ps(half));
    return _mm_cvtss_f32(half);
}

template <std::size_t Rows, typename Weight>
QUILLERY_VECTOR_TARGET void dotRows(const float* x, const Weight* weights, std::size_t k, float* y,
                                    std::size_t ldy) {
    __m256 even[Rows];
    __m256 odd[Rows];
    for (std::size_t r = 0; r < Rows; ++r) {
        even[r] = _mm256_setzero_ps();
        odd[r] = _mm256_setzero_ps();
    }
    std::size_t i = 0;
    for (; i + 16 <= k; i += 16) {
        const __m256 w0 = load8(weights + i);
        const __m256 w1 = load8(weights + i + 8);
        for (std::size_t r = 0; r < Rows; ++r) {
            even[r] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + r * k + i), even[r]);
            odd[r] = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + r * k + i + 8), odd[r]);
        }
    }
    if (i + 8 <= k) {
        const __m256 w0 = load8(weights + i);
        for (std::size_t r = 0; r < Rows; ++r) {
            even[r] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + r * k + i), even[r]);
        }
        i += 8;
    }
    for (std::size_t r = 0; r < Rows; ++r) {
        float sum = sumLanes(even[r], odd[r]);
        for (std::size_t t = i; t < k; ++t) {
            sum += widen(weights[t]) * x[r * k + t];
        }
        y[r * ldy] = sum;
    }
}

template <typename Weight>
QUILLERY_VECTOR_TARGET void rowwiseVector(const float* x, std::size_t rows, const Weight* w,
                                          std::size_t ldw, std::size_t k, float* y, std::size_t ldy,
                                          std::size_t first, std::size_t count) {
    for (std::size_t j = first; j < first + count; ++j) {
        const Weight* weights = w + j * ldw;
        std::size_t r = 0;
        for (; r + kRowsPerPass <= rows; r += kRowsPerPass) {
            dotRows<kRowsPerPass>(x + r * k, weights, k, y + r * ldy + j, ldy);
        }
        switch (rows - r) {
            case 3:
                dotRows<3>(x + r * k, weights, k, y + r * ldy + j, ldy);
                break;
            case 2:
                dotRows<2>(x + r * k, weights, k, y + r * ldy + j, ldy);
                break;
            case 1:
                dotRows<1>(x + r * k, weights, k, y + r * ldy + j, ldy);
                break;
            default:
                break;
        }
    }
}

// e^x for x <= 0 in 8 lanes: x = n ln 2 + r, e^r by its polynomial (Cephes's coefficients),
// scaled by 2^n in the exponent bits; below -87 the result is a negligible 2^-126.
QUILLERY_VECTOR_TARGET inline __m256 exponential(__m256 x) {
    x = _mm256_max_ps(x, _mm256_set1_ps(-87.0F));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341F)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375F), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4F), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4F);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3F));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3F));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2F));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1F));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1F));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0F)));
    const __m256i bits =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

QUILLERY_VECTOR_TARGET inline float largestLane(__m256 v) {
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    half = _mm_max_ss(half, _mm_movehdup_ps(half));
    return _mm_cvtss_f32(half);
}

QUILLERY_VECTOR_TARGET void softmaxVector(std::span<float> row, float scale) {
    float* values = row.data();
    const std::size_t size = row.size();
    const std::size_t vectorEnd = size / 8 * 8;
    float largest = values[0];
    if (vectorEnd != 0) {
        __m256 most = _mm256_loadu_ps(values);
        for (std::size_t i = 8; i < vectorEnd; i += 8) {
            most = _mm256_max_ps(most, _mm256_loadu_ps(values + i));
        }
        largest = largestLane(most);
    }
    for (std::size_t i = vectorEnd; i < size; ++i) {
        largest = std::max(largest, values[i]);
    }
    largest *= scale;
    const __m256 scales = _mm256_set1_ps(scale);
    const __m256 shift = _mm256_set1_ps(largest);
    __m256 sums = _mm256_setzero_ps();
    for (std::size_t i = 0; i < vectorEnd; i += 8) {
        const __m256 e = exponential(_mm256_fmsub_ps(_mm256_loadu_ps(values + i), scales, shift));
        _mm256_storeu_ps(values + i, e);
        sums = _mm256_add_ps(sums, e);
    }
    float sum = sumLanes(sums, _mm256_setzero_ps());
    for (std::size_t i = vectorEnd; i < size; ++i) {
        values[i] = std::exp(values[i] * scale - largest);
        sum += values[i];
    }
    const __m256 inverse = _mm256_set1_ps(1.0F / sum);
    for (std::size_t i = 0; i < vectorEnd; i += 8) {
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_loadu_ps(values + i), inverse));
    }
    for (std::size_t i = vectorEnd; i < size; ++i) {
        values[i] *= 1.0F / sum;
    }
}

// GELU in 8 lanes, erf by Abramowitz and Stegun's 7.1.26 (absolute error below 1.5e-7, float32's
// own rounding near 1): erf(a) = 1 - t (a1 + t (a2 + ...)) e^(-a^2), t = 1 / (1 + p a), a >= 0.
QUILLERY_VECTOR_TARGET void geluVector(float* values, std::size_t count) {
    const __m256 inverseRoot2 = _mm256_set1_ps(0.707106781186547524F);
    const __m256 signBit = _mm256_set1_ps(-0.0F);
    const __m256 one = _mm256_set1_ps(1.0F);
    const __m256 half = _mm256_set1_ps(0.5F);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(values + i);
        const __m256 z = _mm256_mul_ps(x, inverseRoot2);
        const __m256 a = _mm256_andnot_ps(signBit, z);
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(_mm256_set1_ps(0.3275911F), a, one));
        __m256 p = _mm256_set1_ps(1.061405429F);
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027F));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741F));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736F));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592F));
        p = _mm256_mul_ps(p, t);
        const __m256 e = exponential(_mm256_mul_ps(_mm256_xor_ps(a, signBit), a));
        const __m256 erfAbs = _mm256_fnmadd_ps(p, e, one);
        const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(z, signBit));
        _mm256_storeu_ps(values + i,
                         _mm256_mul_ps(_mm256_mul_ps(half, x), _mm256_add_ps(one, erf)));
    }
    for (; i < count; ++i) {
        values[i] = 0.5F * values[i] * (1.0F + std::erf(values[i] * 0.707106781186547524F));
    }
}

bool hasVectorUnit() {
    static const bool has = [] {
        unsigned eax = 0;
        unsigned ebx = 0;
        unsigned ecx = 0;
        unsigned edx = 0;
        const bool halfConversions =
            __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
        return halfConversions && __builtin_cpu_supports("avx2") != 0 &&
               __builtin_cpu_supports("fma") != 0;
    }();
    return has;
}
#endif

template <typename Weight>
void rowwise(const float* x, std::size_t rows, const Weight* w, std::size_t ldw, std::size_t k,
             float* y, std::size_t ldy, std::size_t first, std::size_t count) {
#if defined(__x86_64__)
    if (hasVectorUnit()) {
        rowwiseVector(x, rows, w, ldw, k, y, ldy, first, count);
        return;
    }
#endif
    rowwisePortable(x, rows, w, ldw, k, y, ldy, first, count);
}

}  // namespace

void setComputeThreads(unsigned threads) {
    computeThreads.store(std::max(threads, 1U));
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& task) {
    ComputePool::forThisThread().run(count, task);
}

void multiplyTransposed(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
                        std::size_t ldc, std::size_t m, std::size_t n, std::size_t k) {
    inPieces(
        m, n, k, [&](std::size_t row, std::size_t rows, std::size_t column, std::size_t columns) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasSize(rows), blasSize(columns),
                        blasSize(k), 1.0F, a + row * lda, blasSize(lda), b + column * ldb,
                        blasSize(ldb), 0.0F, c + row * ldc + column, blasSize(ldc));
        });
}

void multiply(const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
              std::size_t ldc, std::size_t m, std::size_t n, std::size_t k) {
    inPieces(
        m, n, k, [&](std::size_t row, std::size_t rows, std::size_t column, std::size_t columns) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasSize(rows),
                        blasSize(columns), blasSize(k), 1.0F, a + row * lda, blasSize(lda),
                        b + column, blasSize(ldb), 0.0F, c + row * ldc + column, blasSize(ldc));
        });
}

void multiplyRows(const float* x, std::size_t rows, const float* w, std::size_t ldw, std::size_t k,
                  float* y, std::size_t ldy, std::size_t outputs) {
    rowwise(x, rows, w, ldw, k, y, ldy, 0, outputs);
}

void storeHalfWhereExact(Linear& layer) {
    std::vector<std::uint16_t> half(layer.weight.size());
    for (std::size_t i = 0; i < half.size(); ++i) {
        half[i] = halfBits(layer.weight[i]);
        if (floatFromHalf(half[i]) != layer.weight[i] && !std::isnan(layer.weight[i])) {
            return;
        }
    }
    layer.halfWeight = std::move(half);
    layer.weight = {};
}

Linear widened(const Linear& layer) {
    Linear wide = layer;
    if (!wide.halfWeight.empty()) {
        wide.weight.resize(wide.halfWeight.size());
        std::transform(wide.halfWeight.begin(), wide.halfWeight.end(), wide.weight.begin(),
                       floatFromHalf);
        wide.halfWeight = {};
    }
    return wide;
}

void copyWeightRow(const Linear& layer, std::size_t row, float* output) {
    for (std::size_t i = 0; i < layer.inputs; ++i) {
        output[i] = layer.halfWeight.empty()
                        ? layer.weight[row * layer.inputs + i]
                        : floatFromHalf(layer.halfWeight[row * layer.inputs + i]);
    }
}

std::vector<float> apply(const Linear& layer, std::span<const float> input, std::size_t rows) {
    assert(input.size() == rows * layer.inputs);
    std::vector<float> output(rows * layer.outputs);
    const std::size_t k = layer.inputs;
    if (!layer.halfWeight.empty() || rows <= kRowsPerPass) {
        // Pieces of the outputs only, each for all the rows.
        const std::size_t columns =
            std::min(std::max(kPieceWork / (k * std::max<std::size_t>(rows, 1)), kColumnStep),
                     layer.outputs);
        const std::size_t pieces = (layer.outputs + columns - 1) / columns;
        forEachIndex(pieces, [&](std::size_t piece) {
            const std::size_t first = piece * columns;
            const std::size_t count = std::min(columns, layer.outputs - first);
            if (layer.halfWeight.empty()) {
                rowwise(input.data(), rows, layer.weight.data(), k, k, output.data(), layer.outputs,
                        first, count);
            } else {
                rowwise(input.data(), rows, layer.halfWeight.data(), k, k, output.data(),
                        layer.outputs, first, count);
            }
        });
    } else {
        multiplyTransposed(input.data(), k, layer.weight.data(), k, output.data(), layer.outputs,
                           rows, layer.outputs, k);
    }
    if (!layer.bias.empty()) {
        for (std::size_t row = 0; row < rows; ++row) {
            addInPlace(std::span(output).subspan(row * layer.outputs, layer.outputs), layer.bias);
        }
    }
    return output;
}

std::vector<float> layerNorm(const LayerNormWeights& weights, std::span<const float> input,
                             std::size_t width) {
    constexpr double kEpsilon = 1e-5;
    constexpr std::size_t kRowsPerTask = 64;
    std::vector<float> output(input.size());
    const std::size_t rows = input.size() / width;
    forEachIndex((rows + kRowsPerTask - 1) / kRowsPerTask, [&](std::size_t task) {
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
            const double scale = 1.0 / std::sqrt(squares / static_cast<double>(width) + kEpsilon);
            for (std::size_t i = 0; i < width; ++i) {
                output[start + i] = static_cast<float>((row[i] - mean) * scale) * weights.gamma[i] +
                                    weights.beta[i];
            }
        }
    });
    return output;
}

void gelu(std::span<float> values) {
    constexpr std::size_t kValuesPerTask = 16384;
    const float inverseRoot2 = static_cast<float>(1.0 / std::numbers::sqrt2);
    forEachIndex((values.size() + kValuesPerTask - 1) / kValuesPerTask, [&](std::size_t task) {
        const std::size_t start = task * kValuesPerTask;
        const std::span<float> part =
            values.subspan(start, std::min(kValuesPerTask, values.size() - start));
#if defined(__x86_64__)
        if (hasVectorUnit()) {
            geluVector(part.data(), part.size());
            return;
        }
#endif
        for (float& value : part) {
            value = 0.5F * value * (1.0F + std::erf(value * inverseRoot2));
        }
    });
}

void softmax(std::span<float> row, float scale) {
#if defined(__x86_64__)
    if (hasVectorUnit()) {
        softmaxVector(row, scale);
        return;
    }
#endif
    float largest = *std::max_element(row.begin(), row.end()) * scale;
    float sum = 0.0F;
    for (float& value : row) {
        value = std::exp(value * scale - largest);
        sum += value;
    }
    const float inverse = 1.0F / sum;
    for (float& value : row) {
        value *= inverse;
    }
}

void addInPlace(std::span<float> target, std::span<const float> addend) {
    assert(target.size() == addend.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        target[i] += addend[i];
    }
}

}  // namespace speech::whisper
