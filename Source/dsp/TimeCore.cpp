#include "TimeCore.h"

#include "Allpass.h"

#include <array>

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
    diffuserSpanLimit = std::min ({ maxSpanSamples, diffuserA.splitDelay (diffuserLengthASamples).whole,
                                    diffuserB.splitDelay (diffuserLengthBSamples).whole });

    delayASmoother.setTiming (sampleRate, 0.080);
    delayBSmoother.setTiming (sampleRate, 0.080);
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
    delayASmoother.snap();
    delayBSmoother.snap();
    for (auto* smoother : { &feedbackASmoother, &feedbackBSmoother, &crossFeedbackSmoother, &diffusionSmoother,
                            &panDepthSmoother, &dryGainSmoother, &wetGainSmoother })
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

    int done = 0;
    while (done < numSamples)
    {
        const int span = std::min (numSamples - done, spanLimit());
        processSpan (left + done, right + done, span);
        done += span;
    }
}

// A run of samples goes stage by stage when every delay read in it is at least as long as
// the run: then no read needs a sample the run itself writes. The delay glides only towards
// its target, so its shorter end bounds the run.
int TimeCore::spanLimit() const noexcept
{
    const float shortestA = std::min (delayASmoother.current, delayASmoother.target);
    const float shortestB = std::min (delayBSmoother.current, delayBSmoother.target);
    return std::max (1, std::min ({ diffuserSpanLimit, lineA.splitDelay (shortestA).whole, lineB.splitDelay (shortestB).whole }));
}

// Every sample meets the same arithmetic in the same order as it would alone.
SORVEL_AVX2_CLONES void TimeCore::processSpan (float* left, float* right, int numSamples) noexcept
{
    constexpr auto capacity = static_cast<size_t> (maxSpanSamples);
    const auto count = static_cast<size_t> (numSamples);

    const bool delayAHeld = delayASmoother.isSettled();
    const bool delayBHeld = delayBSmoother.isSettled();
    std::array<float, capacity> delayA, delayB, diffusion, feedbackA, feedbackB, crossFeedback, panDepth, dry, wet;
    delayASmoother.stepBlock (delayA.data(), numSamples);
    delayBSmoother.stepBlock (delayB.data(), numSamples);
    diffusionSmoother.stepBlock (diffusion.data(), numSamples);
    feedbackASmoother.stepBlock (feedbackA.data(), numSamples);
    feedbackBSmoother.stepBlock (feedbackB.data(), numSamples);
    crossFeedbackSmoother.stepBlock (crossFeedback.data(), numSamples);
    panDepthSmoother.stepBlock (panDepth.data(), numSamples);
    dryGainSmoother.stepBlock (dry.data(), numSamples);
    wetGainSmoother.stepBlock (wet.data(), numSamples);

    std::array<float, capacity> delayedA, delayedB;
    if (delayAHeld)
        lineA.readAheadBlock (delayA[0], delayedA.data(), numSamples);
    else
        for (size_t i = 0; i < count; ++i)
            delayedA[i] = lineA.readAhead (static_cast<int> (i), delayA[i]);
    if (delayBHeld)
        lineB.readAheadBlock (delayB[0], delayedB.data(), numSamples);
    else
        for (size_t i = 0; i < count; ++i)
            delayedB[i] = lineB.readAhead (static_cast<int> (i), delayB[i]);

    std::array<float, capacity> diffusedA = delayedA, diffusedB = delayedB;
    processAllpassBlock (diffuserA, diffuserLengthASamples, diffusion.data(), diffusedA.data(), numSamples);
    processAllpassBlock (diffuserB, diffuserLengthBSamples, diffusion.data(), diffusedB.data(), numSamples);

    std::array<float, capacity> writtenA, writtenB;
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        using namespace simd;
        const Float4 a = load (&diffusedA[i]);
        const Float4 b = load (&diffusedB[i]);
        const Float4 x = load (&crossFeedback[i]);
        store (&writtenA[i], softSaturate (load (left + i) + load (&feedbackA[i]) * a + x * b));
        store (&writtenB[i], softSaturate (load (right + i) + load (&feedbackB[i]) * b + x * a));
    }
    for (; i < count; ++i)
    {
        writtenA[i] = softSaturate (left[i] + feedbackA[i] * diffusedA[i] + crossFeedback[i] * diffusedB[i]);
        writtenB[i] = softSaturate (right[i] + feedbackB[i] * diffusedB[i] + crossFeedback[i] * diffusedA[i]);
    }
    lineA.writeBlock (writtenA.data(), numSamples);
    lineB.writeBlock (writtenB.data(), numSamples);

    std::array<float, capacity> sine;
    for (i = 0; i < count; ++i)
    {
        lfoPhase += lfoIncrement;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
        sine[i] = std::sin (lfoPhase);
    }

    // The output taps the lines before the diffusers: the first repeat stays crisp and only
    // the later, fed-back repeats are smeared.
    for (i = 0; i < count; ++i)
    {
        const float pan = 0.5f * panDepth[i] * sine[i];
        const float wetLeft = (1.0f - pan) * delayedA[i] + crossPanAmount * pan * delayedB[i];
        const float wetRight = (1.0f + pan) * delayedB[i] - crossPanAmount * pan * delayedA[i];
        left[i] = dry[i] * left[i] + wet[i] * wetLeft;
        right[i] = dry[i] * right[i] + wet[i] * wetRight;
    }
}

} // namespace sorvel
