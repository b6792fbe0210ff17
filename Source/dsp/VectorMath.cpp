#include "VectorMath.h"

#include "Simd.h"

#include <cmath>

namespace sorvel
{
namespace
{
using simd::Float4;
using simd::Int4;

// sin: the angle is reduced to r in [−π/4, π/4] and a count k of quarter turns: r = angle − k·π/2,
// with π/2 in three parts whose first two have 11 significant bits, so that k times either
// is exact for every k the fast path takes.
constexpr float twoOverPi = 0.636619747f;
constexpr float halfPiPart1 = 1.5703125f;
constexpr float halfPiPart2 = 4.837512969970703e-4f;
constexpr float halfPiPart3 = 7.549790126404332e-8f;
constexpr float largestAngle = 8192.0f;

// Taylor coefficients 1/n! with alternating signs; on [−π/4, π/4] the first omitted terms
// stay below 1e-8.
constexpr float sine3 = -1.0f / 6.0f;
constexpr float sine5 = 1.0f / 120.0f;
constexpr float sine7 = -1.0f / 5040.0f;
constexpr float sine9 = 1.0f / 362880.0f;
constexpr float cosine2 = -1.0f / 2.0f;
constexpr float cosine4 = 1.0f / 24.0f;
constexpr float cosine6 = -1.0f / 720.0f;
constexpr float cosine8 = 1.0f / 40320.0f;
constexpr float cosine10 = -1.0f / 3628800.0f;

// log10: x = m · 2^e with m in [√½, √2); ln m = 2 atanh (s), s = (m − 1) / (m + 1), |s| < 0.172,
// whose series 2 (s + s³/3 + s⁵/5 + …) has its first omitted term (2 s¹¹/11) below 1e-9.
// e · log10 (2) goes in two parts, the first with 12 significant bits, exact times any e.
constexpr float log10OfTwoPart1 = 0.301025390625f;
constexpr float log10OfTwoPart2 = 4.605039066518657e-6f;
constexpr float log10OfE = 0.434294482f;
constexpr float rootTwo = 1.41421356f;
constexpr float smallestNormal = 1.17549435e-38f;
constexpr float largestFinite = 3.40282347e38f;

// 10^y = 2^n · 2^f with n the nearest integer to y·log2 (10) and |f| ≤ 1/2, both found in
// double precision; 2^f = e^(f ln 2) by its Taylor series, whose first omitted term
// ((ln 2 / 2)^8 / 8!) is below 1e-8.
constexpr double log2OfTen = 3.321928094887362;
constexpr float lnTwo = 0.693147181f;
constexpr float largestExponent = 37.0f;

SORVEL_ALWAYS_INLINE Float4 sineOfFour (Float4 x) noexcept
{
    using namespace simd;
    const Int4 quarterTurns = roundToInt (x * broadcast (twoOverPi));
    const Float4 k = toFloat (quarterTurns);
    const Float4 r = ((x - k * broadcast (halfPiPart1)) - k * broadcast (halfPiPart2)) - k * broadcast (halfPiPart3);
    const Float4 r2 = r * r;
    const Float4 sine = r + r * r2 * (broadcast (sine3) + r2 * (broadcast (sine5) + r2 * (broadcast (sine7) + r2 * broadcast (sine9))));
    const Float4 cosine = broadcast (1.0f)
                          + r2 * (broadcast (cosine2) + r2 * (broadcast (cosine4) + r2 * (broadcast (cosine6) + r2 * (broadcast (cosine8) + r2 * broadcast (cosine10)))));
    // Odd quarter turns take the cosine; the third and fourth quarters flip the sign.
    return negateWhere (bitSet (quarterTurns, 2), select (bitSet (quarterTurns, 1), cosine, sine));
}

/** log10 of four positive normal floats. */
SORVEL_ALWAYS_INLINE Float4 log10OfFour (Float4 x) noexcept
{
    using namespace simd;
    // The exponent field, and the mantissa with the exponent of 1, so in [1, 2); from √2 up
    // it is halved and the exponent counts one more.
    const Int4 bits = bitsOf (x);
    Float4 mantissa = fromBits ((bits & broadcast (0x007FFFFF)) | broadcast (0x3F800000));
    const Mask4 high = mantissa >= broadcast (rootTwo);
    mantissa = select (high, mantissa * broadcast (0.5f), mantissa);
    const Float4 exponent = toFloat (shiftRight (bits, 23) - broadcast (127) + oneWhere (high));

    const Float4 s = (mantissa - broadcast (1.0f)) / (mantissa + broadcast (1.0f));
    const Float4 s2 = s * s;
    const Float4 series = broadcast (1.0f)
                          + s2 * (broadcast (1.0f / 3.0f) + s2 * (broadcast (1.0f / 5.0f) + s2 * (broadcast (1.0f / 7.0f) + s2 * broadcast (1.0f / 9.0f))));
    const Float4 lnMantissa = broadcast (2.0f) * s * series;
    return exponent * broadcast (log10OfTwoPart1) + (exponent * broadcast (log10OfTwoPart2) + lnMantissa * broadcast (log10OfE));
}

/** 10^y for four exponents within ±largestExponent. */
SORVEL_ALWAYS_INLINE Float4 powerOfTenOfFour (Float4 y) noexcept
{
    using namespace simd;
    Float4 fraction;
    Int4 wholes;
#if SORVEL_SIMD_SSE2
    const __m128d scale = _mm_set1_pd (log2OfTen);
    const __m128d zLow = _mm_mul_pd (_mm_cvtps_pd (y.v), scale);
    const __m128d zHigh = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (y.v, y.v)), scale);
    const __m128i nLow = _mm_cvtpd_epi32 (zLow);
    const __m128i nHigh = _mm_cvtpd_epi32 (zHigh);
    wholes = { _mm_unpacklo_epi64 (nLow, nHigh) };
    fraction = { _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (zLow, _mm_cvtepi32_pd (nLow))),
                                _mm_cvtpd_ps (_mm_sub_pd (zHigh, _mm_cvtepi32_pd (nHigh)))) };
#else
    for (int lane = 0; lane < 4; ++lane)
    {
        const double z = static_cast<double> (y.v[lane]) * log2OfTen;
        const double n = std::nearbyint (z);
        wholes.v[lane] = static_cast<int32_t> (n);
        fraction.v[lane] = static_cast<float> (z - n);
    }
#endif
    const Float4 x = fraction * broadcast (lnTwo);
    const Float4 series = broadcast (1.0f)
                          + x * (broadcast (1.0f)
                                 + x * (broadcast (1.0f / 2.0f)
                                        + x * (broadcast (1.0f / 6.0f)
                                               + x * (broadcast (1.0f / 24.0f)
                                                      + x * (broadcast (1.0f / 120.0f) + x * (broadcast (1.0f / 720.0f) + x * broadcast (1.0f / 5040.0f)))))));
    // 2^n built straight into the exponent field.
    return series * fromBits (shiftLeft (wholes + broadcast (127), 23));
}

/** Runs fourAtOnce over the block in groups of four (the last one padded with ones), and
    `fallback` on each value of a group with a value outside `takes`. */
template <typename Takes, typename FourAtOnce, typename Fallback>
SORVEL_ALWAYS_INLINE void overBlock (const float* inputs, float* outputs, int count, Takes takes, FourAtOnce fourAtOnce, Fallback fallback) noexcept
{
    using namespace simd;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Float4 x = load (inputs + i);
        if (allTrue (takes (x)))
        {
            store (outputs + i, fourAtOnce (x));
        }
        else
        {
            for (int lane = 0; lane < 4; ++lane)
                outputs[i + lane] = fallback (inputs[i + lane]);
        }
    }
    for (; i < count; i += 4)
    {
        const int lanes = count - i;
        alignas (16) float group[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
        for (int lane = 0; lane < lanes; ++lane)
            group[lane] = inputs[i + lane];
        const Float4 x = load (group);
        if (allTrue (takes (x)))
        {
            store (group, fourAtOnce (x));
            for (int lane = 0; lane < lanes; ++lane)
                outputs[i + lane] = group[lane];
        }
        else
        {
            for (int lane = 0; lane < lanes; ++lane)
                outputs[i + lane] = fallback (group[lane]);
        }
    }
}
} // namespace

void sinesOf (const float* angles, float* sines, int count) noexcept
{
    using namespace simd;
    overBlock (
        angles, sines, count, [] (Float4 x) { return abs (x) <= broadcast (largestAngle); }, sineOfFour,
        [] (float x) { return std::sin (x); });
}

namespace
{
simd::Mask4 log10Takes (Float4 x) noexcept
{
    using namespace simd;
    return (x >= broadcast (smallestNormal)) && (x <= broadcast (largestFinite));
}
float log10Fallback (float x) noexcept { return std::log10 (x); }

simd::Mask4 powerOfTenTakes (Float4 y) noexcept { return simd::abs (y) <= simd::broadcast (largestExponent); }
float powerOfTenFallback (float y) noexcept { return std::pow (10.0f, y); }
} // namespace

void log10sOf (const float* values, float* logs, int count) noexcept
{
    overBlock (values, logs, count, log10Takes, log10OfFour, log10Fallback);
}

void powersOfTen (const float* exponents, float* powers, int count) noexcept
{
    overBlock (exponents, powers, count, powerOfTenTakes, powerOfTenOfFour, powerOfTenFallback);
}

} // namespace sorvel
