#pragma once

#include "Primitives.h"

#include <array>

namespace sorvel
{

/** Room simulator: sixteen early-reflection taps morphing from a small-room to a hall
    layout, then a four-line feedback network for the diffuse tail. All settings are
    0 … 1 amounts, clamped here. Works in place; the tap pattern, gains and filters are
    recomputed once per 32-sample control block. */
class SpaceCore
{
public:
    static constexpr int numTaps = 16;
    static constexpr int numLateLines = 4;
    static constexpr int controlBlockSamples = 32;

    struct Settings
    {
        float roomMap = 0.54f;    // 0 small room (front-loaded taps) … 1 hall (wide, irregular)
        float earlyLevel = 0.66f; // scales the whole wet signal, 0.25 … 1.1
        float width = 0.88f;      // odd and even reflections to opposite sides
        float depth = 0.72f;      // reflection spacing ×0.55 … ×1.6, tail 0.24 … 3.3 s
        float wallTone = 0.46f;   // darker reflections and tail towards 0
        float gate = 0.24f;       // removes late taps and shortens the tail
        float motion = 0.38f;     // slow tap-time wobble, 0.1 … 1 Hz
        float wetMix = 0.34f;     // equal-power dry/wet
    };

    void prepare (double newSampleRate, int maxBlockSize);  // allocates; a rate ≤ 0 means 48 kHz
    void reset() noexcept;                                  // silence, no glides
    void updateControlRate() noexcept;                      // derived values; advances the motion LFO
    void process (float* left, float* right, int numSamples) noexcept;

    /** The machine's update: new settings take effect at the next control block, gliding;
        with resetState the core is cleared and starts at them at once. */
    void applySettings (const Settings& newSettings, bool resetState) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    Settings settings;

    // Everything below is written only by the core and stays readable for inspection.
    DelayLine earlyLeft, earlyRight;
    std::array<float, numTaps> tapTimeSeconds {};
    std::array<float, numTaps> tapGainLeft {};
    std::array<float, numTaps> tapGainRight {};
    float toneCoefficient = 1.0f;
    float toneStateLeft = 0.0f;
    float toneStateRight = 0.0f;
    float toneBlend = 0.0f;
    OnePoleSmoother earlyLevelSmoother;
    OnePoleSmoother wetGainSmoother;
    OnePoleSmoother dryGainSmoother;
    OnePoleSmoother widthSmoother;
    float lfoPhase = 0.0f;       // radians
    float lfoIncrement = 0.0f;   // radians per control block
    int controlCountdown = 0;
    std::array<DelayLine, numLateLines> lateLines;
    std::array<float, numLateLines> lateLengthSamples {};
    std::array<float, numLateLines> lateGain {};
    std::array<float, numLateLines> lateDampingState {};
    float lateDampingCoefficient = 1.0f;
    OnePoleSmoother lateLevelSmoother;

private:
    void snapSmoothers() noexcept;
    void deriveFromSettings() noexcept;
    void glideTowardsSettings() noexcept;
    void placeTaps() noexcept;
    void processSpan (float* left, float* right, int numSamples, int blockPosition) noexcept;

    // What the control blocks take from the settings alone, derived again only when the
    // settings change: the machine re-sends them every block.
    Settings derivedFrom;
    bool derivedValid = false;
    float motionAmount = 0.0f;
    std::array<float, numTaps> tapBaseSeconds {};   // tap times before the motion wobble
    std::array<float, numTaps> tapDelaySamples {};  // this control block's tap times

    // What the settings ask for; the values the core hears glide there, so that a change of
    // room, depth, gate, wall tone or motion never steps the sound. While they glide, every value
    // runs in a straight line from the previous control block's to this one's.
    struct Pattern
    {
        std::array<float, numTaps> tapBaseSeconds {};
        std::array<float, numTaps> tapGainLeft {};
        std::array<float, numTaps> tapGainRight {};
        std::array<float, numLateLines> lateGain {};
        float toneCoefficient = 1.0f;
        float toneBlend = 0.0f;
        float lateDampingCoefficient = 1.0f;
        float motionAmount = 0.0f;
    };
    Pattern wanted;
    std::array<float, numTaps> tapBaseSpeed {};       // seconds per control block
    bool gliding = false;
    Pattern blockStart;                               // the previous control block's gains
    std::array<float, numTaps> tapDelayStartSamples {};  // and its tap times

    // A run of samples goes stage by stage only while every delay read in it is at least as
    // long as the run, so that no read needs a sample the run itself writes.
    int tapSpanLimit = 1;
    int lateSpanLimit = 1;
};

} // namespace sorvel
