// The vector kernels, compiled once for each instruction set Highway knows and chosen at run time.
// Every kernel works in blocks of eight lanes: one vector where the target's vectors hold eight
// floats or more (the wider ones use eight of theirs), else as many as make eight.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "speech/whisper/vector_kernels.cpp"
// Scalable vectors cannot be held in arrays; their machines have fixed-width vectors as well.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "speech/whisper/float16.h"
#include "speech/whisper/vector_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace speech::whisper::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, 8>;
using V = hn::Vec<D>;
constexpr std::size_t kLanes = hn::MaxLanes(D());
constexpr std::size_t kParts = 8 / kLanes;
static_assert(kLanes * kParts == 8, "a block of eight is whole vectors");

// One block of eight lanes.
struct Eight {
    V part[kParts];
};

// a x b + c with one rounding, on every target.
HWY_INLINE V fused(V a, V b, V c) {
#if HWY_NATIVE_FMA
    return hn::MulAdd(a, b, c);
#else
    const D d;
    HWY_ALIGN float as[kLanes];
    HWY_ALIGN float bs[kLanes];
    HWY_ALIGN float cs[kLanes];
    hn::Store(a, d, as);
    hn::Store(b, d, bs);
    hn::Store(c, d, cs);
    for (std::size_t l = 0; l < kLanes; ++l) {
        as[l] = std::fma(as[l], bs[l], cs[l]);
    }
    return hn::Load(d, as);
#endif
}

HWY_INLINE V load(const float* values) {
    return hn::LoadU(D(), values);
}

HWY_INLINE V load(const std::uint16_t* bits) {
    const D d;
    const hn::Rebind<hwy::float16_t, D> halves;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the same bits, Highway's type
    return hn::PromoteTo(d, hn::LoadU(halves, reinterpret_cast<const hwy::float16_t*>(bits)));
}

HWY_INLINE Eight zeros() {
    Eight block;
    for (V& part : block.part) {
        part = hn::Zero(D());
    }
    return block;
}

// ((b0 + b4) + (b2 + b6)) + ((b1 + b5) + (b3 + b7)) with bl = sl + tl.
template <std::size_t Parts>
HWY_INLINE float sumOfEight(const V (&s)[Parts], const V (&t)[Parts]) {
#if HWY_TARGET != HWY_SCALAR
    if constexpr (Parts == 1) {
        const hn::Half<D> half;
        HWY_ALIGN float h[4];
        const auto b = hn::Add(s[0], t[0]);
        hn::Store(hn::Add(hn::LowerHalf(half, b), hn::UpperHalf(half, b)), half, h);
        return (h[0] + h[2]) + (h[1] + h[3]);
    }
#endif
    {
        HWY_ALIGN float b[8];
        for (std::size_t q = 0; q < Parts; ++q) {
            hn::Store(hn::Add(s[q], t[q]), D(), b + q * kLanes);
        }
        return ((b[0] + b[4]) + (b[2] + b[6])) + ((b[1] + b[5]) + (b[3] + b[7]));
    }
}

HWY_INLINE float sumOfEight(const Eight& s, const Eight& t) {
    return sumOfEight<kParts>(s.part, t.part);
}

float widen(float value) {
    return value;
}
float widen(std::uint16_t bits) {
    return floatFromHalf(bits);
}

// The dot products of Rows rows of x (k apart) with one weight row, written `ldy` apart.
template <std::size_t Rows, typename Weight>
void dotRowsWithOne(const float* x, const Weight* weights, std::size_t k, float* y,
                    std::size_t ldy) {
    Eight even[Rows];
    Eight odd[Rows];
    for (std::size_t r = 0; r < Rows; ++r) {
        even[r] = zeros();
        odd[r] = zeros();
    }
    std::size_t i = 0;
    for (; i + 16 <= k; i += 16) {
        for (std::size_t q = 0; q < kParts; ++q) {
            const V w0 = load(weights + i + q * kLanes);
            const V w1 = load(weights + i + 8 + q * kLanes);
            for (std::size_t r = 0; r < Rows; ++r) {
                const float* row = x + r * k + i + q * kLanes;
                even[r].part[q] = fused(w0, load(row), even[r].part[q]);
                odd[r].part[q] = fused(w1, load(row + 8), odd[r].part[q]);
            }
        }
    }
    if (i + 8 <= k) {
        for (std::size_t q = 0; q < kParts; ++q) {
            const V w0 = load(weights + i + q * kLanes);
            for (std::size_t r = 0; r < Rows; ++r) {
                even[r].part[q] = fused(w0, load(x + r * k + i + q * kLanes), even[r].part[q]);
            }
        }
        i += 8;
    }
    for (std::size_t r = 0; r < Rows; ++r) {
        float sum = sumOfEight(even[r], odd[r]);
        for (std::size_t t = i; t < k; ++t) {
            sum = std::fma(widen(weights[t]), x[r * k + t], sum);
        }
        y[r * ldy] = sum;
    }
}

// Up to this many rows share one pass over a weight row.
constexpr std::size_t kRowsPerPass = 4;

template <typename Weight>
void dotRowsOf(const float* x, std::size_t rows, const Weight* w, std::size_t ldw, std::size_t k,
               float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    for (std::size_t j = first; j < first + count; ++j) {
        const Weight* weights = w + j * ldw;
        std::size_t r = 0;
        for (; r + kRowsPerPass <= rows; r += kRowsPerPass) {
            dotRowsWithOne<kRowsPerPass>(x + r * k, weights, k, y + r * ldy + j, ldy);
        }
        switch (rows - r) {
            case 3:
                dotRowsWithOne<3>(x + r * k, weights, k, y + r * ldy + j, ldy);
                break;
            case 2:
                dotRowsWithOne<2>(x + r * k, weights, k, y + r * ldy + j, ldy);
                break;
            case 1:
                dotRowsWithOne<1>(x + r * k, weights, k, y + r * ldy + j, ldy);
                break;
            default:
                break;
        }
    }
}

void dotRowsFloat(const float* x, std::size_t rows, const float* w, std::size_t ldw, std::size_t k,
                  float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    dotRowsOf(x, rows, w, ldw, k, y, ldy, first, count);
}

void dotRowsHalf(const float* x, std::size_t rows, const std::uint16_t* w, std::size_t ldw,
                 std::size_t k, float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    dotRowsOf(x, rows, w, ldw, k, y, ldy, first, count);
}

// e^x for x <= 0: x = n ln 2 + r, e^r by its polynomial (Cephes's coefficients), scaled by 2^n in
// the exponent bits; below -87 the result is a negligible 2^-126.
HWY_INLINE V exponential(V x) {
    const D d;
    const hn::RebindToSigned<D> di;
    x = hn::Max(x, hn::Set(d, -87.0F));
    const V n = hn::Round(hn::Mul(x, hn::Set(d, 1.44269504088896341F)));
    V r = fused(hn::Neg(n), hn::Set(d, 0.693359375F), x);
    r = fused(hn::Neg(n), hn::Set(d, -2.12194440e-4F), r);
    V p = hn::Set(d, 1.9875691500e-4F);
    p = fused(p, r, hn::Set(d, 1.3981999507e-3F));
    p = fused(p, r, hn::Set(d, 8.3334519073e-3F));
    p = fused(p, r, hn::Set(d, 4.1665795894e-2F));
    p = fused(p, r, hn::Set(d, 1.6666665459e-1F));
    p = fused(p, r, hn::Set(d, 5.0000001201e-1F));
    p = fused(p, hn::Mul(r, r), hn::Add(r, hn::Set(d, 1.0F)));
    const auto scale = hn::ShiftLeft<23>(hn::Add(hn::ConvertTo(di, n), hn::Set(di, 127)));
    return hn::Mul(p, hn::BitCast(d, scale));
}

void softmaxRow(float* values, std::size_t size, float scale) {
    const D d;
    const std::size_t blocksEnd = size / 8 * 8;
    float largest = values[0];
    if (blocksEnd != 0) {
        V most = load(values);
        for (std::size_t i = kLanes; i < blocksEnd; i += kLanes) {
            most = hn::Max(most, load(values + i));
        }
        largest = hn::GetLane(hn::MaxOfLanes(d, most));
    }
    for (std::size_t i = blocksEnd; i < size; ++i) {
        largest = std::max(largest, values[i]);
    }
    largest *= scale;
    const V scales = hn::Set(d, scale);
    const V shift = hn::Neg(hn::Set(d, largest));
    Eight sums = zeros();
    for (std::size_t i = 0; i < blocksEnd; i += 8) {
        for (std::size_t q = 0; q < kParts; ++q) {
            float* at = values + i + q * kLanes;
            const V e = exponential(fused(load(at), scales, shift));
            hn::StoreU(e, d, at);
            sums.part[q] = hn::Add(sums.part[q], e);
        }
    }
    float sum = sumOfEight(sums, zeros());
    for (std::size_t i = blocksEnd; i < size; ++i) {
        values[i] = std::exp(std::fma(values[i], scale, -largest));
        sum += values[i];
    }
    const V inverse = hn::Set(d, 1.0F / sum);
    for (std::size_t i = 0; i < blocksEnd; i += kLanes) {
        hn::StoreU(hn::Mul(load(values + i), inverse), d, values + i);
    }
    for (std::size_t i = blocksEnd; i < size; ++i) {
        values[i] *= 1.0F / sum;
    }
}

// GELU, erf by Abramowitz and Stegun's 7.1.26 (absolute error below 1.5e-7, float32's own
// rounding near 1): erf(a) = 1 - t (a1 + t (a2 + ...)) e^(-a^2), t = 1 / (1 + p a), a >= 0.
void geluValues(float* values, std::size_t count) {
    const D d;
    const V inverseRoot2 = hn::Set(d, 0.707106781186547524F);
    const V one = hn::Set(d, 1.0F);
    const V half = hn::Set(d, 0.5F);
    const std::size_t blocksEnd = count / 8 * 8;
    for (std::size_t i = 0; i < blocksEnd; i += kLanes) {
        const V x = load(values + i);
        const V z = hn::Mul(x, inverseRoot2);
        const V a = hn::Abs(z);
        const V t = hn::Div(one, fused(hn::Set(d, 0.3275911F), a, one));
        V p = hn::Set(d, 1.061405429F);
        p = fused(p, t, hn::Set(d, -1.453152027F));
        p = fused(p, t, hn::Set(d, 1.421413741F));
        p = fused(p, t, hn::Set(d, -0.284496736F));
        p = fused(p, t, hn::Set(d, 0.254829592F));
        p = hn::Mul(p, t);
        const V e = exponential(hn::Mul(hn::Neg(a), a));
        // The sign of z joins that of 1 - p e (which is below zero by a rounding near a = 0).
        const V erf = hn::Or(fused(hn::Neg(p), e, one), hn::And(z, hn::SignBit(d)));
        hn::StoreU(hn::Mul(hn::Mul(half, x), hn::Add(one, erf)), d, values + i);
    }
    for (std::size_t i = blocksEnd; i < count; ++i) {
        values[i] = 0.5F * values[i] * (1.0F + std::erf(values[i] * 0.707106781186547524F));
    }
}

}  // namespace speech::whisper::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace speech::whisper {

HWY_EXPORT(dotRowsFloat);
HWY_EXPORT(dotRowsHalf);
HWY_EXPORT(softmaxRow);
HWY_EXPORT(geluValues);

void dotRows(const float* x, std::size_t rows, const float* w, std::size_t ldw, std::size_t k,
             float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(dotRowsFloat)(x, rows, w, ldw, k, y, ldy, first, count);
}

void dotRows(const float* x, std::size_t rows, const std::uint16_t* w, std::size_t ldw,
             std::size_t k, float* y, std::size_t ldy, std::size_t first, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(dotRowsHalf)(x, rows, w, ldw, k, y, ldy, first, count);
}

void softmaxRow(std::span<float> row, float scale) {
    HWY_DYNAMIC_DISPATCH(softmaxRow)(row.data(), row.size(), scale);
}

void geluValues(std::span<float> values) {
    HWY_DYNAMIC_DISPATCH(geluValues)(values.data(), values.size());
}

}  // namespace speech::whisper
#endif  // HWY_ONCE
