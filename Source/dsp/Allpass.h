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

} // namespace sorvel
