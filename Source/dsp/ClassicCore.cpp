#include "ClassicCore.h"

namespace sorvel
{

namespace
{
// Bands stretch their delay by 4.3 % each so that their echoes do not land together.
constexpr float bandStretch[4] = { 1.0f, 1.043f, 1.086f, 1.129f };

float onePoleCoefficient (float cutoffHz, double sampleRate) noexcept
{
    return static_cast<float> (1.0 - std::exp (-2.0 * static_cast<double> (pi) * cutoffHz / sampleRate));
}
} // namespace

void ClassicCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);

    // 1.3 s holds the longest delay (1.2 s) stretched by the top band's 1.129.
    const int lineLength = std::max (static_cast<int> (std::floor (1.3 * sampleRate)), 0) + 16;
    for (int band = 0; band < numBands; ++band)
    {
        bandLinesLeft[band].allocate (lineLength);
        bandLinesRight[band].allocate (lineLength);
    }

    delayASamples.coefficient = smoothingCoefficient (sampleRate, 0.080);
    delayBSamples.coefficient = smoothingCoefficient (sampleRate, 0.080);
    feedbackGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    crossfeedGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    dryGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    wetGain.coefficient = smoothingCoefficient (sampleRate, 0.020);

    prepared = true;
    reset();
}

void ClassicCore::reset() noexcept
{
    for (int band = 0; band < numBands; ++band)
    {
        bandLinesLeft[band].clear();
        bandLinesRight[band].clear();
    }
    splitterLeft.clear();
    splitterRight.clear();
    setParameters (params);
    snapSmoothers();
}

void ClassicCore::setParameters (const ClassicParameters& newParameters) noexcept
{
    params = newParameters;

    const float split1Hz = clampValue (params.bandSplit1Hz, 40.0f, 600.0f);
    const float split2Hz = std::max (clampValue (params.bandSplit2Hz, 120.0f, 1600.0f), 1.2f * split1Hz);
    const float split3Hz = std::max (clampValue (params.bandSplit3Hz, 500.0f, 6000.0f), 1.2f * split2Hz);
    c1 = onePoleCoefficient (split1Hz, sampleRate);
    c2 = onePoleCoefficient (split2Hz, sampleRate);
    c3 = onePoleCoefficient (split3Hz, sampleRate);

    const float delayAMs = clampValue (params.delayAMs, 0.0f, 1200.0f);
    const float delayBMs = clampValue (params.delayBMs, 0.0f, 1200.0f);
    const float samplesPerMs = 0.001f * static_cast<float> (sampleRate);
    delayASamples.target = 1.0f + delayAMs * samplesPerMs;
    delayBSamples.target = 1.0f + delayBMs * samplesPerMs;

    float feedback = clampValue (params.feedback, 0.0f, 0.92f);
    float crossfeed = 0.5f * clampValue (params.crossfeed, 0.0f, 1.0f);

    // Bound the decay: one pass through the longest (stretched) loop may keep at most the gain
    // that falls by 60 dB in 30 s, and never more than 0.94, crossfeed included.
    const float longestLoopSeconds = std::max (0.001f * std::max (delayAMs, delayBMs) * 1.13f, 0.001f);
    const float loopGainLimit = std::min (std::pow (10.0f, -3.0f * longestLoopSeconds / 30.0f), 0.94f);
    const float loopGain = feedback * (1.0f + crossfeed);
    if (loopGain > loopGainLimit)
    {
        const float scale = loopGainLimit / loopGain;
        feedback *= scale;
        crossfeed *= scale;
    }
    feedbackGain.target = feedback;
    crossfeedGain.target = crossfeed;

    const float mixAngle = clampValue (params.mix, 0.0f, 1.0f) * pi * 0.5f;
    dryGain.target = std::cos (mixAngle);
    wetGain.target = std::sin (mixAngle);
}

void ClassicCore::applySettings (const ClassicParameters& newParameters, bool resetState) noexcept
{
    setParameters (newParameters);
    if (resetState)
    {
        reset();
        setParameters (newParameters);
        snapSmoothers();
    }
}

void ClassicCore::snapSmoothers() noexcept
{
    delayASamples.snap();
    delayBSamples.snap();
    feedbackGain.snap();
    crossfeedGain.snap();
    dryGain.snap();
    wetGain.snap();
}

void ClassicCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    for (int n = 0; n < numSamples; ++n)
    {
        const float inLeft = left[n];
        const float inRight = right[n];

        float bandsLeft[numBands];
        float bandsRight[numBands];
        splitterLeft.split (inLeft, c1, c2, c3, bandsLeft);
        splitterRight.split (inRight, c1, c2, c3, bandsRight);

        const float delayA = delayASamples.step();
        const float delayB = delayBSamples.step();
        const float feedback = feedbackGain.step();
        const float crossfeed = crossfeedGain.step();

        float wetLeft = 0.0f;
        float wetRight = 0.0f;
        for (int band = 0; band < numBands; ++band)
        {
            const float delay = ((band & 1) == 0 ? delayA : delayB) * bandStretch[band];
            const float echoLeft = bandLinesLeft[band].readBeforeWrite (delay);
            const float echoRight = bandLinesRight[band].readBeforeWrite (delay);
            // Nothing else in these loops decays to zero: once the input stops, the repeats
            // shrink by the feedback on every pass and would end up as subnormal numbers, which
            // cost a hundredfold on hosts without flush-to-zero. They stop at 1e-25 instead.
            bandLinesLeft[band].write (flushDenormal (softSaturate (bandsLeft[band] + feedback * ((1.0f - crossfeed) * echoLeft + crossfeed * echoRight))));
            bandLinesRight[band].write (flushDenormal (softSaturate (bandsRight[band] + feedback * ((1.0f - crossfeed) * echoRight + crossfeed * echoLeft))));
            wetLeft += echoLeft;
            wetRight += echoRight;
        }

        const float dry = dryGain.step();
        const float wet = wetGain.step();
        left[n] = dry * inLeft + wet * wetLeft;
        right[n] = dry * inRight + wet * wetRight;
    }
}

} // namespace sorvel
