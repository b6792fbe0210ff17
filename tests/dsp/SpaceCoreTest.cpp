/*
 * Checks values that SpaceCore derives from its settings, and one property of its audio output, at
 * 48 kHz. The tests change a few default settings through defaultsWith and get a configured core
 * from preparedCore. The gate and worked-value tests then read the core's members without
 * processing audio, while the width test runs noise through it and compares the two channels.
 */
#include "SpaceCore.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace sorvel::test
{
namespace
{

constexpr double rate48k = 48000.0;

// Each pair holds a pointer to a member of Settings and its new value; fields not listed keep
// their defaults. Pairs are applied in order, so if a field is listed twice the last value wins.
SpaceCore::Settings defaultsWith (std::initializer_list<std::pair<float SpaceCore::Settings::*, float>> changes)
{
    SpaceCore::Settings settings;
    for (const auto& [field, value] : changes)
        (settings.*field) = value;
    return settings;
}

SpaceCore preparedCore (const SpaceCore::Settings& settings)
{
    SpaceCore core;
    core.prepare (rate48k, 512);
    core.applySettings (settings, true);
    return core;
}

struct GatedTap
{
    int tap;
    float tableGain;
    float gateFactor;
    const char* why;
};

void PrintTo (const GatedTap& c, std::ostream* os) { *os << "tap " << c.tap; }

class SpaceCoreGate : public ::testing::TestWithParam<GatedTap>
{
};

TEST_P (SpaceCoreGate, FullGateKeepsOnlyTheFirstSixTaps)
{
    // gate 1: cut t = 1 - 0.75 = 0.25; a tap with threshold T ≥ t keeps max(1 - 8 (T - t), 0).
    // Width 0 takes the pan out of the gains, leaving table gain × gate factor.
    const GatedTap& c = GetParam();
    const SpaceCore core = preparedCore (defaultsWith ({ { &SpaceCore::Settings::gate, 1.0f }, { &SpaceCore::Settings::width, 0.0f } }));
    const auto k = static_cast<size_t> (c.tap);
    EXPECT_NEAR (core.tapGainLeft[k], c.tableGain * c.gateFactor, 1e-4f) << c.why;
    EXPECT_NEAR (core.tapGainRight[k], c.tableGain * c.gateFactor, 1e-4f) << c.why;
}

// The taps bracket both corners of the gate curve: the cut at T = 0.25 lies between taps 3 and 4,
// and the factor reaches 0 at T = 0.25 + 1/8 = 0.375, between taps 5 and 6.
INSTANTIATE_TEST_SUITE_P (
    At48k, SpaceCoreGate,
    ::testing::Values (GatedTap { 0, 0.92f, 1.0f, "T = 0: untouched" },
                       GatedTap { 3, -0.69f, 1.0f, "T = 0.2 < 0.25: untouched" },
                       GatedTap { 4, 0.61f, 0.8667f, "T = 4/15: 1 - 8 × 0.01667" },
                       GatedTap { 5, -0.57f, 0.3333f, "T = 5/15: 1 - 8 × 0.08333" },
                       GatedTap { 6, 0.52f, 0.0f, "T = 0.4: 1 - 8 × 0.15 < 0" },
                       GatedTap { 15, -0.19f, 0.0f, "T = 1: silent" }));

struct WorkedValue
{
    const char* why;
    SpaceCore::Settings settings;
    // Picks the one value of the prepared core that the case is about, so a single test body
    // serves unrelated members.
    float (*read) (const SpaceCore&);
    float expected;
    // 0 demands an exact match.
    float tolerance;
};

void PrintTo (const WorkedValue& c, std::ostream* os) { *os << c.why; }

class SpaceCoreWorkedValue : public ::testing::TestWithParam<WorkedValue>
{
};

TEST_P (SpaceCoreWorkedValue, MatchesTheHandCalculation)
{
    const WorkedValue& c = GetParam();
    const SpaceCore core = preparedCore (c.settings);
    EXPECT_NEAR (c.read (core), c.expected, c.tolerance) << c.why;
}

float lateGain0 (const SpaceCore& core) { return core.lateGain[0]; }
float lateDamping (const SpaceCore& core) { return core.lateDampingCoefficient; }
float toneBlend (const SpaceCore& core) { return core.toneBlend; }
// Reads current rather than target, so the cases pass only if the smoother has already reached its
// value when preparedCore returns; no audio is processed to move it there.
float earlyLevel (const SpaceCore& core) { return core.earlyLevelSmoother.current; }

using S = SpaceCore::Settings;

// Wall tones 0.54 and 0.55 sit on either side of the point where the damping opens. At 0.54 the
// expected coefficient is 1 - exp(-2π × 19980 / 48000) = 1 - exp(-2.6154) = 0.92686.
const WorkedValue workedValues[] = {
    // late gain per pass = 10^(-3 × 0.0311 s / RT), RT = max((0.244 + 3.096 depth)(1 - 0.92 gate), 0.08)
    { "gate 1, depth 1: RT = 0.08 × 3.34 = 0.2672 s", defaultsWith ({ { &S::gate, 1.0f }, { &S::depth, 1.0f } }), lateGain0, 0.447531f, 1e-5f },
    { "gate 1, depth 0: RT floored at 0.08 s", defaultsWith ({ { &S::gate, 1.0f }, { &S::depth, 0.0f } }), lateGain0, 0.068195f, 1e-5f },
    // late damping at 3 × (1800 + 9000 wallTone) Hz, open from 20 kHz (wallTone 0.5407)
    { "wall tone 0.55: 21.45 kHz, damping open", defaultsWith ({ { &S::wallTone, 0.55f } }), lateDamping, 1.0f, 0.0f },
    { "wall tone 0.54: 19.98 kHz", defaultsWith ({ { &S::wallTone, 0.54f } }), lateDamping, 0.926860f, 1e-5f },
    { "wall tone 0.5: reflections fully low-passed", defaultsWith ({ { &S::wallTone, 0.5f } }), toneBlend, 0.0f, 0.0f },
    { "wall tone 1: 0.4 × 0.9 of the unfiltered reflections", defaultsWith ({ { &S::wallTone, 1.0f } }), toneBlend, 0.36f, 1e-6f },
    { "early level 0 still passes 0.25 of the wet signal", defaultsWith ({ { &S::earlyLevel, 0.0f } }), earlyLevel, 0.25f, 1e-6f },
    { "early level 1 lifts the wet signal to 1.1", defaultsWith ({ { &S::earlyLevel, 1.0f } }), earlyLevel, 1.1f, 1e-6f },
};

INSTANTIATE_TEST_SUITE_P (At48k, SpaceCoreWorkedValue, ::testing::ValuesIn (workedValues));

TEST (SpaceCoreWidth, ZeroWidthMakesTheWetSignalMono)
{
    SpaceCore core = preparedCore (defaultsWith ({ { &S::width, 0.0f }, { &S::wetMix, 1.0f } }));
    // The two noise channels are independent, so matching outputs must come from the core and not
    // from the input.
    StereoBuffer buffer = whiteNoise (static_cast<int> (0.5 * rate48k), 0.5f);
    processInBlocks (core, buffer, 512);

    // Only the -4e-8 dry residue of a full wet mix may differ between the channels.
    float largestDifference = 0.0f;
    for (size_t i = 0; i < buffer.left.size(); ++i)
        largestDifference = std::max (largestDifference, std::fabs (buffer.left[i] - buffer.right[i]));
    // The inputs differ by at most 1, so the residue stays near 4e-8, well under the limit. The
    // WAV is written only when the check fails.
    EXPECT_LT (largestDifference, 1.0e-6f) << writeWav ("space_width0.wav", buffer, rate48k);
}

} // namespace
} // namespace sorvel::test
