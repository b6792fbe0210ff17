#pragma once

#include "Primitives.h"

namespace sorvel
{

/** Stereo field and tone: input trim, optional left/right swap, mid/side balance and width,
    one peaking EQ band and an output trim. Levels in dB, clamped here; at its defaults the
    core passes audio unchanged. The EQ is redesigned at most once per 32-sample block. */
class MasteringCore
{
public:
    struct Settings
    {
        float inputTrimDb = 0.0f;   // -24 ... 12 (anything lower is -24)
        float width = 1.0f;         // 0 mono ... 2 double side
        float msBalance = 0.0f;     // -1 mid only ... 1 side only
        float lrSwap = 0.0f;        // 0.5 and above swap the channels, unsmoothed
        float eqFreqHz = 1000.0f;   // 20 ... 0.49 fs
        float eqGainDb = 0.0f;      // -18 ... 18; 0 is exactly transparent
        float eqQ = 1.2f;           // 0.2 ... 12
        float outputDb = 0.0f;      // -24 ... 12
    };

    void prepare (double newSampleRate, int maxBlockSize);  // never on the audio thread
    void reset() noexcept;                                   // EQ designed and cleared, gains snapped
    void updateTargets() noexcept;                           // gain targets; the EQ waits for its block

    /** Takes a new settings record; the EQ follows at the next control block, or at once with
        resetState (an engine switch), which also clears the filter and snaps the gains. */
    void applySettings (const Settings& newSettings, bool resetState) noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

private:
    struct FilterState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    // Peaking filter, normalised by a0.
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    // The band the filter runs: it glides to the settings a control block at a time, and the
    // coefficients move in a straight line through each block on the way.
    struct EqBand
    {
        float gainDb = 0.0f;
        float freqHz = 1000.0f;
        float q = 1.2f;

        bool operator!= (const EqBand& other) const noexcept
        {
            return gainDb != other.gainDb || freqHz != other.freqHz || q != other.q;
        }
    };

    void designEq() noexcept;
    void glideEq() noexcept;
    static float filter (FilterState& state, float x, const Biquad& eq) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    Settings settings;

    OnePoleSmoother inputGain;
    OnePoleSmoother outputGain;
    OnePoleSmoother sideGain;
    OnePoleSmoother midGain;

    Biquad eq, eqAtBlockStart;
    EqBand eqHeard;
    bool eqMoving = false;   // this control block runs from eqAtBlockStart to eq
    FilterState eqLeft;
    FilterState eqRight;
    bool eqDirty = true;
    int controlCountdown = 0;

    // The swap turns the side signal over through zero instead of flipping it.
    bool swapHeard = false;
    bool swapFadingOut = false;
    SwitchCrossfade swapFade;
};

} // namespace sorvel
