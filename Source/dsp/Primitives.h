#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace sorvel
{

constexpr float pi = 3.14159265358979323846f;
constexpr float twoPi = 6.28318530717958647692f;

/** Smallest power of two that is at least n (and at least 1). */
inline int nextPowerOfTwo (int n) noexcept
{
    int length = 1;
    while (length < n)
        length <<= 1;
    return length;
}

/** Power-of-two ring buffer with fractional, linearly interpolated reads.
    A delay of D samples always means the sample D samples before the current one. A loop
    that reads before it writes (feedback, allpass) uses readBeforeWrite, which counts from
    the slot the coming write will fill; a tap taken after the current write uses read, which
    counts from that write. Both clamp the delay to [1, length - 2], and every index is
    masked, so nothing in the audio path can leave the buffer. */
class DelayLine
{
public:
    /** Allocates; never on the audio thread. The length is rounded up to a power of two. */
    void allocate (int minimumLength)
    {
        buffer.assign (static_cast<size_t> (nextPowerOfTwo (minimumLength)), 0.0f);
        mask = static_cast<int> (buffer.size()) - 1;
        writeIndex = 0;
    }

    void release()
    {
        std::vector<float>().swap (buffer);
        mask = 0;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    int length() const noexcept { return static_cast<int> (buffer.size()); }

    void write (float value) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        buffer[static_cast<size_t> (writeIndex)] = value;
    }

    /** For a read taken after the current sample has been written. */
    float read (float delaySamples) const noexcept
    {
        return interpolatedFrom (writeIndex, delaySamples);
    }

    /** For a read taken before the current sample is written: a delay of 1 is the previous
        sample, the one most recently written. */
    float readBeforeWrite (float delaySamples) const noexcept
    {
        return interpolatedFrom (writeIndex + 1, delaySamples);
    }

    /** The sample written exactly `delaySamples` writes before the most recent one. */
    float readWhole (int delaySamples) const noexcept
    {
        return buffer[static_cast<size_t> ((writeIndex - delaySamples) & mask)];
    }

private:
    float interpolatedFrom (int currentIndex, float delaySamples) const noexcept
    {
        float d = delaySamples < 1.0f ? 1.0f : delaySamples;
        const float maxDelay = static_cast<float> (length() - 2);
        d = d > maxDelay ? maxDelay : d;
        if (! (d >= 1.0f)) // a NaN delay reads one sample back instead of indexing with garbage
            d = 1.0f;
        const int whole = static_cast<int> (d);
        const float fraction = d - static_cast<float> (whole);
        const float x0 = buffer[static_cast<size_t> ((currentIndex - whole) & mask)];
        const float x1 = buffer[static_cast<size_t> ((currentIndex - whole - 1) & mask)];
        return x0 + fraction * (x1 - x0);
    }

    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
};

/** Decaying filter states are cut to zero long before they would turn subnormal. */
inline float flushDenormal (float v) noexcept
{
    return std::fabs (v) < 1.0e-25f ? 0.0f : v;
}

/** Exponential glide towards a target: one step is current += (target - current) * coefficient.
    A glide to 0 would otherwise end on a subnormal that the step can no longer move, and
    every product with it would stay slow for as long as the target stays 0. */
struct OnePoleSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;

    float step() noexcept
    {
        current = flushDenormal (current + (target - current) * coefficient);
        return current;
    }

    void snap() noexcept { current = target; }
};

/** Coefficient for a smoother with time constant tauSeconds; instant below one sample. */
inline float smoothingCoefficient (double sampleRate, double tauSeconds) noexcept
{
    const float samples = static_cast<float> (sampleRate * tauSeconds);
    return samples > 1.0f ? 1.0f - std::exp (-1.0f / samples) : 1.0f;
}

/** Rational saturator bounding feedback writes to +-4; nearly linear for small values. */
inline float softSaturate (float x) noexcept
{
    const float y = x * 0.25f;
    if (std::fabs (y) < 3.0f)
        return 4.0f * y * (27.0f + y * y) / (27.0f + 9.0f * y * y);
    return y > 0.0f ? 4.0f : -4.0f;
}

inline float clampValue (float v, float low, float high) noexcept
{
    return v < low ? low : (v > high ? high : v);
}

/** A rate of zero or below means the host gave none: use 48 kHz. */
inline double validSampleRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : 48000.0;
}

} // namespace sorvel
