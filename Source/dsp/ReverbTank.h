#pragma once

// The reverb's feedback network, the part of the reverb that costs the most: eight delay lines
// stepped one sample at a time (every line feeds every other through the feedback matrix, so
// time cannot be batched), with the eight lines side by side in vector lanes.
//
// One kernel per instruction set, chosen at run time, all with the same rounding, so the
// output does not depend on the machine: SSE2, part of every x86-64 processor (and a lane by
// lane version elsewhere), and AVX2 where the processor and system offer it. This header holds
// plain data only: the AVX2 kernel is compiled for AVX2 in its own file, and nothing it shares
// with the rest of the program may be compiled that way.

namespace sorvel
{

constexpr int reverbTankLines = 8;

/** A one-pole DC blocker's memory, one per side of the late output. */
struct DcBlockerState
{
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
};

/** One run of samples through the tank: where the lines and states live, what comes in,
    where the late output goes. Arrays marked [8] hold one value per line, in line order. */
struct ReverbTankRun
{
    float* lineSamples = nullptr;       // line i starts at lineSamples + i × lineLength
    int lineLength = 0;                 // a power of two
    int lastWrite = 0;                  // position of the most recent write, the same in every line
    int numSamples = 0;

    const float* earlyLeft = nullptr;   // diffused input, fed to the even lines
    const float* earlyRight = nullptr;  // and to the odd lines
    const float* width = nullptr;       // per sample, 0 mono … 1 full width
    float* lateLeft = nullptr;          // out: even lines, after the DC blocker
    float* lateRight = nullptr;         // out: odd lines, after the DC blocker

    float feedGain = 0.0f;
    float dampingCoefficient = 1.0f;
    float crossoverCoefficient = 0.0f;
    float dcBlockCoefficient = 0.0f;
    const float* lowBandGain = nullptr;   // [8]
    const float* midBandGain = nullptr;   // [8]
    const float* lengthStep = nullptr;    // [8], samples per sample

    float* readLength = nullptr;          // [8], updated
    float* dampingState = nullptr;        // [8], updated
    float* crossoverState = nullptr;      // [8], updated
    DcBlockerState* dcLeft = nullptr;     // updated
    DcBlockerState* dcRight = nullptr;
};

/** The general kernel: any run, reads clamped to [1, length - 2] as DelayLine does them. */
void runReverbTankClamped (const ReverbTankRun& run) noexcept;

/** The kernels for the usual run: at most reverbTankMaxRun samples, and every read length,
    from start to end of the run, inside the clamp range and longer than the run (so every
    read finds a sample written before the run). */
constexpr int reverbTankMaxRun = 32;
void runReverbTankSse2 (const ReverbTankRun& run) noexcept;
void runReverbTankAvx2 (const ReverbTankRun& run) noexcept;

/** Whether this processor and system run AVX2 code. */
bool avx2Available() noexcept;

} // namespace sorvel
