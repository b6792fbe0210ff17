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

/** One control block's step of a gain or coefficient towards its target (a time constant of
    about 30 ms at 48 kHz), landing exactly on it once the rest is beyond hearing. */
void glideTowards (float& value, float target) noexcept
{
    value += (target - value) * (1.0f / 45.0f);
    if (std::fabs (target - value) <= 1.0e-6f * std::max (std::fabs (target), 1.0f))
        value = target;
}

template <size_t n>
void glideTowards (std::array<float, n>& values, const std::array<float, n>& targets) noexcept
{
    for (size_t i = 0; i < n; ++i)
        glideTowards (values[i], targets[i]);
}

/** The straight line from a control block's first value to its last, at a sample. */
float along (float start, float end, float fraction) noexcept { return start + (end - start) * fraction; }
} // namespace

void SpaceCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);

    const int earlyLength = std::max (static_cast<int> (std::floor (sampleRate * longestTapSeconds)), -240) + 256;
    earlyLeft.allocate (earlyLength);
    earlyRight.allocate (earlyLength);

    lateSpanLimit = controlBlockSamples;
    for (int j = 0; j < numLateLines; ++j)
    {
        const auto index = static_cast<size_t> (j);
        lateLengthSamples[index] = static_cast<float> (sampleRate) * lateBaseSeconds[j];
        lateLines[index].allocate (std::max (static_cast<int> (std::floor (lateLengthSamples[index])), 8) + 8);
        lateSpanLimit = std::min (lateSpanLimit, lateLines[index].splitDelay (lateLengthSamples[index]).whole);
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
    derivedValid = false;

    updateControlRate();
    updateControlRate();
    snapSmoothers();
}

void SpaceCore::snapSmoothers() noexcept
{
    for (auto* smoother : { &earlyLevelSmoother, &wetGainSmoother, &dryGainSmoother, &widthSmoother, &lateLevelSmoother })
        smoother->snap();

    // The pattern lands too, and the tap times follow it from this control block on.
    tapBaseSeconds = wanted.tapBaseSeconds;
    tapGainLeft = wanted.tapGainLeft;
    tapGainRight = wanted.tapGainRight;
    lateGain = wanted.lateGain;
    toneCoefficient = wanted.toneCoefficient;
    toneBlend = wanted.toneBlend;
    lateDampingCoefficient = wanted.lateDampingCoefficient;
    motionAmount = wanted.motionAmount;
    tapBaseSpeed.fill (0.0f);
    gliding = false;
    placeTaps();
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

    if (! derivedValid || std::memcmp (&derivedFrom, &settings, sizeof settings) != 0)
    {
        derivedFrom = settings;
        derivedValid = true;
        deriveFromSettings();
    }

    glideTowardsSettings();
    placeTaps();
}

void SpaceCore::placeTaps() noexcept
{
    const float wobble = 0.004f * motionAmount * std::sin (lfoPhase);
    tapSpanLimit = controlBlockSamples;
    for (size_t k = 0; k < static_cast<size_t> (numTaps); ++k)
    {
        tapTimeSeconds[k] = tapBaseSeconds[k] * (1.0f + taps[k].modulationWeight * wobble);
        tapDelaySamples[k] = static_cast<float> (tapTimeSeconds[k] * sampleRate);
        // A gliding tap reads along its way from the last block's time to this one's.
        const float shortest = gliding ? std::min (tapDelaySamples[k], tapDelayStartSamples[k]) : tapDelaySamples[k];
        tapSpanLimit = std::min (tapSpanLimit, earlyLeft.splitDelay (shortest).whole);
    }
}

void SpaceCore::glideTowardsSettings() noexcept
{
    gliding = tapBaseSeconds != wanted.tapBaseSeconds || tapGainLeft != wanted.tapGainLeft
              || tapGainRight != wanted.tapGainRight || lateGain != wanted.lateGain
              || toneCoefficient != wanted.toneCoefficient || toneBlend != wanted.toneBlend
              || lateDampingCoefficient != wanted.lateDampingCoefficient || motionAmount != wanted.motionAmount;
    if (! gliding)
        return;

    blockStart.tapGainLeft = tapGainLeft;
    blockStart.tapGainRight = tapGainRight;
    blockStart.lateGain = lateGain;
    blockStart.toneCoefficient = toneCoefficient;
    blockStart.toneBlend = toneBlend;
    blockStart.lateDampingCoefficient = lateDampingCoefficient;
    tapDelayStartSamples = tapDelaySamples;

    glideTowards (tapGainLeft, wanted.tapGainLeft);
    glideTowards (tapGainRight, wanted.tapGainRight);
    glideTowards (lateGain, wanted.lateGain);
    glideTowards (toneCoefficient, wanted.toneCoefficient);
    glideTowards (toneBlend, wanted.toneBlend);
    glideTowards (lateDampingCoefficient, wanted.lateDampingCoefficient);
    // The wobble's depth sets the tap times, so it glides with them.
    glideTowards (motionAmount, wanted.motionAmount);

    // The taps move at a speed that changes gradually and never bends the reflections' pitch
    // by more than 2 %, slowing down on the way in.
    const float rate = static_cast<float> (sampleRate);
    const float speedLimit = 0.02f * static_cast<float> (controlBlockSamples) / rate;
    const float acceleration = speedLimit / 24.0f;
    for (size_t k = 0; k < static_cast<size_t> (numTaps); ++k)
    {
        const float distance = wanted.tapBaseSeconds[k] - tapBaseSeconds[k];
        const float wantedSpeed = clampValue (distance * 0.05f, -speedLimit, speedLimit);
        tapBaseSpeed[k] += clampValue (wantedSpeed - tapBaseSpeed[k], -acceleration, acceleration);
        tapBaseSeconds[k] += tapBaseSpeed[k];
        if (std::fabs (wanted.tapBaseSeconds[k] - tapBaseSeconds[k]) * rate < 0.01f && std::fabs (tapBaseSpeed[k]) * rate < 0.01f)
        {
            tapBaseSeconds[k] = wanted.tapBaseSeconds[k];
            tapBaseSpeed[k] = 0.0f;
        }
    }
}

void SpaceCore::deriveFromSettings() noexcept
{
    const float rate = static_cast<float> (sampleRate);
    wanted.motionAmount = clampUnit (settings.motion);
    const float gate = clampUnit (settings.gate);
    const float width = clampUnit (settings.width);
    const float depth = clampUnit (settings.depth);
    const float roomMap = clampUnit (settings.roomMap);

    // Gate 0 keeps every tap; gate 1 cuts everything from the tap at 0.25 on, fading the
    // taps just past the cut over 1/8 of the table rather than switching them off.
    const float gateCut = 1.0f - 0.75f * gate;
    const float depthScale = 0.55f + 1.05f * depth;
    for (int k = 0; k < numTaps; ++k)
    {
        const Tap& tap = taps[k];
        const auto index = static_cast<size_t> (k);
        wanted.tapBaseSeconds[index] = (tap.smallRoomSeconds + tap.hallExtraSeconds * roomMap) * depthScale;
        const float gateFactor = gateCut > tap.gateThreshold ? 1.0f
                                                             : std::max (1.0f - 8.0f * (tap.gateThreshold - gateCut), 0.0f);
        wanted.tapGainLeft[index] = (1.0f + tap.pan * width) * tap.gain * gateFactor;
        wanted.tapGainRight[index] = (1.0f - tap.pan * width) * tap.gain * gateFactor;
    }

    // The reflections are always low-passed at 1.2 … 11.2 kHz; above wall tone 0.6 some of
    // the unfiltered signal is blended back in for bright walls.
    const float wallTone = clampUnit (settings.wallTone);
    wanted.toneCoefficient = 1.0f - std::exp (-twoPi * (1200.0f + 10000.0f * wallTone) / rate);
    wanted.toneBlend = std::max (wallTone - 0.6f, 0.0f) * 0.9f;

    const float mixAngle = clampUnit (settings.wetMix) * pi * 0.5f;
    dryGainSmoother.target = std::cos (mixAngle);
    wetGainSmoother.target = std::sin (mixAngle);
    earlyLevelSmoother.target = 0.25f + 0.85f * clampUnit (settings.earlyLevel);
    widthSmoother.target = width;

    // Gain per pass = 10^(-3 t / RT) for a pass of t seconds: every line decays 60 dB in RT.
    const float decaySeconds = std::max ((0.244f + 3.096f * depth) * (1.0f - 0.92f * gate), 0.08f);
    for (size_t j = 0; j < static_cast<size_t> (numLateLines); ++j)
        wanted.lateGain[j] = std::min (std::pow (10.0f, -3.0f * (lateLengthSamples[j] / rate) / decaySeconds), 0.997f);

    const float lateDampingHz = 3.0f * (1800.0f + 9000.0f * wallTone);
    wanted.lateDampingCoefficient = lateDampingHz >= 20000.0f ? 1.0f : 1.0f - std::exp (-twoPi * lateDampingHz / rate);

    lateLevelSmoother.target = 0.55f;

    // 0.1 … 1 Hz, advanced once per control block.
    lfoIncrement = (0.1f + 0.9f * wanted.motionAmount) * twoPi / rate * static_cast<float> (controlBlockSamples);
}

void SpaceCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    int done = 0;
    while (done < numSamples)
    {
        if (controlCountdown <= 0)
        {
            updateControlRate();
            controlCountdown = controlBlockSamples;
        }
        const int span = std::min ({ controlCountdown, numSamples - done, tapSpanLimit, lateSpanLimit });
        processSpan (left + done, right + done, span, controlBlockSamples - controlCountdown);
        controlCountdown -= span;
        done += span;
    }
}

// One run of samples inside a control block, stage by stage: every tap and late-line read of
// the run comes from before it, so each stage is one pass over the run. Every sample meets
// the same arithmetic in the same order as it would alone.
SORVEL_AVX2_CLONES void SpaceCore::processSpan (float* left, float* right, int numSamples, int blockPosition) noexcept
{
    using namespace simd;
    constexpr auto capacity = static_cast<size_t> (controlBlockSamples);
    const auto count = static_cast<size_t> (numSamples);

    std::array<float, capacity> lateLevel, width, earlyLevel, dry, wet;
    lateLevelSmoother.stepBlock (lateLevel.data(), numSamples);
    widthSmoother.stepBlock (width.data(), numSamples);
    earlyLevelSmoother.stepBlock (earlyLevel.data(), numSamples);
    dryGainSmoother.stepBlock (dry.data(), numSamples);
    wetGainSmoother.stepBlock (wet.data(), numSamples);

    // Where each sample of the run lies on a gliding control block's way.
    std::array<float, capacity> way {};
    if (gliding)
        for (size_t i = 0; i < count; ++i)
            way[i] = static_cast<float> (blockPosition + static_cast<int> (i) + 1) / static_cast<float> (controlBlockSamples);

    // Early reflections: the sixteen taps, summed in tap order, then the run is stored.
    std::array<float, capacity> reflectionsLeft {}, reflectionsRight {}, tap;
    for (size_t k = 0; k < static_cast<size_t> (numTaps); ++k)
    {
        if (gliding)
        {
            for (size_t i = 0; i < count; ++i)
            {
                const float delay = along (tapDelayStartSamples[k], tapDelaySamples[k], way[i]);
                reflectionsLeft[i] += along (blockStart.tapGainLeft[k], tapGainLeft[k], way[i]) * earlyLeft.readAhead (static_cast<int> (i), delay);
                reflectionsRight[i] += along (blockStart.tapGainRight[k], tapGainRight[k], way[i]) * earlyRight.readAhead (static_cast<int> (i), delay);
            }
            continue;
        }
        earlyLeft.readAheadBlock (tapDelaySamples[k], tap.data(), numSamples);
        for (size_t i = 0; i < count; ++i)
            reflectionsLeft[i] += tapGainLeft[k] * tap[i];
        earlyRight.readAheadBlock (tapDelaySamples[k], tap.data(), numSamples);
        for (size_t i = 0; i < count; ++i)
            reflectionsRight[i] += tapGainRight[k] * tap[i];
    }
    earlyLeft.writeBlock (left, numSamples);
    earlyRight.writeBlock (right, numSamples);

    // The late lines' reads, four lines side by side per sample.
    std::array<std::array<float, numLateLines>, capacity> delayed;
    {
        std::array<std::array<float, capacity>, numLateLines> byLine;
        for (size_t j = 0; j < static_cast<size_t> (numLateLines); ++j)
            lateLines[j].readAheadBlock (lateLengthSamples[j], byLine[j].data(), numSamples);
        for (size_t i = 0; i < count; ++i)
            for (size_t j = 0; j < static_cast<size_t> (numLateLines); ++j)
                delayed[i][j] = byLine[j][i];
    }

    // The filters that run from sample to sample: the wall tone (left and right in lanes 0
    // and 1) and the late lines' damping (one line per lane).
    std::array<float, capacity> tonedLeft, tonedRight;
    std::array<std::array<float, numLateLines>, capacity> lateOut;
    Float4 tone = lanes (toneStateLeft, toneStateRight, 0.0f, 0.0f);
    Float4 damping = load (lateDampingState.data());
    Float4 toneCoefficients = broadcast (toneCoefficient);
    Float4 toneBlends = broadcast (toneBlend);
    Float4 dampingCoefficients = broadcast (lateDampingCoefficient);
    Float4 gains = load (lateGain.data());
    const Float4 gainsAtStart = load (blockStart.lateGain.data());
    for (size_t i = 0; i < count; ++i)
    {
        if (gliding)
        {
            toneCoefficients = broadcast (along (blockStart.toneCoefficient, toneCoefficient, way[i]));
            toneBlends = broadcast (along (blockStart.toneBlend, toneBlend, way[i]));
            dampingCoefficients = broadcast (along (blockStart.lateDampingCoefficient, lateDampingCoefficient, way[i]));
            gains = gainsAtStart + (load (lateGain.data()) - gainsAtStart) * broadcast (way[i]);
        }
        const Float4 reflections = lanes (reflectionsLeft[i], reflectionsRight[i], 0.0f, 0.0f);
        tone = flushDenormals (tone + (reflections - tone) * toneCoefficients);
        const Float4 toned = tone + (reflections - tone) * toneBlends;
        tonedLeft[i] = first (toned);
        tonedRight[i] = second (toned);

        damping = flushDenormals (damping + (load (delayed[i].data()) - damping) * dampingCoefficients);
        store (lateOut[i].data(), gains * damping);
    }
    toneStateLeft = first (tone);
    toneStateRight = second (tone);
    store (lateDampingState.data(), damping);

    // Half the sum minus each line: the negated 4×4 Householder reflection, lossless, with
    // the early sum fed in alternating polarity.
    std::array<std::array<float, capacity>, numLateLines> written;
    for (size_t i = 0; i < count; ++i)
    {
        const auto& out = lateOut[i];
        const float feed = 0.25f * (tonedLeft[i] + tonedRight[i]);
        const float half = 0.5f * (out[0] + out[1] + out[2] + out[3]);
        const Float4 shared = lanes (feed + half, half - feed, feed + half, half - feed);
        alignas (16) float values[numLateLines];
        store (values, softSaturate (shared - load (out.data())));
        for (size_t j = 0; j < static_cast<size_t> (numLateLines); ++j)
            written[j][i] = values[j];
    }
    for (size_t j = 0; j < static_cast<size_t> (numLateLines); ++j)
        lateLines[j].writeBlock (written[j].data(), numSamples);

    for (size_t i = 0; i < count; ++i)
    {
        const auto& out = lateOut[i];
        const float lateLeft = lateLevel[i] * (out[0] - out[1] + out[2] - out[3]);
        const float lateRight = lateLevel[i] * (out[0] + out[1] - out[2] - out[3]);

        const float wetLeft = tonedLeft[i] + lateLeft;
        const float wetRight = tonedRight[i] + lateRight;
        const float wetMid = 0.5f * (wetLeft + wetRight);
        const float widenedLeft = wetMid + (wetLeft - wetMid) * width[i];
        const float widenedRight = wetMid + (wetRight - wetMid) * width[i];

        left[i] = dry[i] * left[i] + widenedLeft * earlyLevel[i] * wet[i];
        right[i] = dry[i] * right[i] + widenedRight * earlyLevel[i] * wet[i];
    }
}

} // namespace sorvel
