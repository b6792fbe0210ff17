#pragma once

#include "FourBandSplitter.h"
#include "Primitives.h"

namespace sorvel
{

/** Settings of the four-band delay: crossovers in Hz, delays in ms, gains 0 ... 1. */
struct ClassicParameters
{
    float bandSplit1Hz = 140.0f;   // 40 ... 600
    float bandSplit2Hz = 520.0f;   // 120 ... 1600, at least 1.2 x the first split
    float bandSplit3Hz = 1800.0f;  // 500 ... 6000, at least 1.2 x the second split
    float delayAMs = 84.0f;        // 0 ... 1200, bands 0 and 2
    float delayBMs = 192.0f;       // 0 ... 1200, bands 1 and 3
    float feedback = 0.38f;        // 0 ... 0.92, scaled down for long delays
    float crossfeed = 0.22f;       // 0 ... 1 (half of it crosses to the other channel)
    float mix = 0.42f;             // 0 dry ... 1 wet, equal power
};

/** Band-split stereo delay: each channel is cut into four bands that sum back to the input;
    every band has its own line per channel, stretched by 4.3 % per band, with feedback and
    crossfeed per band under a normalisation that keeps the decay bounded. */
class ClassicCore
{
public:
    void prepare (double newSampleRate, int maxBlockSize);   // allocates; never on the audio thread
    void reset() noexcept;                                    // empty lines, smoothers snapped
    void setParameters (const ClassicParameters& newParameters) noexcept;  // stores, derives targets

    /** Takes a new record; with resetState (an engine switch) it also clears the lines and
        filters and starts the delays and gains at their targets instead of gliding. */
    void applySettings (const ClassicParameters& newParameters, bool resetState) noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numBands = 4;
    // The longest run of samples processed stage by stage.
    static constexpr int maxSpanSamples = 64;

    void snapSmoothers() noexcept;
    int spanLimit() const noexcept;
    void processSpan (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    ClassicParameters params;

    // The crossovers' coefficients glide, so that moving a split turns the bands over smoothly.
    OnePoleSmoother split1, split2, split3;
    FourBandSplitter splitterLeft;
    FourBandSplitter splitterRight;

    DelayLine bandLinesLeft[numBands];
    DelayLine bandLinesRight[numBands];

    DelayGlide delayASamples;
    DelayGlide delayBSamples;
    OnePoleSmoother feedbackGain;
    OnePoleSmoother crossfeedGain;
    OnePoleSmoother dryGain;
    OnePoleSmoother wetGain;
};

} // namespace sorvel
