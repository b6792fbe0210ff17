/*
 * Renders a unit impulse through a private reverb and reduces the stereo response to decibel
 * levels relative to the loudest bucket. The host rate is bounded first, because the rate and the
 * decay settings together fix the buffer length; the buffers are then processed in place, bucketed
 * and packed into a property object. A cancelled render yields an empty optional, not a partial
 * envelope.
 */
#include "ImpulseResponsePreview.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbel
{

namespace
{
bool cancelled (const std::atomic<bool>& cancel) noexcept
{
    return cancel.load (std::memory_order_acquire);
}

// std::max (low, std::min (v, high)) rather than a clamp: a NaN falls to the lower bound
// instead of reaching an integer conversion.
double clampOrLow (double value, double low, double high) noexcept
{
    // Comparisons with a NaN are false, so each call returns its first argument: min passes the
    // NaN on, max then returns low. Swapping the arguments would let the NaN through.
    return std::max (low, std::min (value, high));
}

bool renderInPlace (sorvel::ReverbCore& core, std::vector<float>& left, std::vector<float>& right,
                    const std::atomic<bool>& cancel)
{
    const int numSamples = static_cast<int> (left.size());

    for (int start = 0; start < numSamples; start += impulse_response::blockSamples)
    {
        if (cancelled (cancel))
            return false;

        // The last block may be short: 33075 samples end with one of 307.
        const int blockLength = std::min (impulse_response::blockSamples, numSamples - start);
        core.process (left.data() + start, right.data() + start, blockLength);
    }

    return true;
}

/** Loudest per-sample RMS of the two channels in each bucket. */
std::vector<float> bucketLevels (const std::vector<float>& left, const std::vector<float>& right)
{
    const auto numSamples = static_cast<int64_t> (left.size());
    std::vector<float> levels (impulse_response::bucketCount, 0.0f);

    for (int bucket = 0; bucket < impulse_response::bucketCount; ++bucket)
    {
        // Multiplying before dividing makes each bucket start where the previous one ended, so no
        // sample is lost: 2048 samples give edges 0, 21, 42, 64.
        const auto first = numSamples * bucket / impulse_response::bucketCount;
        const auto end = std::max (numSamples * (bucket + 1) / impulse_response::bucketCount, first + 1);
        float level = 0.0f;

        for (auto i = first; i < end; ++i)
        {
            const auto l = left[static_cast<size_t> (i)];
            const auto r = right[static_cast<size_t> (i)];
            level = std::max (level, std::sqrt ((l * l + r * r) * 0.5f));
        }

        levels[static_cast<size_t> (bucket)] = level;
    }

    return levels;
}

double levelDb (float level, float peak) noexcept
{
    const auto ratio = static_cast<double> (level) / static_cast<double> (peak);
    // The cut-off keeps a zero ratio out of the logarithm; its -120 is then raised to the floor. A
    // ratio of 0.1 gives -20 dB.
    const auto db = ratio < 1.0e-6 ? -120.0 : 20.0 * std::log10 (std::min (ratio, 1.0));
    return juce::jlimit (static_cast<double> (impulse_response::floorDb), 0.0, db);
}
} // namespace

double impulseResponseRenderRateHz (double hostSampleRate) noexcept
{
    return clampOrLow (hostSampleRate, impulse_response::minimumRateHz, impulse_response::maximumRateHz);
}

int impulseResponseLengthSamples (const sorvel::ReverbParameters& settings, double renderRateHz) noexcept
{
    const auto midDecaySeconds = clampOrLow (settings.rtMid, 0.2, 24.0);
    // A multiplier below 1 makes the low band the shorter one, hence the maximum below. With 2 s,
    // 1.5 and 20 ms the sum is 1.2 x 3 + 0.6 + 0.02 = 4.22 s.
    const auto lowDecaySeconds = midDecaySeconds * clampOrLow (settings.bassMult, 0.4, 2.4);
    // 1.2 x an RT60 is the time to fall 72 dB, the view's floor; then a margin and the pre-delay.
    const auto seconds = clampOrLow (1.2 * std::max (midDecaySeconds, lowDecaySeconds) + 0.6
                                         + static_cast<double> (settings.preDelayMs) / 1000.0,
                                     1.5, 40.0);
    return std::max (static_cast<int> (renderRateHz * seconds), 2048);
}

std::optional<juce::var> renderImpulseResponse (sorvel::ReverbParameters settings,
                                                double hostSampleRate,
                                                const std::atomic<bool>& cancel)
{
    settings.mix = 1.0f;
    settings.inputGain = 1.0f;
    settings.outputGain = 1.0f;

    const auto rateHz = impulseResponseRenderRateHz (hostSampleRate);
    const auto numSamples = impulseResponseLengthSamples (settings, rateHz);
    std::vector<float> levels;

    {
        // This scope frees the core and both buffers, about 15 MB at 40 s and 48 kHz, before the
        // result is built.
        sorvel::ReverbCore core;
        core.prepare (rateHz, impulse_response::blockSamples);
        core.params = settings;
        // The settings must be in place before this update, and all of it before the first block,
        // as the impulse sits in the very first sample.
        core.coefficientsDirty = true;
        core.updateCoefficients();
        core.snapSmoothers();

        std::vector<float> left (static_cast<size_t> (numSamples), 0.0f);
        std::vector<float> right (static_cast<size_t> (numSamples), 0.0f);
        left[0] = 1.0f;
        right[0] = 1.0f;

        if (! renderInPlace (core, left, right, cancel))
            return std::nullopt;

        levels = bucketLevels (left, right);
    }

    // Catches a cancel that arrived during the last block or the bucketing, after the loop's final
    // check.
    if (cancelled (cancel))
        return std::nullopt;

    // The lower bound keeps a silent render from dividing by zero; all its levels then come out at
    // the floor.
    const auto peak = std::max (*std::max_element (levels.begin(), levels.end()), 1.0e-6f);
    juce::Array<juce::var> levelsDb;
    levelsDb.ensureStorageAllocated (impulse_response::bucketCount);

    for (auto level : levels)
        levelsDb.add (levelDb (level, peak));

    auto* result = new juce::DynamicObject();
    result->setProperty ("kind", "measured-dsp-ir");
    result->setProperty ("sampleRate", rateHz);
    result->setProperty ("lengthSeconds", numSamples / rateHz);
    result->setProperty ("bucketCount", impulse_response::bucketCount);
    // These three go out as the caller gave them, without the bounds used for the length.
    result->setProperty ("preDelayMs", settings.preDelayMs);
    result->setProperty ("rtMid", settings.rtMid);
    result->setProperty ("bassMult", settings.bassMult);
    result->setProperty ("levelsDb", levelsDb);
    result->setProperty ("peak", peak);
    return juce::var (result);
}

} // namespace orbel
