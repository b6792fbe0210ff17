#pragma once

#include "Primitives.h"

namespace sorvel
{

/** Four bands from three cascaded one-pole low-passes. Each low-pass takes what the previous
    one left over, so the bands add back to the input exactly (up to float rounding) and no
    crossover can colour the sum. Coefficients are 1 - exp(-2 pi f / fs), ascending f. */
struct FourBandSplitter
{
    float low1 = 0.0f;
    float low2 = 0.0f;
    float low3 = 0.0f;

    void clear() noexcept { low1 = low2 = low3 = 0.0f; }

    void split (float x, float c1, float c2, float c3, float (&bands)[4]) noexcept
    {
        low1 = flushDenormal (low1 + (x - low1) * c1);
        bands[0] = low1;
        const float rest1 = x - bands[0];

        low2 = flushDenormal (low2 + (rest1 - low2) * c2);
        bands[1] = low2;
        const float rest2 = rest1 - bands[1];

        low3 = flushDenormal (low3 + (rest2 - low3) * c3);
        bands[2] = low3;
        bands[3] = rest2 - bands[2];
    }
};

} // namespace sorvel
