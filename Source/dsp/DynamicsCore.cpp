#include "DynamicsCore.h"

#include "VectorMath.h"

#include <array>

namespace sorvel
{

namespace
{
float onePoleCoefficient (double timeSeconds, double sampleRate) noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (timeSeconds * sampleRate)));
}
} // namespace

void DynamicsCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);
    makeupGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    for (auto* smoother : { &thresholdDb, &slope, &kneeDb, &gateDb })
        smoother->coefficient = smoothingCoefficient (sampleRate, 0.050);
    prepared = true;
    clearDetector();
    updateTargets();
    snapSmoothers();
}

void DynamicsCore::snapSmoothers() noexcept
{
    for (auto* smoother : { &makeupGain, &thresholdDb, &slope, &kneeDb, &gateDb })
        smoother->snap();
}

void DynamicsCore::updateTargets() noexcept
{
    const double sidechainHz = clampValue (settings.sidechainHz, 20.0f, 4000.0f);
    sidechainCoefficient = static_cast<float> (1.0 - std::exp (-2.0 * static_cast<double> (pi) * sidechainHz / sampleRate));
    attackCoefficient = onePoleCoefficient (clampValue (settings.attackMs, 0.1f, 120.0f) * 0.001, sampleRate);
    releaseCoefficient = onePoleCoefficient (clampValue (settings.releaseMs, 20.0f, 1800.0f) * 0.001, sampleRate);
    // A quick attack rather than an instant one: the gain would kink on the first peak.
    catchUpCoefficient = std::max (attackCoefficient, onePoleCoefficient (0.003, sampleRate));
    makeupGain.target = std::pow (10.0f, clampValue (settings.makeupDb, -12.0f, 18.0f) / 20.0f);
    thresholdDb.target = clampValue (settings.thresholdDb, -60.0f, 0.0f);
    slope.target = settings.ratio < 1.0f ? 0.0f : 1.0f - 1.0f / std::min (settings.ratio, 20.0f);
    kneeDb.target = clampValue (settings.knee, 0.0f, 1.0f) * 18.0f;
    gateDb.target = clampValue (settings.gateDb, -80.0f, -12.0f);
}

void DynamicsCore::applySettings (const Settings& newSettings, bool resetState) noexcept
{
    settings = newSettings;
    updateTargets();
    if (resetState)
    {
        clearDetector();
        snapSmoothers();
    }
}

void DynamicsCore::clearDetector() noexcept
{
    sidechainLowLeft = 0.0f;
    sidechainLowRight = 0.0f;
    envelope = 0.0f;
    catchUpSamples = 0;
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
}

void DynamicsCore::catchUpWithInput() noexcept
{
    catchUpSamples = static_cast<int> (0.010 * sampleRate);
}

void DynamicsCore::process (float* left, float* right, int numSamples) noexcept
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

// The detector runs sample by sample; the level in dB, the gain computer and the gain then
// go over the whole run at once. No sample depends on where a run starts or ends.
void DynamicsCore::processSpan (float* left, float* right, int numSamples) noexcept
{
    constexpr auto capacity = static_cast<size_t> (maxSpanSamples);
    const auto count = static_cast<size_t> (numSamples);

    // The sidechain high-pass per channel (left in lane 0, right in lane 1), linked by the
    // larger magnitude, then the envelope in lane 0. Attack or release is chosen without a
    // branch: with a noisy level the choice flips unpredictably from sample to sample.
    std::array<float, capacity> floored {};
    {
        using namespace simd;
        Float4 sidechainLow = lanes (sidechainLowLeft, sidechainLowRight, 0.0f, 0.0f);
        Float4 envelopes = broadcast (envelope);
        const Float4 sidechain = broadcast (sidechainCoefficient);
        const Float4 attack = broadcast (attackCoefficient);
        const Float4 release = broadcast (releaseCoefficient);
        const Float4 catchUp = broadcast (catchUpCoefficient);
        const Float4 floor = broadcast (0.000001f);
        const auto catchingUp = static_cast<size_t> (std::min (catchUpSamples, numSamples));
        catchUpSamples -= static_cast<int> (catchingUp);
        for (size_t i = 0; i < count; ++i)
        {
            const Float4 input = lanes (left[i], right[i], 0.0f, 0.0f);
            sidechainLow = flushDenormals (sidechainLow + (input - sidechainLow) * sidechain);
            const Float4 magnitude = abs (input - sidechainLow);
            const Float4 otherMagnitude = swapPairs (magnitude);
            const Float4 level = select (magnitude < otherMagnitude, otherMagnitude, magnitude); // std::max

            const Float4 coefficient = select (level > envelopes, i < catchingUp ? catchUp : attack, release);
            envelopes = flushDenormals (envelopes + (level - envelopes) * coefficient);
            floored[i] = first (select (envelopes < floor, floor, envelopes));
        }
        sidechainLowLeft = first (sidechainLow);
        sidechainLowRight = second (sidechainLow);
        envelope = first (envelopes);
    }

    // Sized for whole groups of four; the lanes past the run are worked out and never used.
    std::array<float, capacity> levelDb {};
    log10sOf (floored.data(), levelDb.data(), numSamples);

    // Sized like levelDb; the lanes past the run hold copies of its last value.
    std::array<float, capacity> threshold, slopes, knee, gate;
    for (auto [smoother, values] : { std::pair { &thresholdDb, &threshold }, std::pair { &slope, &slopes },
                                     std::pair { &kneeDb, &knee }, std::pair { &gateDb, &gate } })
    {
        smoother->stepBlock (values->data(), numSamples);
        std::fill (values->begin() + numSamples, values->end(), (*values)[count - 1]);
    }
    const bool anyKnee = knee[0] > 0.0f || knee[count - 1] > 0.0f;

    // The gain computer, four samples at a time: the knee, the slope above it and the
    // expander below the gate (2 dB per dB, at most 40 dB), each chosen lane by lane.
    std::array<float, capacity> reductionDb, gainExponent;
    for (size_t i = 0; i < count; i += 4)
    {
        using namespace simd;
        const Float4 level = broadcast (20.0f) * load (&levelDb[i]);
        const Float4 overDb = level - load (&threshold[i]);
        Float4 reduction = select (overDb > broadcast (0.0f), load (&slopes[i]) * overDb, broadcast (0.0f));
        if (anyKnee)
        {
            // A lane whose knee is 0 keeps the plain slope: no |over| is below 0.
            const Float4 kneeWidth = load (&knee[i]);
            const Float4 intoKnee = overDb + kneeWidth * broadcast (0.5f);
            const Float4 inKnee = load (&slopes[i]) * intoKnee * intoKnee / (broadcast (2.0f) * kneeWidth);
            reduction = select (abs (overDb) < kneeWidth * broadcast (0.5f), inKnee, reduction);
        }
        const Float4 gateLevel = load (&gate[i]);
        const Float4 gateDepth = broadcast (2.0f) * (gateLevel - level);
        const Float4 expansion = select (broadcast (40.0f) < gateDepth, broadcast (40.0f), gateDepth); // std::min
        reduction = select (level < gateLevel, reduction + expansion, reduction);
        store (&reductionDb[i], reduction);
        store (&gainExponent[i], broadcast (-1.0f) * reduction / broadcast (20.0f));
    }

    std::array<float, capacity> gain, makeup;
    powersOfTen (gainExponent.data(), gain.data(), numSamples);
    makeupGain.stepBlock (makeup.data(), numSamples);

    for (size_t i = 0; i < count; ++i)
        gainReductionDb.store (reductionDb[i], std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i)
    {
        left[i] = left[i] * gain[i] * makeup[i];
        right[i] = right[i] * gain[i] * makeup[i];
    }
}

} // namespace sorvel
