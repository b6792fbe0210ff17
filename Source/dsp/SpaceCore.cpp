#include "SpaceCore.h"

namespace sorvel
{
namespace
{
struct Tap
{
    float smallRoomSeconds;   // A: time at roomMap 0
    float hallExtraSeconds;   // B: added in full at roomMap 1
    float modulationWeight;   // M: later taps wobble more
    float gateThreshold;      // T: the tap fades once the gate's cut-off passes it
    float gain;               // G: alternating signs keep the early sum from building a comb
    float pan;                // P: odd and even taps to opposite sides
};

constexpr Tap taps[SpaceCore::numTaps] = {
    { 0.0043f, 0.0024f, 0.5f, 0.0f / 15.0f, 0.92f, -0.45f },
    { 0.0071f, 0.0050f, 0.53125f, 1.0f / 15.0f, -0.81f, 0.45f },
    { 0.0102f, 0.0101f, 0.5625f, 2.0f / 15.0f, 0.74f, -0.45f },
    { 0.0139f, 0.0148f, 0.59375f, 3.0f / 15.0f, -0.69f, 0.45f },
    { 0.0177f, 0.0165f, 0.625f, 4.0f / 15.0f, 0.61f, -0.45f },
    { 0.0224f, 0.0207f, 0.65625f, 5.0f / 15.0f, -0.57f, 0.45f },
    { 0.0269f, 0.0240f, 0.6875f, 6.0f / 15.0f, 0.52f, -0.45f },
    { 0.0311f, 0.0276f, 0.71875f, 7.0f / 15.0f, -0.47f, 0.45f },
    { 0.0359f, 0.0314f, 0.75f, 8.0f / 15.0f, 0.42f, -0.45f },
    { 0.0412f, 0.0349f, 0.78125f, 9.0f / 15.0f, -0.38f, 0.45f },
    { 0.0467f, 0.0387f, 0.8125f, 10.0f / 15.0f, 0.34f, -0.45f },
    { 0.0521f, 0.0426f, 0.84375f, 11.0f / 15.0f, -0.30f, 0.45f },
    { 0.0583f, 0.0480f, 0.875f, 12.0f / 15.0f, 0.27f, -0.45f },
    { 0.0641f, 0.0540f, 0.90625f, 13.0f / 15.0f, -0.24f, 0.45f },
    { 0.0709f, 0.0594f, 0.9375f, 14.0f / 15.0f, 0.21f, -0.45f },
    { 0.0773f, 0.0656f, 0.96875f, 15.0f / 15.0f, -0.19f, 0.45f },
};

constexpr float lateBaseSeconds[SpaceCore::numLateLines] = { 0.0311f, 0.0457f, 0.0641f, 0.0829f };

// The longest tap (0.1429 s) at the largest depth scale (1.6).
constexpr double longestTapSeconds = 0.22864000499248505;

float clampUnit (float v) noexcept { return clampValue (v, 0.0f, 1.0f); }
} // namespace

void SpaceCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);

    const int earlyLength = std::max (static_cast<int> (std::floor (sampleRate * longestTapSeconds)), -240) + 256;
    earlyLeft.allocate (earlyLength);
    earlyRight.allocate (earlyLength);

    for (int j = 0; j < numLateLines; ++j)
    {
        const auto index = static_cast<size_t> (j);
        lateLengthSamples[index] = static_cast<float> (sampleRate) * lateBaseSeconds[j];
        lateLines[index].allocate (std::max (static_cast<int> (std::floor (lateLengthSamples[index])), 8) + 8);
    }

    earlyLevelSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    wetGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    dryGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    widthSmoother.coefficient = smoothingCoefficient (sampleRate, 0.025);
    lateLevelSmoother.coefficient = smoothingCoefficient (sampleRate, 0.025);

    prepared = true;
    reset();
}

void SpaceCore::reset() noexcept
{
    earlyLeft.clear();
    earlyRight.clear();
    for (auto& line : lateLines)
        line.clear();
    toneStateLeft = 0.0f;
    toneStateRight = 0.0f;
    lateDampingState.fill (0.0f);
    controlCountdown = 0;

    // The increment is cleared with the phase so that the motion after a reset depends only
    // on the settings, not on what the core ran with before.
    lfoPhase = 0.0f;
    lfoIncrement = 0.0f;

    updateControlRate();
    updateControlRate();
    snapSmoothers();
}

void SpaceCore::snapSmoothers() noexcept
{
    for (auto* smoother : { &earlyLevelSmoother, &wetGainSmoother, &dryGainSmoother, &widthSmoother, &lateLevelSmoother })
        smoother->snap();
}

void SpaceCore::applySettings (const Settings& newSettings, bool resetState) noexcept
{
    settings = newSettings;
    if (! resetState)
        return;
    reset();
    updateControlRate();
    snapSmoothers();
}

void SpaceCore::updateControlRate() noexcept
{
    lfoPhase += lfoIncrement;
    if (lfoPhase > twoPi)
        lfoPhase -= twoPi;

    const float rate = static_cast<float> (sampleRate);
    const float motion = clampUnit (settings.motion);
    const float gate = clampUnit (settings.gate);
    const float width = clampUnit (settings.width);
    const float depth = clampUnit (settings.depth);
    const float roomMap = clampUnit (settings.roomMap);

    // Gate 0 keeps every tap; gate 1 cuts everything from the tap at 0.25 on, fading the
    // taps just past the cut over 1/8 of the table rather than switching them off.
    const float gateCut = 1.0f - 0.75f * gate;
    const float wobble = 0.004f * motion * std::sin (lfoPhase);
    const float depthScale = 0.55f + 1.05f * depth;
    for (int k = 0; k < numTaps; ++k)
    {
        const Tap& tap = taps[k];
        const auto index = static_cast<size_t> (k);
        tapTimeSeconds[index] = (tap.smallRoomSeconds + tap.hallExtraSeconds * roomMap) * depthScale
                                * (1.0f + tap.modulationWeight * wobble);
        const float gateFactor = gateCut > tap.gateThreshold ? 1.0f
                                                             : std::max (1.0f - 8.0f * (tap.gateThreshold - gateCut), 0.0f);
        tapGainLeft[index] = (1.0f + tap.pan * width) * tap.gain * gateFactor;
        tapGainRight[index] = (1.0f - tap.pan * width) * tap.gain * gateFactor;
    }

    // The reflections are always low-passed at 1.2 … 11.2 kHz; above wall tone 0.6 some of
    // the unfiltered signal is blended back in for bright walls.
    const float wallTone = clampUnit (settings.wallTone);
    toneCoefficient = 1.0f - std::exp (-twoPi * (1200.0f + 10000.0f * wallTone) / rate);
    toneBlend = std::max (wallTone - 0.6f, 0.0f) * 0.9f;

    const float mixAngle = clampUnit (settings.wetMix) * pi * 0.5f;
    dryGainSmoother.target = std::cos (mixAngle);
    wetGainSmoother.target = std::sin (mixAngle);
    earlyLevelSmoother.target = 0.25f + 0.85f * clampUnit (settings.earlyLevel);
    widthSmoother.target = width;

    // Gain per pass = 10^(-3 t / RT) for a pass of t seconds: every line decays 60 dB in RT.
    const float decaySeconds = std::max ((0.244f + 3.096f * depth) * (1.0f - 0.92f * gate), 0.08f);
    for (size_t j = 0; j < static_cast<size_t> (numLateLines); ++j)
        lateGain[j] = std::min (std::pow (10.0f, -3.0f * (lateLengthSamples[j] / rate) / decaySeconds), 0.997f);

    const float lateDampingHz = 3.0f * (1800.0f + 9000.0f * wallTone);
    lateDampingCoefficient = lateDampingHz >= 20000.0f ? 1.0f : 1.0f - std::exp (-twoPi * lateDampingHz / rate);

    lateLevelSmoother.target = 0.55f;

    // 0.1 … 1 Hz, advanced once per control block.
    lfoIncrement = (0.1f + 0.9f * motion) * twoPi / rate * static_cast<float> (controlBlockSamples);
}

void SpaceCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    for (int n = 0; n < numSamples; ++n)
    {
        if (controlCountdown <= 0)
        {
            updateControlRate();
            controlCountdown = controlBlockSamples;
        }
        --controlCountdown;

        const float inLeft = left[n];
        const float inRight = right[n];
        earlyLeft.write (inLeft);
        earlyRight.write (inRight);

        float reflectionsLeft = 0.0f;
        float reflectionsRight = 0.0f;
        for (size_t k = 0; k < static_cast<size_t> (numTaps); ++k)
        {
            const auto delaySamples = static_cast<float> (tapTimeSeconds[k] * sampleRate);
            reflectionsLeft += tapGainLeft[k] * earlyLeft.read (delaySamples);
            reflectionsRight += tapGainRight[k] * earlyRight.read (delaySamples);
        }

        toneStateLeft = flushDenormal (toneStateLeft + (reflectionsLeft - toneStateLeft) * toneCoefficient);
        toneStateRight = flushDenormal (toneStateRight + (reflectionsRight - toneStateRight) * toneCoefficient);
        const float tonedLeft = toneStateLeft + (reflectionsLeft - toneStateLeft) * toneBlend;
        const float tonedRight = toneStateRight + (reflectionsRight - toneStateRight) * toneBlend;

        std::array<float, numLateLines> lateOut;
        for (size_t j = 0; j < static_cast<size_t> (numLateLines); ++j)
        {
            const float delayed = lateLines[j].readBeforeWrite (lateLengthSamples[j]);
            lateDampingState[j] = flushDenormal (lateDampingState[j] + (delayed - lateDampingState[j]) * lateDampingCoefficient);
            lateOut[j] = lateGain[j] * lateDampingState[j];
        }

        // Half the sum minus each line: the negated 4×4 Householder reflection, lossless, with
        // the early sum fed in alternating polarity.
        const float feed = 0.25f * (tonedLeft + tonedRight);
        const float half = 0.5f * (lateOut[0] + lateOut[1] + lateOut[2] + lateOut[3]);
        lateLines[0].write (softSaturate (feed + half - lateOut[0]));
        lateLines[1].write (softSaturate (half - feed - lateOut[1]));
        lateLines[2].write (softSaturate (feed + half - lateOut[2]));
        lateLines[3].write (softSaturate (half - feed - lateOut[3]));

        const float lateLevel = lateLevelSmoother.step();
        const float lateLeft = lateLevel * (lateOut[0] - lateOut[1] + lateOut[2] - lateOut[3]);
        const float lateRight = lateLevel * (lateOut[0] + lateOut[1] - lateOut[2] - lateOut[3]);

        const float width = widthSmoother.step();
        const float wetLeft = tonedLeft + lateLeft;
        const float wetRight = tonedRight + lateRight;
        const float wetMid = 0.5f * (wetLeft + wetRight);
        const float widenedLeft = wetMid + (wetLeft - wetMid) * width;
        const float widenedRight = wetMid + (wetRight - wetMid) * width;

        const float earlyLevel = earlyLevelSmoother.step();
        const float dry = dryGainSmoother.step();
        const float wet = wetGainSmoother.step();
        left[n] = dry * inLeft + widenedLeft * earlyLevel * wet;
        right[n] = dry * inRight + widenedRight * earlyLevel * wet;
    }
}

} // namespace sorvel
