/*
 * Compares a reverb core with hand calculations, first in its derived coefficients and then in its
 * sound. The coefficient tests prepare a core, apply settings with a reset and read its public
 * fields without processing any audio. The others send an impulse or noise through it and measure
 * when the wet signal starts, how fast each band decays and whether the channels match. All of
 * them run at 48 kHz and start from the default parameters, changing just the fields a case needs,
 * so a new default can shift many expected values.
 */
#include "ReverbCore.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace sorvel::test
{
namespace
{

constexpr double rate48k = 48000.0;

// Each change pairs a pointer to a member with its value, so a case names the fields it alters and
// the rest keep their defaults. Changes are applied in order; if a field is listed twice, the
// later value wins.
ReverbParameters defaultsWith (std::initializer_list<std::pair<float ReverbParameters::*, float>> changes)
{
    ReverbParameters settings;
    for (const auto& [field, value] : changes)
        (settings.*field) = value;
    return settings;
}

ReverbCore preparedCore (const ReverbParameters& settings, double sampleRate = rate48k)
{
    ReverbCore core;
    core.prepare (sampleRate, 512);
    // The reset brings current values level with their targets, which lets tests read smoothed
    // gains and line lengths before any block is processed.
    core.applySettings (settings, true);
    return core;
}

TEST (ReverbCoreLineLengths, DefaultSizeGivesTheNextPrimeOfEachScaledBaseLength)
{
    // n = floor(1.1648 × base × 48000), then the next prime: 0.0297 s → 1660.6 → 1663,
    // 0.1139 s → 6368.2 → 6373.
    const float expected[ReverbCore::numTankLines] = { 1663, 2081, 2347, 2999, 3449, 4153, 4993, 6373 };
    const ReverbCore core = preparedCore (ReverbParameters {});
    for (size_t i = 0; i < static_cast<size_t> (ReverbCore::numTankLines); ++i)
    {
        // Exact comparison is sound here: the lengths are whole numbers far below 2^24, so a float
        // holds them without rounding.
        EXPECT_EQ (core.targetLengthSamples[i], expected[i]) << "line " << i;
        EXPECT_EQ (core.currentLengthSamples[i], expected[i]) << "line " << i << " after reset";
    }
}

struct WorkedValue
{
    const char* why;
    ReverbParameters settings;
    // A plain function pointer, so one table can check unrelated fields through the small readers
    // below.
    float (*read) (const ReverbCore&);
    float expected;
    // Zero demands an exact match, used where the result is a whole number or sits at a limit.
    float tolerance;
};

void PrintTo (const WorkedValue& c, std::ostream* os) { *os << c.why; }

class ReverbCoreWorkedValue : public ::testing::TestWithParam<WorkedValue>
{
};

TEST_P (ReverbCoreWorkedValue, MatchesTheHandCalculation)
{
    const WorkedValue& c = GetParam();
    const ReverbCore core = preparedCore (c.settings);
    EXPECT_NEAR (c.read (core), c.expected, c.tolerance) << c.why;
}

float midGain0 (const ReverbCore& core) { return core.midBandGain[0]; }
float midGain7 (const ReverbCore& core) { return core.midBandGain[7]; }
float lowGain0 (const ReverbCore& core) { return core.lowBandGain[0]; }
float lowGain7 (const ReverbCore& core) { return core.lowBandGain[7]; }
float lateNormalisation (const ReverbCore& core) { return core.lateNormalisation; }
float damping (const ReverbCore& core) { return core.dampingCoefficient; }
float line0Length (const ReverbCore& core) { return core.targetLengthSamples[0]; }
float preDelayTarget (const ReverbCore& core) { return core.preDelaySmoother.target; }
// The dry and wet gains are read as current values, so these rows also check that the reset
// skipped the glide; the pre-delay is read as a target.
float dryGain (const ReverbCore& core) { return core.dryGainSmoother.current; }
float wetGain (const ReverbCore& core) { return core.wetGainSmoother.current; }

// Rows with {} depend on the defaults, such as rt 5.8 s and bass factor 1.32. In the first row a
// pass lasts 1663 / 48000 = 0.03465 s, which costs 60 x 0.03465 / 5.8 = 0.358 dB, a gain of
// 0.9596. In the 800 Hz floor row, 1 - exp(-2π x 800 / 48000) = 0.0994.
const WorkedValue workedValues[] = {
    // gain per pass = 10^(-3 t / rt) with t = line length / 48000
    { "mid gain, line 0: t = 1663/48000, rt 5.8 s", {}, midGain0, 0.95958f, 5e-5f },
    { "mid gain, line 7: t = 6373/48000, rt 5.8 s", {}, midGain7, 0.85374f, 5e-5f },
    { "low gain, line 0: rt 5.8 × 1.32 = 7.656 s", {}, lowGain0, 0.96922f, 5e-5f },
    { "low gain, line 7: rt 7.656 s", {}, lowGain7, 0.88710f, 5e-5f },
    { "low gain, line 0 at rt 24 s × bass 2.4 = 57.6 s", defaultsWith ({ { &ReverbParameters::rtMid, 24.0f }, { &ReverbParameters::bassMult, 2.4f } }), lowGain0, 0.995854f, 5e-6f },
    { "late normalisation: (sqrt((2 - a)/a))^0.75 / 1.4 × (mean(1 - g²)/0.17)^0.25", {}, lateNormalisation, 0.741f, 5e-4f },
    // damping corner = 3 × highCutHz; coefficient = 1 - exp(-2π fc / 48000)
    { "high cut 6600 Hz: damping at 19.8 kHz", {}, damping, 0.92512f, 5e-5f },
    { "high cut 6666.67 Hz: 20 kHz, damping open", defaultsWith ({ { &ReverbParameters::highCutHz, 6666.67f } }), damping, 1.0f, 0.0f },
    { "high cut 15000 Hz: damping open", defaultsWith ({ { &ReverbParameters::highCutHz, 15000.0f } }), damping, 1.0f, 0.0f },
    { "high cut 200 Hz: 600 Hz raised to the 800 Hz floor", defaultsWith ({ { &ReverbParameters::highCutHz, 200.0f } }), damping, 0.099423f, 5e-6f },
    // scale = 0.74 + 0.36 × size, within 0.74 … 1.42; line 0 = next prime of floor(scale × 0.0297 × 48000)
    { "size 0.3: scale 0.848, 1208.9 → 1213", defaultsWith ({ { &ReverbParameters::size, 0.3f } }), line0Length, 1213.0f, 0.0f },
    { "size 0 is clamped to 0.3", defaultsWith ({ { &ReverbParameters::size, 0.0f } }), line0Length, 1213.0f, 0.0f },
    { "size 1.9: scale 1.424 capped at 1.42, 2024.4 → 2027", defaultsWith ({ { &ReverbParameters::size, 1.9f } }), line0Length, 2027.0f, 0.0f },
    { "pre-delay 32 ms: 1536 samples plus the one-sample minimum", {}, preDelayTarget, 1537.0f, 0.0f },
    // equal-power mix: dry = cos(mix π/2), wet = sin(mix π/2)
    { "mix 0: dry only", defaultsWith ({ { &ReverbParameters::mix, 0.0f } }), dryGain, 1.0f, 0.0f },
    { "mix 0: no wet", defaultsWith ({ { &ReverbParameters::mix, 0.0f } }), wetGain, 0.0f, 0.0f },
    { "mix 0.5: dry at 0.7071", defaultsWith ({ { &ReverbParameters::mix, 0.5f } }), dryGain, 0.70711f, 1e-5f },
    { "mix 0.5: wet at 0.7071", defaultsWith ({ { &ReverbParameters::mix, 0.5f } }), wetGain, 0.70711f, 1e-5f },
    { "mix 1: no dry", defaultsWith ({ { &ReverbParameters::mix, 1.0f } }), dryGain, 0.0f, 1e-7f },
    { "mix 1: wet only", defaultsWith ({ { &ReverbParameters::mix, 1.0f } }), wetGain, 1.0f, 0.0f },
};

INSTANTIATE_TEST_SUITE_P (AtDefaultsAnd48k, ReverbCoreWorkedValue, ::testing::ValuesIn (workedValues));

struct PreDelayCase
{
    float preDelayMs;
    // Index of the first audible output: 48 samples per millisecond plus the one-sample minimum,
    // so 180 ms gives 8640 + 1 = 8641 and 0 ms gives 1.
    int firstWetSample;
};

void PrintTo (const PreDelayCase& c, std::ostream* os) { *os << c.preDelayMs << " ms"; }

class ReverbCorePreDelay : public ::testing::TestWithParam<PreDelayCase>
{
};

TEST_P (ReverbCorePreDelay, EarlyOutputStartsAfterThePreDelay)
{
    // The diffusers pass -g × input straight through, so the early output starts exactly
    // when the pre-delayed impulse reaches them; the tank answers only a line length later.
    const PreDelayCase& c = GetParam();
    ReverbCore core = preparedCore (defaultsWith ({ { &ReverbParameters::preDelayMs, c.preDelayMs },
                                                    { &ReverbParameters::mix, 1.0f } }));
    // The 64 extra samples let a slightly late start show up as its real index. They are far fewer
    // than the shortest tank line, so the early output is what gets detected.
    StereoBuffer buffer = impulse (c.firstWetSample + 64);
    processInBlocks (core, buffer, 512);

    // mix 1 leaves cos(π/2) ≈ -4e-8 of dry signal, far below this threshold.
    constexpr float silence = 1.0e-6f;
    // -1 means nothing heard yet. A channel that stays silent keeps it and fails the comparison
    // below.
    int firstLeft = -1, firstRight = -1;
    for (int i = 0; i < buffer.size() && (firstLeft < 0 || firstRight < 0); ++i)
    {
        if (firstLeft < 0 && std::fabs (buffer.left[static_cast<size_t> (i)]) > silence)
            firstLeft = i;
        if (firstRight < 0 && std::fabs (buffer.right[static_cast<size_t> (i)]) > silence)
            firstRight = i;
    }
    EXPECT_EQ (firstLeft, c.firstWetSample) << "pre-delay " << c.preDelayMs << " ms; output in "
                                            << writeWav ("reverb_predelay.wav", buffer, rate48k);
    EXPECT_EQ (firstRight, c.firstWetSample);
}

INSTANTIATE_TEST_SUITE_P (At48k, ReverbCorePreDelay,
                          ::testing::Values (PreDelayCase { 32.0f, 1537 }, PreDelayCase { 0.0f, 1 },
                                             PreDelayCase { 180.0f, 8641 }));

// One frequency band and the decay time it should show; the tank has separate low and mid gains,
// so the two bands decay at different rates.
struct DecayBand
{
    const char* name;
    double centreHz;
    double expectedRt60Seconds;
    double toleranceSeconds;
};

class ReverbCoreDecay : public ::testing::TestWithParam<DecayBand>
{
};

TEST_P (ReverbCoreDecay, ImpulseResponseDecaysAtTheSetRt60)
{
    const DecayBand& band = GetParam();
    ReverbCore core = preparedCore (defaultsWith ({ { &ReverbParameters::mix, 1.0f } }));
    // 14 s outlasts the slower band: at 7.656 s per 60 dB the low end has fallen by about 110 dB
    // when the response stops.
    StereoBuffer response = impulse (static_cast<int> (14.0 * rate48k));
    processInBlocks (core, response, 512);

    std::vector<float> mono (response.left.size());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (response.left[i] + response.right[i]);
    // The band is isolated before the decay is measured. Unfiltered, the longer low-frequency tail
    // would mix with the mid one and the result would fit neither time.
    const double rt60 = schroederRt60Seconds (bandPass (mono, rate48k, band.centreHz, 1.4), rate48k);

    // With 0.3 s either way, mid accepts 5.5 to 6.1 s and low about 7.36 to 7.96 s. The ranges do
    // not overlap, so swapped band gains would fail.
    EXPECT_NEAR (rt60, band.expectedRt60Seconds, band.toleranceSeconds)
        << band.name << " band around " << band.centreHz << " Hz; response in "
        << writeWav ("reverb_decay_" + std::string (band.name) + ".wav", response, rate48k);
}

// The octave around 1 kHz is well above the 500 Hz crossover and well below the 19.8 kHz
// damping, whose in-loop loss already shortens the decay by 2 kHz (about 5.4 s there).
INSTANTIATE_TEST_SUITE_P (DefaultsAt48k, ReverbCoreDecay,
                          ::testing::Values (DecayBand { "mid", 1000.0, 5.8, 0.3 },
                                             DecayBand { "low", 125.0, 5.8 * 1.32, 0.3 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ReverbCoreSpread, ZeroSpreadMakesTheWetSignalMono)
{
    // Fully wet, because dry signal would carry the input's own channel differences into the
    // output and hide the effect of the spread.
    ReverbCore core = preparedCore (defaultsWith ({ { &ReverbParameters::spread, 0.0f }, { &ReverbParameters::mix, 1.0f } }));
    StereoBuffer buffer = whiteNoise (static_cast<int> (0.5 * rate48k), 0.5f);
    processInBlocks (core, buffer, 512);

    // Only the -4e-8 dry residue of mix 1 may differ between the channels.
    float largestDifference = 0.0f;
    for (size_t i = 0; i < buffer.left.size(); ++i)
        largestDifference = std::max (largestDifference, std::fabs (buffer.left[i] - buffer.right[i]));
    // The limit is 25 times the 4e-8 residue, which leaves room for that residue but not for an
    // audible stereo difference.
    EXPECT_LT (largestDifference, 1.0e-6f) << writeWav ("reverb_spread0.wav", buffer, rate48k);
}

} // namespace
} // namespace sorvel::test
