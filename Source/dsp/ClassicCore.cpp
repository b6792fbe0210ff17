#include "ClassicCore.h"

#include <array>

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

    delayASamples.setTiming (sampleRate, 0.080);
    delayBSamples.setTiming (sampleRate, 0.080);
    feedbackGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    crossfeedGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    dryGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    wetGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    for (auto* split : { &split1, &split2, &split3 })
        split->coefficient = smoothingCoefficient (sampleRate, 0.030);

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
    split1.target = onePoleCoefficient (split1Hz, sampleRate);
    split2.target = onePoleCoefficient (split2Hz, sampleRate);
    split3.target = onePoleCoefficient (split3Hz, sampleRate);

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
    split1.snap();
    split2.snap();
    split3.snap();
}

void ClassicCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    for (int done = 0; done < numSamples;)
    {
        const int span = std::min (numSamples - done, spanLimit());
        processSpan (left + done, right + done, span);
        done += span;
    }
}

// A run of samples goes band by band when every band's delay is at least as long as the run:
// then no read needs a sample the run itself writes. The delays glide only towards their
// targets, so the shorter end of each, stretched by its shortest band, bounds the run.
int ClassicCore::spanLimit() const noexcept
{
    const float shortestA = std::min (delayASamples.current, delayASamples.target) * bandStretch[0];
    const float shortestB = std::min (delayBSamples.current, delayBSamples.target) * bandStretch[1];
    return std::max (1, std::min ({ maxSpanSamples, bandLinesLeft[0].splitDelay (shortestA).whole,
                                    bandLinesLeft[0].splitDelay (shortestB).whole }));
}

// The band split runs sample by sample; then each band reads its echoes for the whole run,
// writes its feedback and adds to the wet sum, band after band in order. Every sample meets
// the same arithmetic in the same order as it would alone.
SORVEL_AVX2_CLONES void ClassicCore::processSpan (float* left, float* right, int numSamples) noexcept
{
    constexpr auto capacity = static_cast<size_t> (maxSpanSamples);
    const auto count = static_cast<size_t> (numSamples);

    std::array<float, capacity> c1, c2, c3;
    split1.stepBlock (c1.data(), numSamples);
    split2.stepBlock (c2.data(), numSamples);
    split3.stepBlock (c3.data(), numSamples);

    std::array<std::array<float, capacity>, numBands> bandsLeft, bandsRight;
    for (size_t i = 0; i < count; ++i)
    {
        float splitLeft[numBands];
        float splitRight[numBands];
        splitterLeft.split (left[i], c1[i], c2[i], c3[i], splitLeft);
        splitterRight.split (right[i], c1[i], c2[i], c3[i], splitRight);
        for (size_t band = 0; band < static_cast<size_t> (numBands); ++band)
        {
            bandsLeft[band][i] = splitLeft[band];
            bandsRight[band][i] = splitRight[band];
        }
    }

    const bool delayAHeld = delayASamples.isSettled();
    const bool delayBHeld = delayBSamples.isSettled();
    std::array<float, capacity> delayA, delayB, feedback, crossfeed, dry, wet;
    delayASamples.stepBlock (delayA.data(), numSamples);
    delayBSamples.stepBlock (delayB.data(), numSamples);
    feedbackGain.stepBlock (feedback.data(), numSamples);
    crossfeedGain.stepBlock (crossfeed.data(), numSamples);
    dryGain.stepBlock (dry.data(), numSamples);
    wetGain.stepBlock (wet.data(), numSamples);

    std::array<float, capacity> wetLeft {}, wetRight {};
    for (size_t band = 0; band < static_cast<size_t> (numBands); ++band)
    {
        const bool evenBand = (band & 1) == 0;
        const auto& glide = evenBand ? delayA : delayB;
        std::array<float, capacity> echoLeft, echoRight;
        if (evenBand ? delayAHeld : delayBHeld)
        {
            const float delay = glide[0] * bandStretch[band];
            bandLinesLeft[band].readAheadBlock (delay, echoLeft.data(), numSamples);
            bandLinesRight[band].readAheadBlock (delay, echoRight.data(), numSamples);
        }
        else
        {
            for (size_t i = 0; i < count; ++i)
            {
                const float delay = glide[i] * bandStretch[band];
                echoLeft[i] = bandLinesLeft[band].readAhead (static_cast<int> (i), delay);
                echoRight[i] = bandLinesRight[band].readAhead (static_cast<int> (i), delay);
            }
        }

        // Nothing else in these loops decays to zero: once the input stops, the repeats
        // shrink by the feedback on every pass and would end up as subnormal numbers, which
        // cost a hundredfold on hosts without flush-to-zero. They stop at 1e-25 instead.
        std::array<float, capacity> writtenLeft, writtenRight;
        size_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            using namespace simd;
            const Float4 f = load (&feedback[i]);
            const Float4 x = load (&crossfeed[i]);
            const Float4 l = load (&echoLeft[i]);
            const Float4 r = load (&echoRight[i]);
            store (&writtenLeft[i], flushDenormals (softSaturate (load (&bandsLeft[band][i]) + f * ((broadcast (1.0f) - x) * l + x * r))));
            store (&writtenRight[i], flushDenormals (softSaturate (load (&bandsRight[band][i]) + f * ((broadcast (1.0f) - x) * r + x * l))));
        }
        for (; i < count; ++i)
        {
            writtenLeft[i] = flushDenormal (softSaturate (bandsLeft[band][i] + feedback[i] * ((1.0f - crossfeed[i]) * echoLeft[i] + crossfeed[i] * echoRight[i])));
            writtenRight[i] = flushDenormal (softSaturate (bandsRight[band][i] + feedback[i] * ((1.0f - crossfeed[i]) * echoRight[i] + crossfeed[i] * echoLeft[i])));
        }
        bandLinesLeft[band].writeBlock (writtenLeft.data(), numSamples);
        bandLinesRight[band].writeBlock (writtenRight.data(), numSamples);

        for (i = 0; i < count; ++i)
        {
            wetLeft[i] += echoLeft[i];
            wetRight[i] += echoRight[i];
        }
    }

    for (size_t i = 0; i < count; ++i)
    {
        left[i] = dry[i] * left[i] + wet[i] * wetLeft[i];
        right[i] = dry[i] * right[i] + wet[i] * wetRight[i];
    }
}

} // namespace sorvel
