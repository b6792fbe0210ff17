#include "TimeCore.h"

#include "Allpass.h"

namespace sorvel
{
namespace
{
constexpr double longestDelaySeconds = 2.1; // 2 s of delay plus headroom for the read
constexpr float diffuserASeconds = 0.0071f;
constexpr float diffuserBSeconds = 0.0093f;
constexpr float longestRepeatDecaySeconds = 30.0f;
constexpr float maximumLoopGain = 0.96f;
constexpr float crossPanAmount = 0.4f; // how much of the other line the pan motion pulls across
} // namespace

void TimeCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);
    const float rate = static_cast<float> (sampleRate);

    const int lineLength = std::max (static_cast<int> (std::floor (longestDelaySeconds * sampleRate)), 0) + 16;
    lineA.allocate (lineLength);
    lineB.allocate (lineLength);

    diffuserLengthASamples = diffuserASeconds * rate;
    diffuserLengthBSamples = diffuserBSeconds * rate;
    const int diffuserLength = std::max (static_cast<int> (std::floor (diffuserLengthBSamples)), 8) + 8;
    diffuserA.allocate (diffuserLength);
    diffuserB.allocate (diffuserLength);

    delayASmoother.coefficient = smoothingCoefficient (sampleRate, 0.080);
    delayBSmoother.coefficient = smoothingCoefficient (sampleRate, 0.080);
    feedbackASmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    feedbackBSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    crossFeedbackSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    diffusionSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    panDepthSmoother.coefficient = smoothingCoefficient (sampleRate, 0.025);
    dryGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    wetGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);

    prepared = true;
    reset();
    updateTargets();
    snapSmoothers();
}

void TimeCore::reset() noexcept
{
    lineA.clear();
    lineB.clear();
    diffuserA.clear();
    diffuserB.clear();
    lfoPhase = 0.0f;
}

void TimeCore::snapSmoothers() noexcept
{
    for (auto* smoother : { &delayASmoother, &delayBSmoother, &feedbackASmoother, &feedbackBSmoother,
                            &crossFeedbackSmoother, &diffusionSmoother, &panDepthSmoother, &dryGainSmoother,
                            &wetGainSmoother })
        smoother->snap();
}

void TimeCore::applySettings (const Settings& newSettings, bool resetState) noexcept
{
    settings = newSettings;
    updateTargets();
    if (! resetState)
        return;
    reset();
    updateTargets();
    snapSmoothers();
}

void TimeCore::updateTargets() noexcept
{
    const float rate = static_cast<float> (sampleRate);
    const float delayAMs = clampValue (settings.delayAMs, 0.0f, 2000.0f);
    const float delayBMs = clampValue (settings.delayBMs, 0.0f, 2000.0f);
    // Milliseconds to samples in double, so that whole-sample delays stay whole; one sample
    // is the shortest delay the line can give.
    delayASmoother.target = 1.0f + static_cast<float> (0.001 * delayAMs * sampleRate);
    delayBSmoother.target = 1.0f + static_cast<float> (0.001 * delayBMs * sampleRate);

    float feedbackA = clampValue (settings.feedbackA, 0.0f, maximumLoopGain);
    float feedbackB = clampValue (settings.feedbackB, 0.0f, maximumLoopGain);
    float crossFeedback = clampValue (settings.crossFeedback, 0.0f, 0.9f);

    // Each line hears its own feedback plus the other's cross feedback, so the worst row sum
    // is the loop gain per pass. Capping it at the gain that falls 60 dB in 30 s over the
    // longer delay bounds the ringing; the diffusers are allpass and add no gain.
    const float passSeconds = std::max (0.001f * std::max (delayAMs, delayBMs), 0.001f);
    const float loopGainLimit = std::min (std::pow (10.0f, -3.0f * passSeconds / longestRepeatDecaySeconds), maximumLoopGain);
    const float worstRowSum = std::max (feedbackA, feedbackB) + crossFeedback;
    if (worstRowSum > loopGainLimit)
    {
        const float scale = loopGainLimit / worstRowSum;
        feedbackA *= scale;
        feedbackB *= scale;
        crossFeedback *= scale;
    }
    feedbackASmoother.target = feedbackA;
    feedbackBSmoother.target = feedbackB;
    crossFeedbackSmoother.target = crossFeedback;

    diffusionSmoother.target = 0.55f * clampValue (settings.diffusion, 0.0f, 1.0f);

    const float panMotion = clampValue (settings.panMotion, 0.0f, 1.0f);
    panDepthSmoother.target = panMotion;
    lfoIncrement = (0.05f + 0.55f * panMotion) * twoPi / rate;

    const float mixAngle = clampValue (settings.mix, 0.0f, 1.0f) * pi * 0.5f;
    dryGainSmoother.target = std::cos (mixAngle);
    wetGainSmoother.target = std::sin (mixAngle);
}

void TimeCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    for (int n = 0; n < numSamples; ++n)
    {
        const float inLeft = left[n];
        const float inRight = right[n];

        const float delayedA = lineA.readBeforeWrite (delayASmoother.step());
        const float delayedB = lineB.readBeforeWrite (delayBSmoother.step());

        const float diffusion = diffusionSmoother.step();
        const float diffusedA = processAllpass (diffuserA, diffuserLengthASamples, diffusion, delayedA);
        const float diffusedB = processAllpass (diffuserB, diffuserLengthBSamples, diffusion, delayedB);

        const float feedbackA = feedbackASmoother.step();
        const float feedbackB = feedbackBSmoother.step();
        const float crossFeedback = crossFeedbackSmoother.step();
        lineA.write (softSaturate (inLeft + feedbackA * diffusedA + crossFeedback * diffusedB));
        lineB.write (softSaturate (inRight + feedbackB * diffusedB + crossFeedback * diffusedA));

        lfoPhase += lfoIncrement;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
        const float pan = 0.5f * panDepthSmoother.step() * std::sin (lfoPhase);

        // The output taps the lines before the diffusers: the first repeat stays crisp and
        // only the later, fed-back repeats are smeared.
        const float dry = dryGainSmoother.step();
        const float wet = wetGainSmoother.step();
        const float wetLeft = (1.0f - pan) * delayedA + crossPanAmount * pan * delayedB;
        const float wetRight = (1.0f + pan) * delayedB - crossPanAmount * pan * delayedA;
        left[n] = dry * inLeft + wet * wetLeft;
        right[n] = dry * inRight + wet * wetRight;
    }
}

} // namespace sorvel
