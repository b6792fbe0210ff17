#include "DynamicsCore.h"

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

    for (int n = 0; n < numSamples; ++n)
    {
        const float inLeft = left[n];
        const float inRight = right[n];

        // One-pole high-pass per channel, linked by the larger magnitude.
        sidechainLowLeft = flushDenormal (sidechainLowLeft + (inLeft - sidechainLowLeft) * sidechainCoefficient);
        sidechainLowRight = flushDenormal (sidechainLowRight + (inRight - sidechainLowRight) * sidechainCoefficient);
        const float level = std::max (std::fabs (inLeft - sidechainLowLeft), std::fabs (inRight - sidechainLowRight));

        const float coefficient = level > envelope ? attackCoefficient : releaseCoefficient;
        envelope = flushDenormal (envelope + (level - envelope) * coefficient);

        const float levelDb = 20.0f * std::log10 (std::max (envelope, 0.000001f));
        const float overDb = levelDb - thresholdDb;

        float reductionDb = 0.0f;
        if (kneeDb > 0.0f && std::fabs (overDb) < kneeDb * 0.5f)
        {
            const float intoKnee = overDb + kneeDb * 0.5f;
            reductionDb = slope * intoKnee * intoKnee / (2.0f * kneeDb);
        }
        else if (overDb > 0.0f)
        {
            reductionDb = slope * overDb;
        }

        if (levelDb < gateDb)
            reductionDb += std::min (2.0f * (gateDb - levelDb), 40.0f);

        const float gain = std::pow (10.0f, -reductionDb / 20.0f);
        const float makeup = makeupGain.step();
        gainReductionDb.store (reductionDb, std::memory_order_relaxed);

        left[n] = inLeft * gain * makeup;
        right[n] = inRight * gain * makeup;
    }
}

} // namespace sorvel
