#pragma once

#include "Primitives.h"

#include <atomic>

namespace sorvel
{

/** Stereo-linked feed-forward compressor with a high-passed sidechain, a soft knee in dB,
    a downward expander below the gate (2 dB per dB, at most 40 dB) and makeup gain.
    Threshold, ratio, knee and gate glide to new settings over about 50 ms, so a jump in any of
    them turns the gain instead of stepping it. */
class DynamicsCore
{
public:
    struct Settings
    {
        float thresholdDb = -18.0f;  // -60 ... 0
        float ratio = 4.0f;          // 1 ... 20; below 1 nothing is compressed
        float attackMs = 18.0f;      // 0.1 ... 120
        float releaseMs = 240.0f;    // 20 ... 1800
        float knee = 0.42f;          // 0 ... 1 of an 18 dB knee
        float gateDb = -54.0f;       // -80 ... -12
        float sidechainHz = 120.0f;  // 20 ... 4000, sidechain high-pass
        float makeupDb = 3.0f;       // -12 ... 18
    };

    void prepare (double newSampleRate, int maxBlockSize);  // never on the audio thread
    void updateTargets() noexcept;                           // coefficients and glide targets

    /** Takes a new settings record; with resetState (an engine switch) the sidechain and
        envelope start from silence, the meter reads 0 and the makeup gain jumps to its target. */
    void applySettings (const Settings& newSettings, bool resetState) noexcept;

    /** For a compressor switched in while the sound plays: for the next 10 ms the envelope
        rises with a 3 ms attack at most, so that it finds the level within the switch's
        crossfade instead of letting a stretch through uncompressed while it attacks from
        silence. */
    void catchUpWithInput() noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

    /** Current gain reduction in dB, stored once per sample. The editor's meter reads it from
        the message thread; a lock-free float needs no further synchronisation for a meter. */
    std::atomic<float> gainReductionDb { 0.0f };
    static_assert (std::atomic<float>::is_always_lock_free, "the meter must never block the audio thread");

private:
    // The longest run of samples processed stage by stage.
    static constexpr int maxSpanSamples = 64;

    void clearDetector() noexcept;
    void snapSmoothers() noexcept;
    void processSpan (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    Settings settings;

    float sidechainLowLeft = 0.0f;
    float sidechainLowRight = 0.0f;
    float sidechainCoefficient = 1.0f;
    float envelope = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    int catchUpSamples = 0;       // samples left with the quick attack
    float catchUpCoefficient = 1.0f;
    OnePoleSmoother makeupGain;
    OnePoleSmoother thresholdDb;
    OnePoleSmoother slope;      // 1 - 1 / ratio
    OnePoleSmoother kneeDb;
    OnePoleSmoother gateDb;
};

} // namespace sorvel
