// The reverb tank with all eight lines in one AVX2 register. This file is compiled for AVX2
// and runs only where avx2Available() says so, so it includes nothing but plain data and the
// intrinsics: an inline function or template from a shared header, compiled here, could be
// the copy the linker keeps for the whole program. It follows the SSE2 kernel in
// ReverbTank.cpp operation for operation, so both give the same samples.

#include "ReverbTank.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && defined(__AVX2__)

#include <immintrin.h>

namespace sorvel
{
namespace
{
// The magnitude compared as an integer, as simd::flushDenormals does.
inline __m256 flushDenormals (__m256 a) noexcept
{
    const __m256i magnitudeBits = _mm256_and_si256 (_mm256_castps_si256 (a), _mm256_set1_epi32 (0x7FFFFFFF));
    const __m256i tiny = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x15F79688), magnitudeBits); // 1.0e-25f
    return _mm256_andnot_ps (_mm256_castsi256_ps (tiny), a);
}

// The same formula, rounding and small-value guard as sorvel::softSaturate.
inline __m256 softSaturate (__m256 x) noexcept
{
    const __m256 y = _mm256_mul_ps (x, _mm256_set1_ps (0.25f));
    const __m256 magnitude = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), y);
    const __m256 ySafe = _mm256_andnot_ps (_mm256_cmp_ps (magnitude, _mm256_set1_ps (1.0e-18f), _CMP_LT_OQ), y);
    const __m256 numerator = _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (4.0f), y),
                                            _mm256_add_ps (_mm256_set1_ps (27.0f), _mm256_mul_ps (y, ySafe)));
    const __m256 denominator = _mm256_add_ps (_mm256_set1_ps (27.0f),
                                              _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (9.0f), y), ySafe));
    const __m256 limit = _mm256_blendv_ps (_mm256_set1_ps (-4.0f), _mm256_set1_ps (4.0f),
                                           _mm256_cmp_ps (y, _mm256_setzero_ps(), _CMP_GT_OQ));
    return _mm256_blendv_ps (limit, _mm256_div_ps (numerator, denominator),
                             _mm256_cmp_ps (magnitude, _mm256_set1_ps (3.0f), _CMP_LT_OQ));
}

inline float addLanesInOrder (float start, __m128 a) noexcept
{
    float sum = start + _mm_cvtss_f32 (a);
    sum += _mm_cvtss_f32 (_mm_shuffle_ps (a, a, _MM_SHUFFLE (1, 1, 1, 1)));
    sum += _mm_cvtss_f32 (_mm_movehl_ps (a, a));
    sum += _mm_cvtss_f32 (_mm_shuffle_ps (a, a, _MM_SHUFFLE (3, 3, 3, 3)));
    return sum;
}

inline __m128 loadPairs (const float* a, const float* b) noexcept
{
    const __m128 low = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a));
    return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (b));
}

/** Rows to columns: afterwards row k holds lane k of every former row. */
inline void transpose (__m256 (&rows)[8]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (rows[0], rows[1]);
    const __m256 t1 = _mm256_unpackhi_ps (rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps (rows[2], rows[3]);
    const __m256 t3 = _mm256_unpackhi_ps (rows[2], rows[3]);
    const __m256 t4 = _mm256_unpacklo_ps (rows[4], rows[5]);
    const __m256 t5 = _mm256_unpackhi_ps (rows[4], rows[5]);
    const __m256 t6 = _mm256_unpacklo_ps (rows[6], rows[7]);
    const __m256 t7 = _mm256_unpackhi_ps (rows[6], rows[7]);
    const __m256 u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
    rows[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
    rows[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
    rows[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
    rows[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
    rows[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
    rows[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
    rows[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
    rows[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
}

inline __m128 flushDenormals (__m128 a) noexcept
{
    const __m128i magnitudeBits = _mm_and_si128 (_mm_castps_si128 (a), _mm_set1_epi32 (0x7FFFFFFF));
    return _mm_andnot_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (magnitudeBits, _mm_set1_epi32 (0x15F79688))), a);
}

} // namespace

void runReverbTankAvx2 (const ReverbTankRun& run) noexcept
{
    float* lines[reverbTankLines];
    for (int i = 0; i < reverbTankLines; ++i)
        lines[i] = run.lineSamples + i * run.lineLength;
    const int mask = run.lineLength - 1;
    const int numSamples = run.numSamples;
    const int lastWrite = run.lastWrite;

    __m256 length = _mm256_loadu_ps (run.readLength);
    const __m256 step = _mm256_loadu_ps (run.lengthStep);
    __m256 damping = _mm256_loadu_ps (run.dampingState);
    __m256 crossover = _mm256_loadu_ps (run.crossoverState);
    const __m256 lowGain = _mm256_loadu_ps (run.lowBandGain);
    const __m256 midGain = _mm256_loadu_ps (run.midBandGain);
    const __m256 dampingCoefficient = _mm256_set1_ps (run.dampingCoefficient);
    const __m256 crossoverCoefficient = _mm256_set1_ps (run.crossoverCoefficient);
    const __m256i maskLanes = _mm256_set1_epi32 (mask);
    const float* const base = run.lineSamples;
    const __m256i lineStarts = _mm256_mullo_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32 (run.lineLength));
    // The two DC blockers side by side: left in lane 0, right in lane 1.
    __m128 dcPreviousInput = _mm_setr_ps (run.dcLeft->previousInput, run.dcRight->previousInput, 0.0f, 0.0f);
    __m128 dcPreviousOutput = _mm_setr_ps (run.dcLeft->previousOutput, run.dcRight->previousOutput, 0.0f, 0.0f);
    const __m128 dcCoefficient = _mm_set1_ps (run.dcBlockCoefficient);

    // Two passes: every read of the run first, then every write. The reads come from before
    // the run, so neither pass waits on the other's chain of dependent steps.
    alignas (32) float filtered[reverbTankMaxRun][reverbTankLines];
    for (int i = 0; i < numSamples; ++i)
    {
        const __m256i whole = _mm256_cvttps_epi32 (length);
        const __m256 fraction = _mm256_sub_ps (length, _mm256_cvtepi32_ps (whole));
        const __m256i newerIndex = _mm256_and_si256 (_mm256_sub_epi32 (_mm256_set1_epi32 (lastWrite + 1 + i), whole), maskLanes);

        __m256 x0, x1;
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (newerIndex, _mm256_setzero_si256())) == 0)
        {
            // Each older sample sits just below its newer one: one load per pair, counted from
            // the start of the whole group.
            alignas (32) unsigned int newer[8];
            _mm256_store_si256 (reinterpret_cast<__m256i*> (newer), _mm256_add_epi32 (newerIndex, lineStarts));
            const __m256 pairsA = _mm256_set_m128 (loadPairs (base + newer[4] - 1, base + newer[5] - 1),
                                                   loadPairs (base + newer[0] - 1, base + newer[1] - 1));
            const __m256 pairsB = _mm256_set_m128 (loadPairs (base + newer[6] - 1, base + newer[7] - 1),
                                                   loadPairs (base + newer[2] - 1, base + newer[3] - 1));
            x1 = _mm256_shuffle_ps (pairsA, pairsB, _MM_SHUFFLE (2, 0, 2, 0));
            x0 = _mm256_shuffle_ps (pairsA, pairsB, _MM_SHUFFLE (3, 1, 3, 1));
        }
        else
        {
            // A read right at the start of a buffer: its older sample is at the far end.
            alignas (32) int newer[8];
            _mm256_store_si256 (reinterpret_cast<__m256i*> (newer), newerIndex);
            alignas (32) float newerSamples[8];
            alignas (32) float olderSamples[8];
            for (int line = 0; line < reverbTankLines; ++line)
            {
                newerSamples[line] = lines[line][newer[line]];
                olderSamples[line] = lines[line][(newer[line] - 1) & mask];
            }
            x0 = _mm256_load_ps (newerSamples);
            x1 = _mm256_load_ps (olderSamples);
        }
        const __m256 delayed = _mm256_add_ps (x0, _mm256_mul_ps (fraction, _mm256_sub_ps (x1, x0)));
        length = _mm256_add_ps (length, step);

        damping = flushDenormals (_mm256_add_ps (damping, _mm256_mul_ps (dampingCoefficient, _mm256_sub_ps (delayed, damping))));
        crossover = flushDenormals (_mm256_add_ps (crossover, _mm256_mul_ps (crossoverCoefficient, _mm256_sub_ps (damping, crossover))));
        _mm256_store_ps (filtered[i], _mm256_add_ps (_mm256_mul_ps (lowGain, crossover),
                                                     _mm256_mul_ps (midGain, _mm256_sub_ps (damping, crossover))));

        // The late output: even lines left (lane 0), odd lines right (lane 1), each summed in
        // line order, around their mid by the width, then DC-blocked.
        const __m128 dampingLow = _mm256_castps256_ps128 (damping);
        const __m128 dampingHigh = _mm256_extractf128_ps (damping, 1);
        __m128 sides = _mm_add_ps (_mm_setzero_ps(), dampingLow);
        sides = _mm_add_ps (sides, _mm_movehl_ps (dampingLow, dampingLow));
        sides = _mm_add_ps (sides, dampingHigh);
        sides = _mm_add_ps (sides, _mm_movehl_ps (dampingHigh, dampingHigh));
        const __m128 mid = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_add_ps (sides, _mm_shuffle_ps (sides, sides, _MM_SHUFFLE (2, 3, 0, 1))));
        const __m128 late = _mm_add_ps (mid, _mm_mul_ps (_mm_set1_ps (run.width[i]), _mm_sub_ps (sides, mid)));
        dcPreviousOutput = flushDenormals (_mm_add_ps (_mm_sub_ps (late, dcPreviousInput), _mm_mul_ps (dcCoefficient, dcPreviousOutput)));
        dcPreviousInput = late;
        run.lateLeft[i] = _mm_cvtss_f32 (dcPreviousOutput);
        run.lateRight[i] = _mm_cvtss_f32 (_mm_shuffle_ps (dcPreviousOutput, dcPreviousOutput, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    _mm256_storeu_ps (run.readLength, length);
    _mm256_storeu_ps (run.dampingState, damping);
    _mm256_storeu_ps (run.crossoverState, crossover);
    *run.dcLeft = { _mm_cvtss_f32 (dcPreviousInput), _mm_cvtss_f32 (dcPreviousOutput) };
    *run.dcRight = { _mm_cvtss_f32 (_mm_shuffle_ps (dcPreviousInput, dcPreviousInput, _MM_SHUFFLE (1, 1, 1, 1))),
                     _mm_cvtss_f32 (_mm_shuffle_ps (dcPreviousOutput, dcPreviousOutput, _MM_SHUFFLE (1, 1, 1, 1))) };

    // Second pass, eight samples at a time with one line per vector: the feedback matrix
    // (line sums across the samples) and the writes, one store per line where it does not wrap.
    const __m256 feedGain = _mm256_set1_ps (run.feedGain);
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        __m256 byLine[8];
        for (int sample = 0; sample < 8; ++sample)
            byLine[sample] = _mm256_load_ps (filtered[i + sample]);
        transpose (byLine);

        __m256 filteredSum = _mm256_setzero_ps();
        for (int line = 0; line < reverbTankLines; ++line)
            filteredSum = _mm256_add_ps (filteredSum, byLine[line]);
        const __m256 quarterSum = _mm256_mul_ps (_mm256_set1_ps (0.25f), filteredSum);
        const __m256 sharedLeft = _mm256_add_ps (quarterSum, _mm256_mul_ps (feedGain, _mm256_loadu_ps (run.earlyLeft + i)));
        const __m256 sharedRight = _mm256_add_ps (quarterSum, _mm256_mul_ps (feedGain, _mm256_loadu_ps (run.earlyRight + i)));

        const int firstPosition = (lastWrite + 1 + i) & mask;
        const bool contiguous = firstPosition + 8 <= mask + 1;
        for (int line = 0; line < reverbTankLines; ++line)
        {
            const __m256 written = softSaturate (_mm256_sub_ps (line % 2 == 0 ? sharedLeft : sharedRight, byLine[line]));
            if (contiguous)
            {
                _mm256_storeu_ps (lines[line] + firstPosition, written);
            }
            else
            {
                alignas (32) float values[8];
                _mm256_store_ps (values, written);
                for (int sample = 0; sample < 8; ++sample)
                    lines[line][(firstPosition + sample) & mask] = values[sample];
            }
        }
    }
    for (; i < numSamples; ++i)
    {
        const __m256 lineOutputs = _mm256_load_ps (filtered[i]);
        const float filteredSum = addLanesInOrder (addLanesInOrder (0.0f, _mm256_castps256_ps128 (lineOutputs)),
                                                   _mm256_extractf128_ps (lineOutputs, 1));
        const __m256 feed = _mm256_unpacklo_ps (_mm256_set1_ps (run.feedGain * run.earlyLeft[i]),
                                                _mm256_set1_ps (run.feedGain * run.earlyRight[i]));
        const __m256 shared = _mm256_add_ps (_mm256_set1_ps (0.25f * filteredSum), feed);
        alignas (32) float written[8];
        _mm256_store_ps (written, softSaturate (_mm256_sub_ps (shared, lineOutputs)));
        const int position = (lastWrite + 1 + i) & mask;
        for (int line = 0; line < reverbTankLines; ++line)
            lines[line][position] = written[line];
    }
}

} // namespace sorvel

#else

namespace sorvel
{
// Without AVX2 this kernel is never chosen; it forwards so that the program still links.
void runReverbTankAvx2 (const ReverbTankRun& run) noexcept { runReverbTankSse2 (run); }
} // namespace sorvel

#endif
