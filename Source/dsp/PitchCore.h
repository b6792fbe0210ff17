#pragma once

#include "Primitives.h"

namespace sorvel
{

/** Delay-line pitch shifter on a doppler path. Two read taps sweep a 50 ms window under a
    triangular crossfade; a slow LFO moves both taps as if the source passed at a set distance,
    a faster chorus rides on it, and the right channel follows the same path a phase offset later.
    The shifted signal can be fed back into the lines. Every setting is clamped here. */
class PitchCore
{
public:
    struct Settings
    {
        float semitones = 0.0f;      // -12 ... 12
        float cents = 0.0f;          // -100 ... 100, clamped apart from the semitones
        float chorusDepth = 0.44f;   // 0 ... 1: up to 3 ms of chorus excursion
        float dopplerSpeed = 0.52f;  // 0 ... 1: LFO from 0.05 to 1.95 Hz
        float distance = 0.66f;      // 0 ... 1: path depth up to 12 ms
        float traceWidth = 0.72f;    // 0 ... 1: right channel's LFO offset up to 0.66 pi
        float feedback = 0.18f;      // 0 ... 0.9
        float mix = 0.36f;           // 0 dry ... 1 wet, equal power
    };

    void prepare (double newSampleRate, int maxBlockSize);  // allocates; never on the audio thread
    void reset() noexcept;                                   // empty lines, phases at 0, smoothers snapped
    void updateTargets() noexcept;                           // the LFO rate at once, the rest glides

    /** Takes a new settings record; with resetState (an engine switch) it also clears the
        lines and starts every smoothed value at its target. Real-time safe. */
    void applySettings (const Settings& newSettings, bool resetState) noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

private:
    // The longest run of samples processed stage by stage.
    static constexpr int maxSpanSamples = 32;

    void snapSmoothers() noexcept;
    void processSpan (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    Settings settings;

    DelayLine lineLeft;
    DelayLine lineRight;
    float windowSamples = 0.0f;

    double rampPhase = 0.0;       // 0 ... 1 across the window
    double rampIncrement = 0.0;   // per sample; negative raises the pitch
    double rampIncrementTarget = 0.0;
    double rampGlideCoefficient = 1.0;   // a new shift glides in, so the taps never jerk
    float lfoPhase = 0.0f;        // radians
    float lfoIncrement = 0.0f;    // radians per sample

    OnePoleSmoother dryGain;
    OnePoleSmoother wetGain;
    OnePoleSmoother feedbackGain;
    OnePoleSmoother chorusDepthAmount;
    CascadedSmoother distanceSamples;
    CascadedSmoother traceWidthAmount;

    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
};

} // namespace sorvel
