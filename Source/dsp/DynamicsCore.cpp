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
    prepared = true;
    clearDetector();
    updateTargets();
    makeupGain.snap();
}

void DynamicsCore::updateTargets() noexcept
{
    const double sidechainHz = clampValue (settings.sidechainHz, 20.0f, 4000.0f);
    sidechainCoefficient = static_cast<float> (1.0 - std::exp (-2.0 * static_cast<double> (pi) * sidechainHz / sampleRate));
    attackCoefficient = onePoleCoefficient (clampValue (settings.attackMs, 0.1f, 120.0f) * 0.001, sampleRate);
    releaseCoefficient = onePoleCoefficient (clampValue (settings.releaseMs, 20.0f, 1800.0f) * 0.001, sampleRate);
    makeupGain.target = std::pow (10.0f, clampValue (settings.makeupDb, -12.0f, 18.0f) / 20.0f);
}

void DynamicsCore::applySettings (const Settings& newSettings, bool resetState) noexcept
{
    settings = newSettings;
    updateTargets();
    if (resetState)
    {
        clearDetector();
        makeupGain.snap();
    }
}

void DynamicsCore::clearDetector() noexcept
{
    sidechainLowLeft = 0.0f;
    sidechainLowRight = 0.0f;
    envelope = 0.0f;
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
}

void DynamicsCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    const float thresholdDb = clampValue (settings.thresholdDb, -60.0f, 0.0f);
    const float slope = settings.ratio < 1.0f ? 0.0f : 1.0f - 1.0f / std::min (settings.ratio, 20.0f);
    const float kneeDb = clampValue (settings.knee, 0.0f, 1.0f) * 18.0f;
    const float gateDb = clampValue (settings.gateDb, -80.0f, -12.0f);

    for (int done = 0; done < numSamples;)
    {
        const int span = std::min (numSamples - done, maxSpanSamples);
        processSpan (left + done, right + done, span, thresholdDb, slope, kneeDb, gateDb);
        done += span;
    }
}

// The detector runs sample by sample; the level in dB, the gain computer and the gain then
// go over the whole run at once. No sample depends on where a run starts or ends.
void DynamicsCore::processSpan (float* left, float* right, int numSamples, float thresholdDb, float slope, float kneeDb, float gateDb) noexcept
{
    constexpr auto capacity = static_cast<size_t> (maxSpanSamples);
    const auto count = static_cast<size_t> (numSamples);

    // One-pole high-pass per channel, linked by the larger magnitude.
    std::array<float, capacity> floored {};
    for (size_t i = 0; i < count; ++i)
    {
        sidechainLowLeft = flushDenormal (sidechainLowLeft + (left[i] - sidechainLowLeft) * sidechainCoefficient);
        sidechainLowRight = flushDenormal (sidechainLowRight + (right[i] - sidechainLowRight) * sidechainCoefficient);
        const float level = std::max (std::fabs (left[i] - sidechainLowLeft), std::fabs (right[i] - sidechainLowRight));

        const float coefficient = level > envelope ? attackCoefficient : releaseCoefficient;
        envelope = flushDenormal (envelope + (level - envelope) * coefficient);
        floored[i] = std::max (envelope, 0.000001f);
    }

    std::array<float, capacity> levelDb;
    log10sOf (floored.data(), levelDb.data(), numSamples);

    std::array<float, capacity> reductionDb, gainExponent;
    for (size_t i = 0; i < count; ++i)
    {
        levelDb[i] *= 20.0f;
        const float overDb = levelDb[i] - thresholdDb;

        float reduction = 0.0f;
        if (kneeDb > 0.0f && std::fabs (overDb) < kneeDb * 0.5f)
        {
            const float intoKnee = overDb + kneeDb * 0.5f;
            reduction = slope * intoKnee * intoKnee / (2.0f * kneeDb);
        }
        else if (overDb > 0.0f)
        {
            reduction = slope * overDb;
        }

        if (levelDb[i] < gateDb)
            reduction += std::min (2.0f * (gateDb - levelDb[i]), 40.0f);

        reductionDb[i] = reduction;
        gainExponent[i] = -reduction / 20.0f;
    }

    std::array<float, capacity> gain, makeup;
    powersOfTen (gainExponent.data(), gain.data(), numSamples);
    makeupGain.stepBlock (makeup.data(), numSamples);

    for (size_t i = 0; i < count; ++i)
    {
        gainReductionDb.store (reductionDb[i], std::memory_order_relaxed);
        left[i] = left[i] * gain[i] * makeup[i];
        right[i] = right[i] * gain[i] * makeup[i];
    }
}

} // namespace sorvel
