#include "Sine.h"

#include "Simd.h"

#include <cmath>

namespace sorvel
{
namespace
{
using simd::Float4;

// The angle is reduced to r in [−π/4, π/4] and a count k of quarter turns: r = angle − k·π/2,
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

} // namespace sorvel
