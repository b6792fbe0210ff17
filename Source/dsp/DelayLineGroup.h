#pragma once

#include "Primitives.h"

namespace sorvel
{

/** Delay lines of one power-of-two length in one block of memory, written in step: every
    line takes one sample per step, so they share a write position, and line i starts at
    data() + i × length(). This is what lets a kernel step all the lines together, reading
    and writing them in vector lanes. Allocation happens only in allocate. */
class DelayLineGroup
{
public:
    /** Allocates; never on the audio thread. The length is rounded up to a power of two. */
    void allocate (int numberOfLines, int minimumLength)
    {
        lines = numberOfLines;
        lineLength = nextPowerOfTwo (minimumLength);
        samples.assign (static_cast<size_t> (lines) * static_cast<size_t> (lineLength), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), 0.0f);
        writeIndex = 0;
    }

    int numLines() const noexcept { return lines; }
    int length() const noexcept { return lineLength; }
    int indexMask() const noexcept { return lineLength - 1; }

    /** Where the most recent step wrote, in every line. */
    int writePosition() const noexcept { return writeIndex; }

    /** A kernel stored count steps of every line itself, at the positions after writePosition. */
    void advanceWritePosition (int count) noexcept { writeIndex = (writeIndex + count) & indexMask(); }

    float* data() noexcept { return samples.data(); }
    const float* data() const noexcept { return samples.data(); }

    /** The sample line `line` took exactly `delaySamples` steps before the most recent one. */
    float readWhole (int line, int delaySamples) const noexcept
    {
        const int position = (writeIndex - delaySamples) & indexMask();
        return samples[static_cast<size_t> (line) * static_cast<size_t> (lineLength) + static_cast<size_t> (position)];
    }

private:
    std::vector<float> samples;
    int lines = 0;
    int lineLength = 0;
    int writeIndex = 0;
};

} // namespace sorvel
