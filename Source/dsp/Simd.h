#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Four float lanes for the kernels that run several delay lines or channels in step.
// A plug-in binary has to load on every x86-64 machine, so the vector path uses SSE2 only
// (part of the x86-64 baseline); elsewhere the same operations run lane by lane. Each
// operation rounds exactly like its scalar counterpart, so both paths give the same samples.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SORVEL_SIMD_SSE2 1
#include <emmintrin.h>
#endif

// For the small helpers of a hot loop that the compiler would otherwise call out of line.
#if defined(_MSC_VER)
#define SORVEL_ALWAYS_INLINE __forceinline
#else
#define SORVEL_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

// A function marked this way is compiled twice, for the x86-64 baseline and for AVX2, and
// the loader picks the AVX2 copy where the processor has it (GCC's function multiversioning,
// on ELF systems). The loops the compiler vectorises then run eight lanes wide instead of
// four, with the same rounding. Its helpers must be inlined into it to profit.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && ! defined(SORVEL_SIMD_NO_AVX2)
#define SORVEL_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define SORVEL_AVX2_CLONES
#endif

namespace sorvel::simd
{

#if SORVEL_SIMD_SSE2

struct Float4
{
    __m128 v;
};

struct Int4
{
    __m128i v;
};

/** Lane mask from a comparison: all bits set where true. */
struct Mask4
{
    __m128 v;
};

inline Float4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void store (float* p, Float4 a) noexcept { _mm_storeu_ps (p, a.v); }
inline Float4 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
inline Float4 lanes (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }

inline Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

inline Mask4 operator< (Float4 a, Float4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
inline Mask4 operator> (Float4 a, Float4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
inline Mask4 operator>= (Float4 a, Float4 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }

/** mask ? a : b, lane by lane. */
inline Float4 select (Mask4 mask, Float4 a, Float4 b) noexcept
{
    return { _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)) };
}

/** mask ? 0 : a, lane by lane. */
inline Float4 zeroWhere (Mask4 mask, Float4 a) noexcept { return { _mm_andnot_ps (mask.v, a.v) }; }

inline Float4 abs (Float4 a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

/** Towards zero, as a cast to int does. */
inline Int4 truncateToInt (Float4 a) noexcept { return { _mm_cvttps_epi32 (a.v) }; }
inline Float4 toFloat (Int4 a) noexcept { return { _mm_cvtepi32_ps (a.v) }; }
inline Int4 broadcast (int x) noexcept { return { _mm_set1_epi32 (x) }; }
inline Int4 operator- (Int4 a, Int4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
inline Int4 operator& (Int4 a, Int4 b) noexcept { return { _mm_and_si128 (a.v, b.v) }; }
inline void store (int* p, Int4 a) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), a.v); }
inline bool anyZero (Int4 a) noexcept { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (a.v, _mm_setzero_si128())) != 0; }

/** To the nearest integer, ties to even (the processor's default rounding), as std::nearbyint. */
inline Int4 roundToInt (Float4 a) noexcept { return { _mm_cvtps_epi32 (a.v) }; }
inline Mask4 bitSet (Int4 a, int bit) noexcept
{
    const __m128i b = _mm_set1_epi32 (bit);
    return { _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (a.v, b), b)) };
}
inline Float4 negateWhere (Mask4 mask, Float4 a) noexcept { return { _mm_xor_ps (a.v, _mm_and_ps (mask.v, _mm_set1_ps (-0.0f))) }; }
inline bool allTrue (Mask4 mask) noexcept { return _mm_movemask_ps (mask.v) == 0xF; }
inline Mask4 operator<= (Float4 a, Float4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
inline Mask4 operator&& (Mask4 a, Mask4 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }

/** The bit patterns of the lanes, and back. */
inline Int4 bitsOf (Float4 a) noexcept { return { _mm_castps_si128 (a.v) }; }
inline Float4 fromBits (Int4 a) noexcept { return { _mm_castsi128_ps (a.v) }; }
inline Int4 operator+ (Int4 a, Int4 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
inline Mask4 lessThan (Int4 a, Int4 b) noexcept { return { _mm_castsi128_ps (_mm_cmplt_epi32 (a.v, b.v)) }; }
inline Int4 operator| (Int4 a, Int4 b) noexcept { return { _mm_or_si128 (a.v, b.v) }; }
inline Int4 shiftLeft (Int4 a, int bits) noexcept { return { _mm_slli_epi32 (a.v, bits) }; }
inline Int4 shiftRight (Int4 a, int bits) noexcept { return { _mm_srli_epi32 (a.v, bits) }; }
/** 1 where the mask is true, 0 elsewhere. */
inline Int4 oneWhere (Mask4 mask) noexcept { return { _mm_and_si128 (_mm_castps_si128 (mask.v), _mm_set1_epi32 (1)) }; }

/** (a[0], a[1], b[0], b[1]): two adjacent pairs in two loads. */
inline Float4 loadPairs (const float* a, const float* b) noexcept
{
    const __m128 low = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a));
    return { _mm_loadh_pi (low, reinterpret_cast<const __m64*> (b)) };
}

/** (a0, a2, b0, b2) and (a1, a3, b1, b3). */
inline Float4 evenLanes (Float4 a, Float4 b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)) }; }
inline Float4 oddLanes (Float4 a, Float4 b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1)) }; }

inline float first (Float4 a) noexcept { return _mm_cvtss_f32 (a.v); }
inline float second (Float4 a) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 1, 1, 1))); }

/** (a2, a3, b2, b3): the high halves of two vectors side by side. */
inline Float4 highHalves (Float4 a, Float4 b) noexcept { return { _mm_movehl_ps (b.v, a.v) }; }

/** (a1, a0, a3, a2). */
inline Float4 swapPairs (Float4 a) noexcept { return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (2, 3, 0, 1)) }; }

/** Rows to columns: afterwards a holds the first lanes of a, b, c, d, and so on. */
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept { _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v); }

/** Lanes in order, each one added to the running sum: (((start + a0) + a1) + a2) + a3. */
inline float addLanesInOrder (float start, Float4 a) noexcept
{
    float sum = start + _mm_cvtss_f32 (a.v);
    sum += _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 1, 1, 1)));
    sum += _mm_cvtss_f32 (_mm_movehl_ps (a.v, a.v));
    sum += _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 3, 3, 3)));
    return sum;
}

#else

struct Float4
{
    float v[4];
};

struct Int4
{
    int32_t v[4];
};

struct Mask4
{
    bool v[4];
};

template <typename Op>
inline Float4 eachLane (Float4 a, Float4 b, Op op) noexcept
{
    return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
}

template <typename Op>
inline Mask4 compareLanes (Float4 a, Float4 b, Op op) noexcept
{
    return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
}

inline Float4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void store (float* p, Float4 a) noexcept { std::memcpy (p, a.v, sizeof a.v); }
inline Float4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
inline Float4 lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }

inline Float4 operator+ (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x + y; }); }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x - y; }); }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x * y; }); }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x / y; }); }

inline Mask4 operator< (Float4 a, Float4 b) noexcept { return compareLanes (a, b, [] (float x, float y) { return x < y; }); }
inline Mask4 operator> (Float4 a, Float4 b) noexcept { return compareLanes (a, b, [] (float x, float y) { return x > y; }); }
inline Mask4 operator>= (Float4 a, Float4 b) noexcept { return compareLanes (a, b, [] (float x, float y) { return x >= y; }); }

inline Float4 select (Mask4 mask, Float4 a, Float4 b) noexcept
{
    return { { mask.v[0] ? a.v[0] : b.v[0], mask.v[1] ? a.v[1] : b.v[1], mask.v[2] ? a.v[2] : b.v[2], mask.v[3] ? a.v[3] : b.v[3] } };
}

inline Float4 zeroWhere (Mask4 mask, Float4 a) noexcept { return select (mask, broadcast (0.0f), a); }

inline Float4 abs (Float4 a) noexcept { return { { std::fabs (a.v[0]), std::fabs (a.v[1]), std::fabs (a.v[2]), std::fabs (a.v[3]) } }; }

inline Int4 truncateToInt (Float4 a) noexcept
{
    return { { static_cast<int32_t> (a.v[0]), static_cast<int32_t> (a.v[1]), static_cast<int32_t> (a.v[2]), static_cast<int32_t> (a.v[3]) } };
}
inline Float4 toFloat (Int4 a) noexcept
{
    return { { static_cast<float> (a.v[0]), static_cast<float> (a.v[1]), static_cast<float> (a.v[2]), static_cast<float> (a.v[3]) } };
}
inline Int4 broadcast (int x) noexcept { return { { x, x, x, x } }; }
inline Int4 operator- (Int4 a, Int4 b) noexcept
{
    return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
}
inline Int4 operator& (Int4 a, Int4 b) noexcept
{
    return { { a.v[0] & b.v[0], a.v[1] & b.v[1], a.v[2] & b.v[2], a.v[3] & b.v[3] } };
}
inline void store (int* p, Int4 a) noexcept { std::memcpy (p, a.v, sizeof a.v); }
inline bool anyZero (Int4 a) noexcept { return a.v[0] == 0 || a.v[1] == 0 || a.v[2] == 0 || a.v[3] == 0; }

inline Int4 roundToInt (Float4 a) noexcept
{
    return { { static_cast<int32_t> (std::nearbyint (a.v[0])), static_cast<int32_t> (std::nearbyint (a.v[1])),
               static_cast<int32_t> (std::nearbyint (a.v[2])), static_cast<int32_t> (std::nearbyint (a.v[3])) } };
}
inline Mask4 bitSet (Int4 a, int bit) noexcept
{
    return { { (a.v[0] & bit) != 0, (a.v[1] & bit) != 0, (a.v[2] & bit) != 0, (a.v[3] & bit) != 0 } };
}
inline Float4 negateWhere (Mask4 mask, Float4 a) noexcept
{
    return { { mask.v[0] ? -a.v[0] : a.v[0], mask.v[1] ? -a.v[1] : a.v[1], mask.v[2] ? -a.v[2] : a.v[2], mask.v[3] ? -a.v[3] : a.v[3] } };
}
inline bool allTrue (Mask4 mask) noexcept { return mask.v[0] && mask.v[1] && mask.v[2] && mask.v[3]; }
inline Mask4 operator<= (Float4 a, Float4 b) noexcept { return compareLanes (a, b, [] (float x, float y) { return x <= y; }); }
inline Mask4 operator&& (Mask4 a, Mask4 b) noexcept
{
    return { { a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3] } };
}

inline Int4 bitsOf (Float4 a) noexcept
{
    Int4 r;
    std::memcpy (r.v, a.v, sizeof r.v);
    return r;
}
inline Float4 fromBits (Int4 a) noexcept
{
    Float4 r;
    std::memcpy (r.v, a.v, sizeof r.v);
    return r;
}
inline Int4 operator+ (Int4 a, Int4 b) noexcept
{
    return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
}
inline Int4 operator| (Int4 a, Int4 b) noexcept
{
    return { { a.v[0] | b.v[0], a.v[1] | b.v[1], a.v[2] | b.v[2], a.v[3] | b.v[3] } };
}
inline Mask4 lessThan (Int4 a, Int4 b) noexcept { return { { a.v[0] < b.v[0], a.v[1] < b.v[1], a.v[2] < b.v[2], a.v[3] < b.v[3] } }; }
inline Int4 shiftLeft (Int4 a, int bits) noexcept
{
    Int4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = static_cast<int32_t> (static_cast<uint32_t> (a.v[i]) << bits);
    return r;
}
inline Int4 shiftRight (Int4 a, int bits) noexcept
{
    Int4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = static_cast<int32_t> (static_cast<uint32_t> (a.v[i]) >> bits);
    return r;
}
inline Int4 oneWhere (Mask4 mask) noexcept { return { { mask.v[0] ? 1 : 0, mask.v[1] ? 1 : 0, mask.v[2] ? 1 : 0, mask.v[3] ? 1 : 0 } }; }

inline Float4 loadPairs (const float* a, const float* b) noexcept { return { { a[0], a[1], b[0], b[1] } }; }

inline Float4 evenLanes (Float4 a, Float4 b) noexcept { return { { a.v[0], a.v[2], b.v[0], b.v[2] } }; }
inline Float4 oddLanes (Float4 a, Float4 b) noexcept { return { { a.v[1], a.v[3], b.v[1], b.v[3] } }; }

inline float first (Float4 a) noexcept { return a.v[0]; }
inline float second (Float4 a) noexcept { return a.v[1]; }

inline Float4 highHalves (Float4 a, Float4 b) noexcept { return { { a.v[2], a.v[3], b.v[2], b.v[3] } }; }

inline Float4 swapPairs (Float4 a) noexcept { return { { a.v[1], a.v[0], a.v[3], a.v[2] } }; }

inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const Float4 rows[4] = { a, b, c, d };
    Float4* columns[4] = { &a, &b, &c, &d };
    for (int column = 0; column < 4; ++column)
        *columns[column] = { { rows[0].v[column], rows[1].v[column], rows[2].v[column], rows[3].v[column] } };
}

inline float addLanesInOrder (float start, Float4 a) noexcept
{
    return (((start + a.v[0]) + a.v[1]) + a.v[2]) + a.v[3];
}

#endif

/** flushDenormal on every lane: magnitudes below 1e-25 become 0. The magnitude is compared
    as an integer: for floats of one sign the bit patterns order like the values (a NaN's lies
    above every number's), and the integer comparison costs a quarter of the time, which
    counts in the filter loops, where each sample waits on the previous one's flush. */
inline Float4 flushDenormals (Float4 a) noexcept
{
    constexpr int32_t bitsOfSmallestKept = 0x15F79688; // 1.0e-25f
    return zeroWhere (lessThan ((bitsOf (a) & broadcast (0x7FFFFFFF)), broadcast (bitsOfSmallestKept)), a);
}

/** softSaturate on every lane, with the same rounding. Below 1e-18 the square only adds
    to 27 what 27 cannot hold, so it is left out there: squaring such a value would
    underflow, which costs far more than the sum is worth on hosts without flush-to-zero. */
inline Float4 softSaturate (Float4 x) noexcept
{
    const Float4 y = x * broadcast (0.25f);
    const Float4 magnitude = abs (y);
    const Float4 ySafe = zeroWhere (magnitude < broadcast (1.0e-18f), y);
    const Float4 numerator = broadcast (4.0f) * y * (broadcast (27.0f) + y * ySafe);
    const Float4 denominator = broadcast (27.0f) + broadcast (9.0f) * y * ySafe;
    const Float4 limit = select (y > broadcast (0.0f), broadcast (4.0f), broadcast (-4.0f));
    return select (magnitude < broadcast (3.0f), numerator / denominator, limit);
}

} // namespace sorvel::simd
