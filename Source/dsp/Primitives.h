#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Simd.h"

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

    /** A delay as the reads use it: clamped to [1, length - 2], then split. */
    struct SplitDelay
    {
        int whole;
        float fraction;
    };

    SplitDelay splitDelay (float delaySamples) const noexcept
    {
        float d = delaySamples < 1.0f ? 1.0f : delaySamples;
        const float maxDelay = static_cast<float> (length() - 2);
        d = d > maxDelay ? maxDelay : d;
        if (! (d >= 1.0f)) // a NaN delay reads one sample back instead of indexing with garbage
            d = 1.0f;
        const int whole = static_cast<int> (d);
        return { whole, d - static_cast<float> (whole) };
    }

    /** Block access for loops that handle a run of samples at once. window[t] is the sample
        `oldestDelay - t` samples before the coming write, for t in [0, count). */
    void readWindow (int oldestDelay, int count, float* window) const noexcept
    {
        copyOut ((writeIndex + 1 - oldestDelay) & mask, count, window);
    }

    /** What readBeforeWrite (delaySamples) will give samplesAhead samples from now, taken
        now: the reads touch only samples written before, as long as the delay's whole part
        exceeds samplesAhead. */
    float readAhead (int samplesAhead, float delaySamples) const noexcept
    {
        return interpolatedFrom (writeIndex + 1 + samplesAhead, delaySamples);
    }

    /** The longest run readAheadBlock takes at once. */
    static constexpr int blockCapacity = 64;

    /** What readBeforeWrite (delaySamples) gives at each of the next count samples (count at
        most blockCapacity), all taken now, before those samples are written: the delay's whole
        part must be at least count, so that no read needs one of them. */
    SORVEL_ALWAYS_INLINE void readAheadBlock (float delaySamples, float* values, int count) const noexcept
    {
        const SplitDelay d = splitDelay (delaySamples);
        float copy[blockCapacity + 1];
        const float* older = windowInPlace (d.whole + 1, count + 1);
        if (older == nullptr)
        {
            readWindow (d.whole + 1, count + 1, copy);
            older = copy;
        }
        for (int i = 0; i < count; ++i)
            values[i] = older[i + 1] + d.fraction * (older[i] - older[i + 1]);
    }

    /** The samples readWindow would copy, in place, when they do not wrap around the end of
        the buffer; nullptr when they do. */
    const float* windowInPlace (int oldestDelay, int count) const noexcept
    {
        const int position = (writeIndex + 1 - oldestDelay) & mask;
        return position + count <= length() ? buffer.data() + position : nullptr;
    }

    /** The slots the next count writes fill, when they do not wrap around the end of the
        buffer (the caller fills them and calls advanceWritePosition); nullptr when they do. */
    float* nextWritesInPlace (int count) noexcept
    {
        const int position = (writeIndex + 1) & mask;
        return position + count <= length() ? buffer.data() + position : nullptr;
    }

    /** The same as count calls of write, in order. */
    void writeBlock (const float* values, int count) noexcept
    {
        int position = (writeIndex + 1) & mask;
        while (count > 0)
        {
            const int run = std::min (count, length() - position);
            for (int i = 0; i < run; ++i)
                buffer[static_cast<size_t> (position + i)] = values[i];
            values += run;
            count -= run;
            position = (position + run) & mask;
        }
        writeIndex = (position - 1) & mask;
    }

    /** Accounts for count writes stored through nextWritesInPlace. */
    void advanceWritePosition (int count) noexcept { writeIndex = (writeIndex + count) & mask; }

private:
    float interpolatedFrom (int currentIndex, float delaySamples) const noexcept
    {
        const SplitDelay d = splitDelay (delaySamples);
        const float x0 = buffer[static_cast<size_t> ((currentIndex - d.whole) & mask)];
        const float x1 = buffer[static_cast<size_t> ((currentIndex - d.whole - 1) & mask)];
        return x0 + d.fraction * (x1 - x0);
    }

    void copyOut (int position, int count, float* destination) const noexcept
    {
        while (count > 0)
        {
            const int run = std::min (count, length() - position);
            for (int i = 0; i < run; ++i)
                destination[i] = buffer[static_cast<size_t> (position + i)];
            destination += run;
            count -= run;
            position = 0;
        }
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

    /** count steps, their values into values. A glide that has stalled (its next step
        gives back exactly the current value, as every glide does within a few float steps
        of its target) stays there until the target moves, so it is filled without stepping. */
    void stepBlock (float* values, int count) noexcept
    {
        if (isSettled())
        {
            std::fill (values, values + count, current);
            return;
        }
        for (int i = 0; i < count; ++i)
            values[i] = step();
    }

    bool isSettled() const noexcept
    {
        const float next = flushDenormal (current + (target - current) * coefficient);
        return std::memcmp (&next, &current, sizeof next) == 0;
    }

    void snap() noexcept { current = target; }
};

/** Two exponential glides in a row, for values that set a delay time: a single glide starts
    at full speed, so the read's speed (the pitch) would jump and kink the waveform; through the
    second stage the speed rises smoothly from 0. Settled, it gives its target exactly. */
struct CascadedSmoother
{
    OnePoleSmoother first;
    OnePoleSmoother second;

    void setCoefficient (float coefficient) noexcept
    {
        first.coefficient = coefficient;
        second.coefficient = coefficient;
    }

    void setTarget (float target) noexcept { first.target = target; }

    void stepBlock (float* values, int count) noexcept
    {
        if (first.isSettled() && second.target == first.current && second.isSettled())
        {
            std::fill (values, values + count, second.current);
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            second.target = first.step();
            values[i] = second.step();
        }
    }

    void snap() noexcept
    {
        first.snap();
        second.target = first.target;
        second.snap();
    }
};

/** A delay time on its way to a new target, in samples. The read moves at most maxSpeed
    samples per sample faster or slower than real time (a pitch bend of at most that much),
    gets to that speed gradually and slows down on the way in, so that the sound bends instead
    of scrubbing or clicking however far the delay jumps. Settled, it stays put exactly. */
struct DelayGlide
{
    float current = 0.0f;
    float target = 0.0f;
    float speed = 0.0f;        // samples of delay per sample
    float maxSpeed = 0.25f;
    float approach = 1.0f / 2400.0f;         // speed per sample of distance, near the end
    float acceleration = 0.25f / 2400.0f;    // per sample

    /** Reaches full speed, and slows down at the end, over about rampSeconds. */
    void setTiming (double sampleRate, double rampSeconds) noexcept
    {
        const float rampSamples = std::max (static_cast<float> (sampleRate * rampSeconds), 1.0f);
        approach = 1.0f / rampSamples;
        acceleration = maxSpeed / rampSamples;
    }

    float step() noexcept
    {
        if (isSettled())
            return current;
        const float distance = target - current;
        const float wanted = std::min (std::max (distance * approach, -maxSpeed), maxSpeed);
        speed += std::min (std::max (wanted - speed, -acceleration), acceleration);
        current += speed;
        if (std::fabs (target - current) < 1.0e-3f && std::fabs (speed) < 1.0e-3f)
        {
            current = target;
            speed = 0.0f;
        }
        return current;
    }

    void stepBlock (float* values, int count) noexcept
    {
        if (isSettled())
        {
            std::fill (values, values + count, current);
            return;
        }
        for (int i = 0; i < count; ++i)
            values[i] = step();
    }

    bool isSettled() const noexcept { return current == target && speed == 0.0f; }
    void snap() noexcept
    {
        current = target;
        speed = 0.0f;
    }

    /** The shortest delay the glide can reach from here: it never overshoots its target. */
    float shortestAhead() const noexcept { return std::min (current, target); }
};

/** The share of a switch's new position while it crossfades from the old one: rises from 0
    to 1 along half a cosine, so that neither the level nor its slope jumps (a straight ramp's
    corners would). Settled, it stays at 1 and the caller runs the new position alone. */
struct SwitchCrossfade
{
    int lengthSamples = 1;
    int position = 1;   // lengthSamples when settled

    void setLength (double sampleRate, double seconds) noexcept
    {
        lengthSamples = std::max (1, static_cast<int> (sampleRate * seconds));
        position = lengthSamples;
    }

    void start() noexcept { position = 0; }
    void settle() noexcept { position = lengthSamples; }
    bool isActive() const noexcept { return position < lengthSamples; }

    float next() noexcept
    {
        if (position < lengthSamples)
            ++position;
        return 0.5f - 0.5f * std::cos (pi * static_cast<float> (position) / static_cast<float> (lengthSamples));
    }
};

/** Coefficient for a smoother with time constant tauSeconds; instant below one sample. */
inline float smoothingCoefficient (double sampleRate, double tauSeconds) noexcept
{
    const float samples = static_cast<float> (sampleRate * tauSeconds);
    return samples > 1.0f ? 1.0f - std::exp (-1.0f / samples) : 1.0f;
}

/** Rational saturator bounding feedback writes to +-4; nearly linear for small values.
    Below 1e-18 the square only adds to 27 what 27 cannot hold, so it is left out there:
    squaring such a value would underflow, which stalls a host without flush-to-zero for far
    longer than the whole saturator takes. */
inline float softSaturate (float x) noexcept
{
    const float y = x * 0.25f;
    const float magnitude = std::fabs (y);
    if (magnitude < 3.0f)
    {
        const float ySafe = magnitude < 1.0e-18f ? 0.0f : y;
        return 4.0f * y * (27.0f + y * ySafe) / (27.0f + 9.0f * y * ySafe);
    }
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
