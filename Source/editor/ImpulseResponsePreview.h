#pragma once

#include <ReverbCore.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace orbel
{

/** The reverb's measured decay envelope for the page's reverb view: a unit impulse rendered
    offline through a private ReverbCore, reduced to 96 time buckets in dB below the loudest.
    Pure and self-contained, so the editor can run it on its job thread. */
namespace impulse_response
{
constexpr int bucketCount = 96;
constexpr int blockSamples = 1024;
constexpr double minimumRateHz = 22050.0;
constexpr double maximumRateHz = 48000.0;
constexpr float floorDb = -72.0f;
}

/** The host's rate held to 22050..48000 Hz: a 96 kHz host renders at 48 kHz. */
double impulseResponseRenderRateHz (double hostSampleRate) noexcept;

/** Long enough for the slower of the two decay bands to fall well below the view's floor,
    plus the pre-delay; between 1.5 s and 40 s, and at least 2048 samples. */
int impulseResponseLengthSamples (const sorvel::ReverbParameters& settings, double renderRateHz) noexcept;

/** Renders the envelope of `settings` (mix and gains are forced to fully wet at unity) and
    returns the "sorvelImpulseResponse" payload. `cancel` is read before every 1024-sample
    block; once it is set the render stops and returns nothing. */
std::optional<juce::var> renderImpulseResponse (sorvel::ReverbParameters settings,
                                                double hostSampleRate,
                                                const std::atomic<bool>& cancel);

} // namespace orbel
