#include "PitchCore.h"

#include "VectorMath.h"

#include <array>

namespace sorvel
{

namespace
{
double fractionalPart (double x) noexcept
{
    // The ramp moves by less than a window per sample, so x is almost always within one of
    // [0, 1): then a single step gives exactly what x - floor (x) gives.
    if (x >= 0.0 && x < 1.0)
        return x;
    if (x >= -1.0 && x < 0.0)
        return x + 1.0;
    if (x >= 1.0 && x < 2.0)
        return x - 1.0;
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
    distanceSamples.setCoefficient (smoothingCoefficient (sampleRate, 0.040));
    traceWidthAmount.setCoefficient (smoothingCoefficient (sampleRate, 0.025));
    rampGlideCoefficient = static_cast<double> (smoothingCoefficient (sampleRate, 0.020));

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
    rampIncrementTarget = (1.0 - ratio) / static_cast<double> (windowSamples);

    const float mixAngle = clampValue (settings.mix, 0.0f, 1.0f) * pi * 0.5f;
    dryGain.target = std::cos (mixAngle);
    wetGain.target = std::sin (mixAngle);

    feedbackGain.target = clampValue (settings.feedback, 0.0f, 0.9f);
    chorusDepthAmount.target = clampValue (settings.chorusDepth, 0.0f, 1.0f);
    traceWidthAmount.setTarget (clampValue (settings.traceWidth, 0.0f, 1.0f));
    distanceSamples.setTarget (clampValue (settings.distance, 0.0f, 1.0f) * 0.012f * static_cast<float> (sampleRate));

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
    rampIncrement = rampIncrementTarget;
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

    for (int done = 0; done < numSamples;)
    {
        const int span = std::min (numSamples - done, maxSpanSamples);
        processSpan (left + done, right + done, span);
        done += span;
    }
}

// A run of samples: first everything that does not depend on the audio (glides, ramp, LFO,
// tap delays), then the audio. When no tap that is heard reaches back into the run, all
// reads come from before it and the writes go in one pass after them; otherwise the run
// goes sample by sample. Either way every sample meets the same arithmetic in the same order.
void PitchCore::processSpan (float* left, float* right, int numSamples) noexcept
{
    constexpr auto capacity = static_cast<size_t> (maxSpanSamples);
    const auto count = static_cast<size_t> (numSamples);
    const float chorusSamplesPerDepth = 0.003f * static_cast<float> (sampleRate);
    const float rightPhaseOffsetPerWidth = 0.66f * pi;

    std::array<float, capacity> feedback, distance, chorusDepth, traceWidth, dry, wet;
    feedbackGain.stepBlock (feedback.data(), numSamples);
    distanceSamples.stepBlock (distance.data(), numSamples);
    chorusDepthAmount.stepBlock (chorusDepth.data(), numSamples);
    traceWidthAmount.stepBlock (traceWidth.data(), numSamples);
    dryGain.stepBlock (dry.data(), numSamples);
    wetGain.stepBlock (wet.data(), numSamples);

    // Two taps half a window apart; each is silent at the moment it jumps across the window.
    std::array<float, capacity> weight1, weight2, baseDelay1, baseDelay2;
    for (size_t i = 0; i < count; ++i)
    {
        if (rampIncrement != rampIncrementTarget)
            rampIncrement += (rampIncrementTarget - rampIncrement) * rampGlideCoefficient;
        rampPhase = fractionalPart (rampPhase + rampIncrement);
        const double phase1 = rampPhase;
        const double phase2 = fractionalPart (phase1 + 0.5);
        weight1[i] = static_cast<float> (1.0 - std::fabs (2.0 * phase1 - 1.0));
        weight2[i] = 1.0f - weight1[i];
        baseDelay1[i] = static_cast<float> (phase1) * windowSamples + 1.0f;
        baseDelay2[i] = static_cast<float> (phase2) * windowSamples + 1.0f;
    }

    // The path swings from 0 to the full distance; the chorus restarts with each LFO period.
    // Angles: the path and chorus for the left channel, then for the right, for each sample.
    std::array<float, 4 * capacity> angles;
    for (size_t i = 0; i < count; ++i)
    {
        lfoPhase += lfoIncrement;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
        const float theta = lfoPhase;
        const float thetaRight = theta + rightPhaseOffsetPerWidth * traceWidth[i];
        angles[4 * i] = theta;
        angles[4 * i + 1] = 3.1f * theta;
        angles[4 * i + 2] = thetaRight;
        angles[4 * i + 3] = 3.1f * thetaRight;
    }
    std::array<float, 4 * capacity> sines;
    sinesOf (angles.data(), sines.data(), 4 * numSamples);

    std::array<float, capacity> modulationLeft, modulationRight;
    for (size_t i = 0; i < count; ++i)
    {
        const float chorusSamples = chorusDepth[i] * chorusSamplesPerDepth;
        modulationLeft[i] = 0.5f * (distance[i] * sines[4 * i] + chorusSamples * sines[4 * i + 1]) + 0.5f * distance[i];
        modulationRight[i] = 0.5f * (distance[i] * sines[4 * i + 2] + chorusSamples * sines[4 * i + 3]) + 0.5f * distance[i];
    }

    std::array<float, capacity> delay1Left, delay2Left, delay1Right, delay2Right;
    for (size_t i = 0; i < count; ++i)
    {
        delay1Left[i] = baseDelay1[i] + modulationLeft[i];
        delay2Left[i] = baseDelay2[i] + modulationLeft[i];
        delay1Right[i] = baseDelay1[i] + modulationRight[i];
        delay2Right[i] = baseDelay2[i] + modulationRight[i];
    }

    // A tap reads only from before the run if its shortest delay spans the run; a tap whose
    // weight stays 0 adds nothing, whatever it reads.
    auto tapStaysOutside = [&] (const std::array<float, capacity>& weight, const std::array<float, capacity>& delayLeft,
                                const std::array<float, capacity>& delayRight)
    {
        // Both lines have one length; a delay of at least the run's length reads from before
        // it (NaN fails the comparison and takes the safe path).
        const auto shortest = static_cast<float> (numSamples);
        bool silent = true;
        bool outside = true;
        for (size_t i = 0; i < count; ++i)
        {
            silent &= weight[i] == 0.0f;
            outside &= delayLeft[i] >= shortest && delayRight[i] >= shortest;
        }
        return silent || outside;
    };
    const bool readsFromBefore = tapStaysOutside (weight1, delay1Left, delay1Right) && tapStaysOutside (weight2, delay2Left, delay2Right);

    if (! readsFromBefore)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const float inLeft = left[i];
            const float inRight = right[i];
            lineLeft.write (softSaturate (inLeft + feedback[i] * feedbackLeft));
            lineRight.write (softSaturate (inRight + feedback[i] * feedbackRight));
            const float shiftedLeft = weight1[i] * lineLeft.read (delay1Left[i]) + weight2[i] * lineLeft.read (delay2Left[i]);
            const float shiftedRight = weight1[i] * lineRight.read (delay1Right[i]) + weight2[i] * lineRight.read (delay2Right[i]);
            feedbackLeft = flushDenormal (shiftedLeft);
            feedbackRight = flushDenormal (shiftedRight);
            left[i] = dry[i] * inLeft + wet[i] * shiftedLeft;
            right[i] = dry[i] * inRight + wet[i] * shiftedRight;
        }
        return;
    }

    // Each sample's write comes before its reads, so a read i samples into the run counts
    // from the position i + 1 writes ahead.
    std::array<float, capacity> shiftedLeft, shiftedRight;
    for (size_t i = 0; i < count; ++i)
    {
        const int ahead = static_cast<int> (i);
        shiftedLeft[i] = weight1[i] * lineLeft.readAhead (ahead, delay1Left[i]) + weight2[i] * lineLeft.readAhead (ahead, delay2Left[i]);
        shiftedRight[i] = weight1[i] * lineRight.readAhead (ahead, delay1Right[i]) + weight2[i] * lineRight.readAhead (ahead, delay2Right[i]);
    }

    // Each write feeds back the previous sample's output.
    std::array<float, capacity> heardLeft, heardRight;
    heardLeft[0] = feedbackLeft;
    heardRight[0] = feedbackRight;
    for (size_t i = 1; i < count; ++i)
    {
        heardLeft[i] = flushDenormal (shiftedLeft[i - 1]);
        heardRight[i] = flushDenormal (shiftedRight[i - 1]);
    }
    feedbackLeft = flushDenormal (shiftedLeft[count - 1]);
    feedbackRight = flushDenormal (shiftedRight[count - 1]);

    std::array<float, capacity> writtenLeft, writtenRight;
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        using namespace simd;
        const Float4 gain = load (&feedback[i]);
        store (&writtenLeft[i], softSaturate (load (left + i) + gain * load (&heardLeft[i])));
        store (&writtenRight[i], softSaturate (load (right + i) + gain * load (&heardRight[i])));
    }
    for (; i < count; ++i)
    {
        writtenLeft[i] = softSaturate (left[i] + feedback[i] * heardLeft[i]);
        writtenRight[i] = softSaturate (right[i] + feedback[i] * heardRight[i]);
    }
    lineLeft.writeBlock (writtenLeft.data(), numSamples);
    lineRight.writeBlock (writtenRight.data(), numSamples);

    for (i = 0; i < count; ++i)
    {
        left[i] = dry[i] * left[i] + wet[i] * shiftedLeft[i];
        right[i] = dry[i] * right[i] + wet[i] * shiftedRight[i];
    }
}

} // namespace sorvel
