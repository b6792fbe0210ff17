#include "ReverbTank.h"

#include "Primitives.h"
#include "Simd.h"

namespace sorvel
{
namespace
{
using simd::Float4;

/** Interpolated reads of four lines, each at its own delay, counted from the position the
    coming write fills. Rounds like DelayLine's reads; without clampDelays the caller has made
    sure no delay needs the clamp. */
template <bool clampDelays>
SORVEL_ALWAYS_INLINE Float4 readFourLines (const float* const* lines, Float4 delaySamples, int comingWrite, int mask, Float4 maxDelay) noexcept
{
    using namespace simd;
    Float4 d = delaySamples;
    if constexpr (clampDelays)
    {
        const Float4 one = broadcast (1.0f);
        d = select (d < one, one, d);
        d = select (d > maxDelay, maxDelay, d);
        d = select (d >= one, d, one); // NaN
    }
    const Int4 whole = truncateToInt (d);
    const Float4 fraction = d - toFloat (whole);
    const Int4 newerIndex = (broadcast (comingWrite) - whole) & broadcast (mask);

    alignas (16) int newer[4];
    store (newer, newerIndex);
    Float4 x0, x1;
    if (! anyZero (newerIndex))
    {
        // Each older sample sits just below its newer one: one load per pair.
        const Float4 pairsLow = loadPairs (lines[0] + newer[0] - 1, lines[1] + newer[1] - 1);
        const Float4 pairsHigh = loadPairs (lines[2] + newer[2] - 1, lines[3] + newer[3] - 1);
        x1 = evenLanes (pairsLow, pairsHigh);
        x0 = oddLanes (pairsLow, pairsHigh);
    }
    else
    {
        // A read right at the start of a buffer: its older sample is at the far end.
        x0 = lanes (lines[0][newer[0]], lines[1][newer[1]], lines[2][newer[2]], lines[3][newer[3]]);
        x1 = lanes (lines[0][(newer[0] - 1) & mask], lines[1][(newer[1] - 1) & mask],
                    lines[2][(newer[2] - 1) & mask], lines[3][(newer[3] - 1) & mask]);
    }
    return x0 + fraction * (x1 - x0);
}

/** The per-line half of a step, lines 0-3 and 4-7 in two groups of four lanes: the read, the
    damping and crossover filters and the band gains, plus the late output. */
struct LineFilters
{
    Float4 lengthLow, lengthHigh, stepLow, stepHigh;
    Float4 dampingLow, dampingHigh, crossoverLow, crossoverHigh;
    Float4 lowGainLow, lowGainHigh, midGainLow, midGainHigh;
    Float4 damping, crossover;
    // The two DC blockers side by side: left in lane 0, right in lane 1.
    Float4 dcPreviousInput, dcPreviousOutput, dcCoefficient;

    explicit LineFilters (const ReverbTankRun& run) noexcept
    {
        using namespace simd;
        lengthLow = load (run.readLength);
        lengthHigh = load (run.readLength + 4);
        stepLow = load (run.lengthStep);
        stepHigh = load (run.lengthStep + 4);
        dampingLow = load (run.dampingState);
        dampingHigh = load (run.dampingState + 4);
        crossoverLow = load (run.crossoverState);
        crossoverHigh = load (run.crossoverState + 4);
        lowGainLow = load (run.lowBandGain);
        lowGainHigh = load (run.lowBandGain + 4);
        midGainLow = load (run.midBandGain);
        midGainHigh = load (run.midBandGain + 4);
        damping = broadcast (run.dampingCoefficient);
        crossover = broadcast (run.crossoverCoefficient);
        dcPreviousInput = lanes (run.dcLeft->previousInput, run.dcRight->previousInput, 0.0f, 0.0f);
        dcPreviousOutput = lanes (run.dcLeft->previousOutput, run.dcRight->previousOutput, 0.0f, 0.0f);
        dcCoefficient = broadcast (run.dcBlockCoefficient);
    }

    void storeTo (const ReverbTankRun& run) const noexcept
    {
        using namespace simd;
        store (run.readLength, lengthLow);
        store (run.readLength + 4, lengthHigh);
        store (run.dampingState, dampingLow);
        store (run.dampingState + 4, dampingHigh);
        store (run.crossoverState, crossoverLow);
        store (run.crossoverState + 4, crossoverHigh);
        *run.dcLeft = { first (dcPreviousInput), first (dcPreviousOutput) };
        *run.dcRight = { second (dcPreviousInput), second (dcPreviousOutput) };
    }

    template <bool clampDelays>
    SORVEL_ALWAYS_INLINE void step (const float* const* lowLines, const float* const* highLines, int comingWrite, int mask, Float4 maxDelay,
                                    float width, Float4& filteredLow, Float4& filteredHigh, float& lateLeft, float& lateRight) noexcept
    {
        using namespace simd;
        const Float4 delayedLow = readFourLines<clampDelays> (lowLines, lengthLow, comingWrite, mask, maxDelay);
        const Float4 delayedHigh = readFourLines<clampDelays> (highLines, lengthHigh, comingWrite, mask, maxDelay);
        lengthLow = lengthLow + stepLow;
        lengthHigh = lengthHigh + stepHigh;

        dampingLow = flushDenormals (dampingLow + damping * (delayedLow - dampingLow));
        dampingHigh = flushDenormals (dampingHigh + damping * (delayedHigh - dampingHigh));
        crossoverLow = flushDenormals (crossoverLow + crossover * (dampingLow - crossoverLow));
        crossoverHigh = flushDenormals (crossoverHigh + crossover * (dampingHigh - crossoverHigh));
        filteredLow = lowGainLow * crossoverLow + midGainLow * (dampingLow - crossoverLow);
        filteredHigh = lowGainHigh * crossoverHigh + midGainHigh * (dampingHigh - crossoverHigh);

        // The late output: even lines left (lane 0), odd lines right (lane 1), each summed in
        // line order, around their mid by the width, then DC-blocked.
        Float4 sides = broadcast (0.0f) + dampingLow;
        sides = sides + highHalves (dampingLow, dampingLow);
        sides = sides + dampingHigh;
        sides = sides + highHalves (dampingHigh, dampingHigh);
        const Float4 mid = broadcast (0.5f) * (sides + swapPairs (sides));
        const Float4 late = mid + broadcast (width) * (sides - mid);
        dcPreviousOutput = flushDenormals (late - dcPreviousInput + dcCoefficient * dcPreviousOutput);
        dcPreviousInput = late;
        lateLeft = first (dcPreviousOutput);
        lateRight = second (dcPreviousOutput);
    }
};

/** The mixing half of a step: the feedback matrix (2/8)·J − I, a negated Householder
    reflection, orthogonal, so the loop keeps its energy and only the band gains set the decay;
    every line feeds all, and the diffused input joins the even (left) and odd (right) lines. */
SORVEL_ALWAYS_INLINE void writeFeedback (float* const* lines, int position, Float4 filteredLow, Float4 filteredHigh,
                                         float feedLeft, float feedRight) noexcept
{
    using namespace simd;
    const float filteredSum = addLanesInOrder (addLanesInOrder (0.0f, filteredLow), filteredHigh);
    const Float4 shared = broadcast (0.25f * filteredSum) + lanes (feedLeft, feedRight, feedLeft, feedRight);
    alignas (16) float written[8];
    store (written, softSaturate (shared - filteredLow));
    store (written + 4, softSaturate (shared - filteredHigh));
    for (int line = 0; line < reverbTankLines; ++line)
        lines[line][position] = written[line];
}

/** writeFeedback for four samples at once, one line per vector: the line sums run across the
    samples, and each line takes its four samples in one store where its buffer does not wrap. */
SORVEL_ALWAYS_INLINE void writeFeedbackFourSamples (float* const* lines, int firstPosition, int mask, const float (*filtered)[reverbTankLines],
                                                    Float4 feedLeft, Float4 feedRight) noexcept
{
    using namespace simd;
    Float4 byLine[reverbTankLines];
    for (int half = 0; half < 2; ++half)
    {
        Float4* group = byLine + 4 * half;
        for (int sample = 0; sample < 4; ++sample)
            group[sample] = load (filtered[sample] + 4 * half);
        transpose (group[0], group[1], group[2], group[3]);
    }

    Float4 filteredSum = broadcast (0.0f);
    for (const Float4 line : byLine)
        filteredSum = filteredSum + line;
    const Float4 quarterSum = broadcast (0.25f) * filteredSum;
    const Float4 sharedLeft = quarterSum + feedLeft;
    const Float4 sharedRight = quarterSum + feedRight;

    const bool contiguous = firstPosition + 4 <= mask + 1;
    for (int line = 0; line < reverbTankLines; ++line)
    {
        const Float4 written = softSaturate ((line % 2 == 0 ? sharedLeft : sharedRight) - byLine[line]);
        if (contiguous)
        {
            store (lines[line] + firstPosition, written);
        }
        else
        {
            alignas (16) float values[4];
            store (values, written);
            for (int sample = 0; sample < 4; ++sample)
                lines[line][(firstPosition + sample) & mask] = values[sample];
        }
    }
}

struct LinePointers
{
    float* all[reverbTankLines];
    const float* low[4];
    const float* high[4];

    explicit LinePointers (const ReverbTankRun& run) noexcept
    {
        for (int i = 0; i < reverbTankLines; ++i)
            all[i] = run.lineSamples + i * run.lineLength;
        for (int i = 0; i < 4; ++i)
        {
            low[i] = all[i];
            high[i] = all[i + 4];
        }
    }
};
} // namespace

void runReverbTankClamped (const ReverbTankRun& run) noexcept
{
    const LinePointers lines (run);
    const int mask = run.lineLength - 1;
    const Float4 maxDelay = simd::broadcast (static_cast<float> (run.lineLength - 2));
    LineFilters filters (run);
    for (int i = 0; i < run.numSamples; ++i)
    {
        const int comingWrite = run.lastWrite + 1 + i;
        Float4 filteredLow, filteredHigh;
        filters.step<true> (lines.low, lines.high, comingWrite, mask, maxDelay, run.width[i], filteredLow, filteredHigh,
                            run.lateLeft[i], run.lateRight[i]);
        writeFeedback (lines.all, comingWrite & mask, filteredLow, filteredHigh, run.feedGain * run.earlyLeft[i],
                       run.feedGain * run.earlyRight[i]);
    }
    filters.storeTo (run);
}

void runReverbTankSse2 (const ReverbTankRun& run) noexcept
{
    using namespace simd;
    const LinePointers lines (run);
    const int mask = run.lineLength - 1;
    const int numSamples = run.numSamples;
    const Float4 maxDelay = broadcast (static_cast<float> (run.lineLength - 2));

    // Two passes: every read of the run first, then every write. The reads come from before
    // the run, so neither pass waits on the other's chain of dependent steps.
    alignas (16) float filtered[reverbTankMaxRun][reverbTankLines];
    LineFilters filters (run);
    for (int i = 0; i < numSamples; ++i)
    {
        Float4 filteredLow, filteredHigh;
        filters.step<false> (lines.low, lines.high, run.lastWrite + 1 + i, mask, maxDelay, run.width[i], filteredLow,
                             filteredHigh, run.lateLeft[i], run.lateRight[i]);
        store (filtered[i], filteredLow);
        store (filtered[i] + 4, filteredHigh);
    }
    filters.storeTo (run);

    const Float4 feedGain = broadcast (run.feedGain);
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        writeFeedbackFourSamples (lines.all, (run.lastWrite + 1 + i) & mask, mask, filtered + i,
                                  feedGain * load (run.earlyLeft + i), feedGain * load (run.earlyRight + i));
    for (; i < numSamples; ++i)
        writeFeedback (lines.all, (run.lastWrite + 1 + i) & mask, load (filtered[i]), load (filtered[i] + 4),
                       run.feedGain * run.earlyLeft[i], run.feedGain * run.earlyRight[i]);
}

bool avx2Available() noexcept
{
#if SORVEL_SIMD_SSE2 && (defined(__GNUC__) || defined(__clang__)) && ! defined(SORVEL_SIMD_NO_AVX2)
    // Checks the processor's flag and that the system saves the wide registers.
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

} // namespace sorvel
