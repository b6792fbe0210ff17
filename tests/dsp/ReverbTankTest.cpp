// The reverb tank's kernels must give the same samples, bit for bit: the general one that
// steps sample by sample with clamped reads, the two-pass SSE2 one and the AVX2 one.

#include "ReverbTank.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace sorvel::test
{
namespace
{

constexpr int lineLength = 4096;

/** Everything a run reads and writes, so that one state can be run by each kernel. */
struct TankState
{
    std::vector<float> lines = std::vector<float> (reverbTankLines * lineLength);
    std::array<float, reverbTankMaxRun> earlyLeft {}, earlyRight {}, width {}, lateLeft {}, lateRight {};
    std::array<float, reverbTankLines> lowGain {}, midGain {}, lengthStep {}, readLength {}, damping {}, crossover {};
    DcBlockerState dcLeft, dcRight;
    int lastWrite = 0;
    int numSamples = 0;

    ReverbTankRun run()
    {
        ReverbTankRun r;
        r.lineSamples = lines.data();
        r.lineLength = lineLength;
        r.lastWrite = lastWrite;
        r.numSamples = numSamples;
        r.earlyLeft = earlyLeft.data();
        r.earlyRight = earlyRight.data();
        r.width = width.data();
        r.lateLeft = lateLeft.data();
        r.lateRight = lateRight.data();
        r.feedGain = 0.38f;
        r.dampingCoefficient = 0.92512f;
        r.crossoverCoefficient = 0.063333f;
        r.dcBlockCoefficient = 0.99895f;
        r.lowBandGain = lowGain.data();
        r.midBandGain = midGain.data();
        r.lengthStep = lengthStep.data();
        r.readLength = readLength.data();
        r.dampingState = damping.data();
        r.crossoverState = crossover.data();
        r.dcLeft = &dcLeft;
        r.dcRight = &dcRight;
        return r;
    }
};

bool sameBits (const void* a, const void* b, size_t bytes) { return std::memcmp (a, b, bytes) == 0; }

bool identical (const TankState& a, const TankState& b)
{
    return a.lines == b.lines && sameBits (&a.lateLeft, &b.lateLeft, sizeof a.lateLeft)
           && sameBits (&a.lateRight, &b.lateRight, sizeof a.lateRight) && sameBits (&a.readLength, &b.readLength, sizeof a.readLength)
           && sameBits (&a.damping, &b.damping, sizeof a.damping) && sameBits (&a.crossover, &b.crossover, sizeof a.crossover)
           && sameBits (&a.dcLeft, &b.dcLeft, sizeof a.dcLeft) && sameBits (&a.dcRight, &b.dcRight, sizeof a.dcRight);
}

/** A tank in mid-decay: loud and quiet lines, some values down near the flush threshold, read
    lengths gliding either way, runs that start anywhere in the buffers (so some wrap). */
TankState randomState (uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    TankState s;
    const float scale = (seed % 3 == 0) ? 1.0e-24f : 1.0f;
    for (float& v : s.lines)
        v = scale * unit (random);
    for (size_t i = 0; i < s.earlyLeft.size(); ++i)
    {
        s.earlyLeft[i] = scale * unit (random);
        s.earlyRight[i] = scale * unit (random);
        s.width[i] = 0.5f + 0.5f * unit (random);
    }
    for (size_t i = 0; i < static_cast<size_t> (reverbTankLines); ++i)
    {
        s.lowGain[i] = 0.9f + 0.09f * unit (random);
        s.midGain[i] = 0.85f + 0.1f * unit (random);
        s.readLength[i] = 600.0f + 3000.0f * (0.5f + 0.5f * unit (random));
        s.lengthStep[i] = 0.5f * unit (random);
        s.damping[i] = scale * unit (random);
        s.crossover[i] = scale * unit (random);
    }
    s.dcLeft = { scale * unit (random), scale * unit (random) };
    s.dcRight = { scale * unit (random), scale * unit (random) };
    s.lastWrite = static_cast<int> (random() % lineLength);
    s.numSamples = 1 + static_cast<int> (random() % reverbTankMaxRun);
    if (seed % 4 == 1)
        s.lastWrite = lineLength - 1 - static_cast<int> (random() % 8); // the run wraps
    return s;
}

/** The late outputs side by side (reference left, kernel right), for a failure message. */
std::string writeLateOutputs (const char* kernel, const TankState& reference, const TankState& other)
{
    StereoBuffer buffer (static_cast<size_t> (reference.numSamples));
    for (size_t i = 0; i < buffer.left.size(); ++i)
    {
        buffer.left[i] = reference.lateLeft[i];
        buffer.right[i] = other.lateLeft[i];
    }
    return writeWav (std::string ("reverb_tank_") + kernel + ".wav", buffer, 48000.0);
}

TEST (ReverbTankKernels, AllKernelsGiveTheSameSamples)
{
    for (uint32_t seed = 1; seed <= 400; ++seed)
    {
        TankState reference = randomState (seed);
        TankState sse2 = reference;
        TankState avx2 = reference;

        runReverbTankClamped (reference.run());
        runReverbTankSse2 (sse2.run());
        ASSERT_TRUE (identical (reference, sse2)) << "SSE2 kernel, seed " << seed << ", " << reference.numSamples
                                                  << " samples; late outputs in " << writeLateOutputs ("sse2", reference, sse2);

        if (avx2Available())
        {
            runReverbTankAvx2 (avx2.run());
            ASSERT_TRUE (identical (reference, avx2)) << "AVX2 kernel, seed " << seed << ", " << reference.numSamples
                                                      << " samples; late outputs in " << writeLateOutputs ("avx2", reference, avx2);
        }
    }
}

} // namespace
} // namespace sorvel::test
