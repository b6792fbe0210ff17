#pragma once

#include "DelayLineGroup.h"
#include "Primitives.h"
#include "ReverbTank.h"

#include <array>
#include <cstdint>
#include <tuple>

namespace sorvel
{

/** Reverb settings in the panel's units. Defaults are the parameter defaults; the core clamps. */
struct ReverbParameters
{
    float rtMid = 5.8f;         // s, 60 dB decay above the 500 Hz crossover (0.2 … 24)
    float size = 1.18f;         // line-length scale (0.3 … 1.9)
    float shape = 0.62f;        // 0 early reflections forward … 1 tank forward
    float spread = 0.78f;       // stereo width of early and late output (0 = mono wet)
    float preDelayMs = 32.0f;   // 0 … 180
    float diffusion = 0.82f;    // input diffuser and tank feed amount (0 … 1)
    float bassMult = 1.32f;     // low-band decay = rtMid × bassMult (0.4 … 2.4)
    float highCutHz = 6600.0f;  // in-loop damping at 3 × highCutHz, open from 6666.67 Hz
    float chorus = 0.2f;        // line-length modulation depth (0 … 1)
    float random = 0.0f;        // random line-length wander depth (0 … 1)
    float mix = 0.36f;          // equal-power dry/wet (0 … 1)
    float inputGain = 1.0f;     // linear, not clamped
    float outputGain = 1.0f;    // linear, not clamped
};

inline bool operator== (const ReverbParameters& a, const ReverbParameters& b) noexcept
{
    const auto fields = [] (const ReverbParameters& p)
    {
        return std::tie (p.rtMid, p.size, p.shape, p.spread, p.preDelayMs, p.diffusion, p.bassMult, p.highCutHz,
                         p.chorus, p.random, p.mix, p.inputGain, p.outputGain);
    };
    return fields (a) == fields (b);
}

inline bool operator!= (const ReverbParameters& a, const ReverbParameters& b) noexcept { return ! (a == b); }

/** Stereo algorithmic reverb: pre-delay → two four-stage allpass diffusers (early output) →
    eight-line modulated feedback delay network (late output) with a two-band decay split at
    500 Hz, in-loop damping and a ±4 saturator on every feedback write.
    Works in place, a run of samples at a time stage by stage, with the same result as one
    sample at a time; derived values follow `params` once per 32-sample control block and
    glide through one-pole smoothers. */
class ReverbCore
{
public:
    static constexpr int numTankLines = 8;
    static constexpr int numDiffuserStages = 4;
    static constexpr int controlBlockSamples = 32;

    void prepare (double newSampleRate, int maxBlockSize);  // allocates; a rate ≤ 0 means 48 kHz
    void reset() noexcept;                                  // silence, modulation restarted, no glides
    void updateCoefficients() noexcept;                     // only while coefficientsDirty
    void snapSmoothers() noexcept;                          // every smoothed value jumps to its target
    void process (float* left, float* right, int numSamples) noexcept;

    /** The machine's update: new settings take effect at the next control block, gliding;
        with resetState the core is cleared and starts at them at once. */
    void applySettings (const ReverbParameters& newSettings, bool resetState) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    // The owner writes params and sets coefficientsDirty; the next control block picks them up.
    bool coefficientsDirty = true;
    ReverbParameters params;

    // Everything below is written only by the core; it stays readable for the preview
    // render (which snaps the smoothers) and for inspection.
    DelayGlide preDelaySmoother;          // samples
    OnePoleSmoother inputGainSmoother;
    OnePoleSmoother outputGainSmoother;
    OnePoleSmoother dryGainSmoother;
    OnePoleSmoother wetGainSmoother;
    OnePoleSmoother earlyLevelSmoother;
    OnePoleSmoother lateLevelSmoother;
    OnePoleSmoother widthSmoother;
    OnePoleSmoother lateNormalisationSmoother;

    DelayLine preDelayLeft, preDelayRight;
    std::array<DelayLine, numDiffuserStages> diffuserLeft, diffuserRight;
    std::array<float, numDiffuserStages> diffuserLengthLeftSamples {}, diffuserLengthRightSamples {};
    float diffusionCoefficient = 0.0f;

    DelayLineGroup tankLines;                                // numTankLines lines, written in step
    std::array<float, numTankLines> targetLengthSamples {};
    std::array<float, numTankLines> currentLengthSamples {};
    std::array<float, numTankLines> lengthStepSamples {};   // per sample, within a control block
    std::array<float, numTankLines> dampingState {};
    std::array<float, numTankLines> crossoverState {};
    std::array<float, numTankLines> lowBandGain {};          // per pass, below 500 Hz
    std::array<float, numTankLines> midBandGain {};          // per pass, above 500 Hz
    std::array<float, numTankLines> lfoPhase {};             // radians
    std::array<float, numTankLines> lfoIncrement {};         // radians per sample
    std::array<float, numTankLines> wanderTargetSamples {};
    std::array<float, numTankLines> wanderValueSamples {};
    std::array<float, numTankLines> wanderCountdownSamples {};

    uint32_t rngState = 18444;
    float randomDepthSamples = 0.0f;
    float dampingCoefficient = 1.0f;
    float crossoverCoefficient = 0.0f;
    float chorusDepthSamples = 0.0f;
    float tankInputGain = 0.0f;
    float lateNormalisation = 1.0f;

    // What the settings ask of the tank; the values above glide to these once per control
    // block, the line lengths at a bounded speed, so that no change steps the loop.
    std::array<float, numTankLines> lowBandGainTarget {};
    std::array<float, numTankLines> midBandGainTarget {};
    std::array<float, numTankLines> glidingLengthSamples {};  // where the read lengths centre
    std::array<float, numTankLines> lengthSpeedSamples {};    // per control block
    float chorusDepthTarget = 0.0f;
    float dampingTarget = 1.0f;
    float diffusionTarget = 0.0f;
    float tankInputGainTarget = 0.0f;

    DcBlockerState dcBlockerLeft, dcBlockerRight;
    float dcBlockCoefficient = 0.0f;
    int controlCountdown = 0;

private:
    // The longest run of samples processed stage by stage: one control block.
    static constexpr int maxSpanSamples = controlBlockSamples;

    void runControlBlock() noexcept;
    void glideTank() noexcept;
    void deriveCoefficients() noexcept;
    void processSpan (float* left, float* right, int numSamples) noexcept;
    void runTank (const float* earlyLeft, const float* earlyRight, const float* width, float* lateLeft, float* lateRight, int numSamples) noexcept;

    // The settings the derived values were last computed from: the machine re-sends
    // unchanged settings every block, and the prime search and powers need not run again.
    ReverbParameters derivedFrom;
    bool derivedValid = false;

    // The diffusers go stage by stage over a run of samples, which needs every diffuser
    // delay to be at least as long as the run.
    int diffuserSpanLimit = 1;

    bool tankUsesAvx2 = false;
};

} // namespace sorvel
