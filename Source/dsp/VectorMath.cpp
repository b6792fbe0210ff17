#include "VectorMath.h"

#include "Simd.h"

#include <cmath>
#include <initializer_list>

namespace sorvel
{
namespace
{
using simd::Float4;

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
// log10: x = m · 2^e with m in [√½, √2); ln m = 2 atanh (s), s = (m − 1) / (m + 1), |s| < 0.172,
// whose series 2 (s + s³/3 + s⁵/5 + …) has its first omitted term (s¹⁵/15) below 1e-12.
constexpr double log10OfTwo = 0.3010299956639812;
constexpr double log10OfE = 0.43429448190325176;
constexpr float rootTwo = 1.41421356f;

// 10^y = 2^n · 2^f with n the nearest integer to y·log2 (10), |f| ≤ 1/2, and 2^f = e^(f ln 2)
// by its Taylor series, whose first omitted term ((ln 2 / 2)^10 / 10!) is below 1e-10.
constexpr double log2OfTen = 3.321928094887362;
constexpr double lnTwo = 0.6931471805599453;
constexpr float largestExponent = 37.0f;

#if SORVEL_SIMD_SSE2
/** The natural logarithm of m in [√½, √2), in double lanes. */
SORVEL_ALWAYS_INLINE __m128d lnNearOne (__m128d m) noexcept
{
    const __m128d s = _mm_div_pd (_mm_sub_pd (m, _mm_set1_pd (1.0)), _mm_add_pd (m, _mm_set1_pd (1.0)));
    const __m128d s2 = _mm_mul_pd (s, s);
    __m128d series = _mm_set1_pd (1.0 / 13.0);
    for (const double c : { 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
        series = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (s2, series));
    return _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), s), series);
}

/** 2^f for |f| ≤ 1/2, in double lanes. */
SORVEL_ALWAYS_INLINE __m128d twoToTheFraction (__m128d f) noexcept
{
    const __m128d x = _mm_mul_pd (f, _mm_set1_pd (lnTwo));
    __m128d series = _mm_set1_pd (1.0 / 362880.0);
    for (const double c : { 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 1.0 / 2.0, 1.0, 1.0 })
        series = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (x, series));
    return series;
}
/** 10^y for two exponents in double lanes. */
SORVEL_ALWAYS_INLINE __m128 powerOfTenOfTwo (__m128d y) noexcept
{
    const __m128d z = _mm_mul_pd (y, _mm_set1_pd (log2OfTen));
    const __m128i n = _mm_cvtpd_epi32 (z);
    const __m128d fraction = _mm_sub_pd (z, _mm_cvtepi32_pd (n));
    // 2^n built straight into the exponent field of a double.
    const __m128i scaleBits = _mm_slli_epi64 (_mm_shuffle_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (1023)), _MM_SHUFFLE (3, 1, 2, 0)), 52);
    return _mm_cvtpd_ps (_mm_mul_pd (twoToTheFraction (fraction), _mm_castsi128_pd (scaleBits)));
}
#endif

double lnNearOne (double m) noexcept
{
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double series = 1.0 / 13.0;
    for (const double c : { 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
        series = c + s2 * series;
    return 2.0 * s * series;
}

double twoToTheFraction (double f) noexcept
{
    const double x = f * lnTwo;
    double series = 1.0 / 362880.0;
    for (const double c : { 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 1.0 / 2.0, 1.0, 1.0 })
        series = c + x * series;
    return series;
}

float log10OfOne (float value) noexcept
{
    if (! (value >= 1.17549435e-38f && value <= 3.40282347e38f))
        return std::log10 (value);
    int exponent = 0;
    float mantissa = std::frexp (value, &exponent) * 2.0f; // [1, 2)
    exponent -= 1;
    if (mantissa >= rootTwo)
    {
        mantissa *= 0.5f;
        exponent += 1;
    }
    return static_cast<float> (exponent * log10OfTwo + lnNearOne (mantissa) * log10OfE);
}

float powerOfTenOfOne (float exponent) noexcept
{
    if (! (std::fabs (exponent) <= largestExponent))
        return std::pow (10.0f, exponent);
    const double z = exponent * log2OfTen;
    const double n = std::nearbyint (z);
    return static_cast<float> (std::ldexp (twoToTheFraction (z - n), static_cast<int> (n)));
}
} // namespace

void sinesOf (const float* angles, float* sines, int count) noexcept
{
    using namespace simd;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Float4 x = load (angles + i);
        if (allTrue (abs (x) <= broadcast (largestAngle)))
        {
            store (sines + i, sineOfFour (x));
        }
        else
        {
            for (int j = i; j < i + 4; ++j)
                sines[j] = std::sin (angles[j]);
        }
    }
    for (; i < count; ++i)
    {
        alignas (16) float lane[4] = { angles[i], 0.0f, 0.0f, 0.0f };
        if (std::fabs (angles[i]) <= largestAngle)
            store (lane, sineOfFour (load (lane)));
        else
            lane[0] = std::sin (angles[i]);
        sines[i] = lane[0];
    }
}


void log10sOf (const float* values, float* logs, int count) noexcept
{
    int i = 0;
#if SORVEL_SIMD_SSE2
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (values + i);
        const __m128 normal = _mm_and_ps (_mm_cmpge_ps (x, _mm_set1_ps (1.17549435e-38f)), _mm_cmple_ps (x, _mm_set1_ps (3.40282347e38f)));
        if (_mm_movemask_ps (normal) != 0xF)
        {
            for (int j = i; j < i + 4; ++j)
                logs[j] = log10OfOne (values[j]);
            continue;
        }
        // The exponent field, and the mantissa with the exponent of 1, so in [1, 2); above √2
        // it is halved and the exponent counts one more.
        const __m128i bits = _mm_castps_si128 (x);
        __m128i exponent = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
        __m128 mantissa = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007FFFFF)), _mm_set1_epi32 (0x3F800000)));
        const __m128 high = _mm_cmpge_ps (mantissa, _mm_set1_ps (rootTwo));
        mantissa = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (mantissa, _mm_set1_ps (0.5f))), _mm_andnot_ps (high, mantissa));
        exponent = _mm_sub_epi32 (exponent, _mm_castps_si128 (high)); // true lanes are -1

        const __m128d exponentLow = _mm_cvtepi32_pd (exponent);
        const __m128d exponentHigh = _mm_cvtepi32_pd (_mm_shuffle_epi32 (exponent, _MM_SHUFFLE (1, 0, 3, 2)));
        const __m128d logLow = _mm_add_pd (_mm_mul_pd (exponentLow, _mm_set1_pd (log10OfTwo)),
                                           _mm_mul_pd (lnNearOne (_mm_cvtps_pd (mantissa)), _mm_set1_pd (log10OfE)));
        const __m128d logHigh = _mm_add_pd (_mm_mul_pd (exponentHigh, _mm_set1_pd (log10OfTwo)),
                                            _mm_mul_pd (lnNearOne (_mm_cvtps_pd (_mm_movehl_ps (mantissa, mantissa))), _mm_set1_pd (log10OfE)));
        _mm_storeu_ps (logs + i, _mm_movelh_ps (_mm_cvtpd_ps (logLow), _mm_cvtpd_ps (logHigh)));
    }
#endif
    for (; i < count; ++i)
        logs[i] = log10OfOne (values[i]);
}

void powersOfTen (const float* exponents, float* powers, int count) noexcept
{
    int i = 0;
#if SORVEL_SIMD_SSE2
    for (; i + 4 <= count; i += 4)
    {
        const __m128 y = _mm_loadu_ps (exponents + i);
        const __m128 inRange = _mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), y), _mm_set1_ps (largestExponent));
        if (_mm_movemask_ps (inRange) != 0xF)
        {
            for (int j = i; j < i + 4; ++j)
                powers[j] = powerOfTenOfOne (exponents[j]);
            continue;
        }
        const __m128 low = powerOfTenOfTwo (_mm_cvtps_pd (y));
        const __m128 high = powerOfTenOfTwo (_mm_cvtps_pd (_mm_movehl_ps (y, y)));
        _mm_storeu_ps (powers + i, _mm_movelh_ps (low, high));
    }
#endif
    for (; i < count; ++i)
        powers[i] = powerOfTenOfOne (exponents[i]);
}

} // namespace sorvel
