#pragma once

#include "Primitives.h"

namespace sorvel
{

/** Interpolated read for a loop that reads a line before writing the current sample into it:
    a delay of d samples is d samples before the sample about to be written, so d = 1 is the
    previous input. (DelayLine::read counts from the most recent write, which is right for a
    read taken after the write.) d is clamped to [1, length - 2]; a NaN reads one sample back. */
inline float readBeforeWrite (const DelayLine& line, float delaySamples) noexcept
{
    float d = delaySamples < 1.0f ? 1.0f : delaySamples;
    const float maxDelay = static_cast<float> (line.length() - 2);
    d = d > maxDelay ? maxDelay : d;
    if (! (d >= 1.0f))
        d = 1.0f;
    const int whole = static_cast<int> (d);
    const float fraction = d - static_cast<float> (whole);
    const float x0 = line.readWhole (whole - 1);
    const float x1 = line.readWhole (whole);
    return x0 + fraction * (x1 - x0);
}

} // namespace sorvel
