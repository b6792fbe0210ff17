#pragma once

#include "Primitives.h"

namespace sorvel
{

/** Stereo dual delay: line A left, line B right, each with its own feedback, cross feedback
    between them (ping-pong) and an allpass diffuser inside each feedback path, plus a slow
    pan motion on the output. The three feedback gains are scaled down together whenever
    their worst row sum would let the repeats ring longer than about 30 s, so the network
    never diverges. Times in ms, gains linear; every setting is clamped here. */
class TimeCore
{
public:
    struct Settings
    {
        float delayAMs = 120.0f;       // 0 … 2000
        float delayBMs = 248.0f;       // 0 … 2000
        float feedbackA = 0.34f;       // 0 … 0.96
        float feedbackB = 0.28f;       // 0 … 0.96
        float crossFeedback = 0.18f;   // 0 … 0.9, A into B and B into A
        float panMotion = 0.42f;       // pan depth and rate (0.05 … 0.6 Hz)
        float diffusion = 0.24f;       // allpass coefficient 0 … 0.55
        float mix = 0.38f;             // equal-power dry/wet
    };

    void prepare (double newSampleRate, int maxBlockSize);  // allocates; a rate ≤ 0 means 48 kHz
    void reset() noexcept;                                  // silence; smoothers keep their values
    void updateTargets() noexcept;                          // smoother targets from the settings
    void process (float* left, float* right, int numSamples) noexcept;

    /** The machine's update: new settings glide in from the next sample; with resetState
        the core is cleared and starts at them at once. */
    void applySettings (const Settings& newSettings, bool resetState) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    Settings settings;

    // Everything below is written only by the core and stays readable for inspection.
    DelayLine lineA, lineB;
    DelayLine diffuserA, diffuserB;
    float diffuserLengthASamples = 0.0f;
    float diffuserLengthBSamples = 0.0f;
    DelayGlide delayASmoother;             // samples
    DelayGlide delayBSmoother;             // samples
    OnePoleSmoother feedbackASmoother;
    OnePoleSmoother feedbackBSmoother;
    OnePoleSmoother crossFeedbackSmoother;
    OnePoleSmoother diffusionSmoother;     // allpass coefficient
    OnePoleSmoother panDepthSmoother;
    OnePoleSmoother dryGainSmoother;
    OnePoleSmoother wetGainSmoother;
    float lfoPhase = 0.0f;       // radians
    float lfoIncrement = 0.0f;   // radians per sample

private:
    // The longest run of samples processed stage by stage.
    static constexpr int maxSpanSamples = 64;

    void snapSmoothers() noexcept;
    int spanLimit() const noexcept;
    void processSpan (float* left, float* right, int numSamples) noexcept;

    int diffuserSpanLimit = 1;
};

} // namespace sorvel
