#include "PitchCore.h"

namespace sorvel
{

namespace
{
double fractionalPart (double x) noexcept
{
    return x - std::floor (x);
}
} // namespace

void PitchCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);
    windowSamples = static_cast<float> (0.05 * sampleRate);

    // Room for the window, the 12 ms path and the 3 ms chorus with a wide margin.
    const int lineLength = std::max (static_cast<int> (std::floor (0.06 * sampleRate))
                                         + 4 * static_cast<int> (std::floor (windowSamples)) + 64,
                                     16);
    lineLeft.allocate (lineLength);
    lineRight.allocate (lineLength);

    dryGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    wetGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    feedbackGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    chorusDepthAmount.coefficient = smoothingCoefficient (sampleRate, 0.025);
    distanceSamples.coefficient = smoothingCoefficient (sampleRate, 0.040);
    traceWidthAmount.coefficient = smoothingCoefficient (sampleRate, 0.025);

    prepared = true;
    reset();
}

void PitchCore::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    rampPhase = 0.0;
    lfoPhase = 0.0f;
    feedbackLeft = 0.0f;
    feedbackRight = 0.0f;
    updateTargets();
    snapSmoothers();
}

void PitchCore::updateTargets() noexcept
{
    const float shiftSemitones = clampValue (settings.semitones, -12.0f, 12.0f)
                                 + clampValue (settings.cents, -100.0f, 100.0f) / 100.0f;
    const double ratio = std::pow (2.0, static_cast<double> (shiftSemitones) / 12.0);
    // The taps drift by (1 - ratio) samples per sample; above unity they approach the write head.
    rampIncrement = (1.0 - ratio) / static_cast<double> (windowSamples);

    const float mixAngle = clampValue (settings.mix, 0.0f, 1.0f) * pi * 0.5f;
    dryGain.target = std::cos (mixAngle);
    wetGain.target = std::sin (mixAngle);

    feedbackGain.target = clampValue (settings.feedback, 0.0f, 0.9f);
    chorusDepthAmount.target = clampValue (settings.chorusDepth, 0.0f, 1.0f);
    traceWidthAmount.target = clampValue (settings.traceWidth, 0.0f, 1.0f);
    distanceSamples.target = clampValue (settings.distance, 0.0f, 1.0f) * 0.012f * static_cast<float> (sampleRate);

    const float lfoHz = 0.05f + 1.9f * clampValue (settings.dopplerSpeed, 0.0f, 1.0f);
    lfoIncrement = lfoHz * twoPi / static_cast<float> (sampleRate);
}

void PitchCore::applySettings (const Settings& newSettings, bool resetState) noexcept
{
    settings = newSettings;
    updateTargets();
    if (resetState)
    {
        reset();
        updateTargets();
        snapSmoothers();
    }
}

void PitchCore::snapSmoothers() noexcept
{
    dryGain.snap();
    wetGain.snap();
    feedbackGain.snap();
    chorusDepthAmount.snap();
    distanceSamples.snap();
    traceWidthAmount.snap();
}

void PitchCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    const float chorusSamplesPerDepth = 0.003f * static_cast<float> (sampleRate);
    const float rightPhaseOffsetPerWidth = 0.66f * pi;

    for (int n = 0; n < numSamples; ++n)
    {
        const float inLeft = left[n];
        const float inRight = right[n];

        const float feedback = feedbackGain.step();
        lineLeft.write (softSaturate (inLeft + feedback * feedbackLeft));
        lineRight.write (softSaturate (inRight + feedback * feedbackRight));

        // Two taps half a window apart; each is silent at the moment it jumps across the window.
        rampPhase = fractionalPart (rampPhase + rampIncrement);
        const double phase1 = rampPhase;
        const double phase2 = fractionalPart (phase1 + 0.5);
        const float weight1 = static_cast<float> (1.0 - std::fabs (2.0 * phase1 - 1.0));
        const float weight2 = 1.0f - weight1;

        lfoPhase += lfoIncrement;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
        const float theta = lfoPhase;

        const float distance = distanceSamples.step();
        const float chorusSamples = chorusDepthAmount.step() * chorusSamplesPerDepth;
        const float thetaRight = theta + rightPhaseOffsetPerWidth * traceWidthAmount.step();

        // The path swings from 0 to the full distance; the chorus restarts with each LFO period.
        const float modulationLeft = 0.5f * (distance * std::sin (theta) + chorusSamples * std::sin (3.1f * theta))
                                     + 0.5f * distance;
        const float modulationRight = 0.5f * (distance * std::sin (thetaRight) + chorusSamples * std::sin (3.1f * thetaRight))
                                      + 0.5f * distance;

        const float baseDelay1 = static_cast<float> (phase1) * windowSamples + 1.0f;
        const float baseDelay2 = static_cast<float> (phase2) * windowSamples + 1.0f;
        const float shiftedLeft = weight1 * lineLeft.read (baseDelay1 + modulationLeft)
                                  + weight2 * lineLeft.read (baseDelay2 + modulationLeft);
        const float shiftedRight = weight1 * lineRight.read (baseDelay1 + modulationRight)
                                   + weight2 * lineRight.read (baseDelay2 + modulationRight);

        feedbackLeft = flushDenormal (shiftedLeft);
        feedbackRight = flushDenormal (shiftedRight);

        const float dry = dryGain.step();
        const float wet = wetGain.step();
        left[n] = dry * inLeft + wet * shiftedLeft;
        right[n] = dry * inRight + wet * shiftedRight;
    }
}

} // namespace sorvel
