#pragma once

#include "Primitives.h"

namespace sorvel
{

/** One Schroeder allpass stage on a delay line: flat magnitude response, so it smears
    transients into a dense wash without colouring them. The read comes before the write,
    which is what lets the direct path (-coefficient * input) through without delay.
    The stage's own loop decays by the coefficient per pass and, left alone, would settle on
    the smallest subnormal for good (x × 0.75 rounds back to x there), so its state is
    flushed like every other decaying filter state. */
inline float processAllpass (DelayLine& line, float delaySamples, float coefficient, float input) noexcept
{
    const float delayed = line.readBeforeWrite (delaySamples);
    const float written = flushDenormal (input + coefficient * delayed);
    line.write (written);
    return delayed - coefficient * written;
}

/** The longest run processAllpassBlock takes at once. */
constexpr int allpassBlockCapacity = 64;

/** processAllpass over a run of up to allpassBlockCapacity samples in place, with the same
    rounding sample for sample; coefficients[i] is sample i's coefficient. The delay's whole
    part must be at least the run's length: then every read in the run finds a sample
    written before it, and the stage runs as straight vector arithmetic from one block of
    the buffer into the next. */
SORVEL_ALWAYS_INLINE void processAllpassBlock (DelayLine& line, float delaySamples, const float* coefficients, float* samples, int count) noexcept
{
    const DelayLine::SplitDelay delay = line.splitDelay (delaySamples);

    // Where the buffer wraps inside the run, the run goes through copies instead.
    float olderCopy[allpassBlockCapacity + 1];
    float writtenCopy[allpassBlockCapacity];
    const float* older = line.windowInPlace (delay.whole + 1, count + 1);
    if (older == nullptr)
    {
        line.readWindow (delay.whole + 1, count + 1, olderCopy);
        older = olderCopy;
    }
    float* const inPlace = line.nextWritesInPlace (count);
    float* const written = inPlace != nullptr ? inPlace : writtenCopy;

    // A plain loop over separate arrays, which the compiler vectorises at the widest width
    // its caller is compiled for.
    for (int i = 0; i < count; ++i)
    {
        const float delayed = older[i + 1] + delay.fraction * (older[i] - older[i + 1]);
        const float stored = flushDenormal (samples[i] + coefficients[i] * delayed);
        written[i] = stored;
        samples[i] = delayed - coefficients[i] * stored;
    }

    if (inPlace != nullptr)
        line.advanceWritePosition (count);
    else
        line.writeBlock (writtenCopy, count);
}

} // namespace sorvel
