/*
 * Runs white noise through a newly prepared mastering core and compares the output, sample by
 * sample, with values worked out from the input alone. One test expects default settings to return
 * the input; the other takes width, balance and swap settings from a table, with the mid and side
 * gains they should produce. A mismatch writes the output to a WAV file named in the failure
 * message.
 */
#include "MasteringCore.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace sorvel::test
{
namespace
{

constexpr double sampleRate = 48000.0;

StereoBuffer processed (const MasteringCore::Settings& settings, const StereoBuffer& input)
{
    MasteringCore core;
    core.prepare (sampleRate, 512);
    // Both tests compare from sample 0 on, so the settings must already hold there; true asks for
    // a reset instead of a glide.
    core.applySettings (settings, true);
    StereoBuffer output = input;
    processInBlocks (core, output, 512);
    return output;
}

TEST (MasteringCore, DefaultsPassAudioUnchanged)
{
    const StereoBuffer input = whiteNoise (static_cast<int> (sampleRate), 0.8f);
    const StereoBuffer output = processed (MasteringCore::Settings {}, input);

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        if (std::fabs (output.left[i] - input.left[i]) > 1.0e-6f || std::fabs (output.right[i] - input.right[i]) > 1.0e-6f)
        {
            // FAIL returns from the test, so only the first bad sample is reported and the file is
            // written once.
            FAIL() << "sample " << i << " changed; output: " << writeWav ("mastering_defaults.wav", output, sampleRate);
        }
    }
}

// Expected: L = M + S, R = M - S with M = (l + r)/2 x midGain, S = +-(l - r)/2 x sideGain
// (the swap flips the sign of S, which exchanges the channels at width 1).
struct FieldCase
{
    // Becomes part of the test name, which GoogleTest limits to letters, digits and underscores,
    // so 0.49 is spelt 0_49.
    const char* name;
    float width;
    float msBalance;
    float lrSwap;
    float midGain;
    float sideGain;
    bool swapped;
};

class MasteringFieldTest : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P (MasteringFieldTest, ShapesMidAndSide)
{
    const FieldCase& c = GetParam();
    MasteringCore::Settings settings;
    settings.width = c.width;
    settings.msBalance = c.msBalance;
    settings.lrSwap = c.lrSwap;

    const StereoBuffer input = whiteNoise (4800, 0.5f);
    const StereoBuffer output = processed (settings, input);

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        const float l = input.left[i], r = input.right[i];
        const float mid = 0.5f * (l + r) * c.midGain;
        const float side = 0.5f * (c.swapped ? r - l : l - r) * c.sideGain;
        if (std::fabs (output.left[i] - (mid + side)) > 2.0e-6f || std::fabs (output.right[i] - (mid - side)) > 2.0e-6f)
        {
            FAIL() << c.name << ": sample " << i << " is (" << output.left[i] << ", " << output.right[i]
                   << "), expected (" << mid + side << ", " << mid - side << "); output: "
                   << writeWav (std::string ("mastering_") + c.name + ".wav", output, sampleRate);
        }
    }
}

// In the last row balance +1 removes mid and side is scaled by 1.5 x 1.4142 = 2.1213, so left and
// right come out equal and opposite.
const FieldCase fieldCases[] = {
    { "swap_at_0_49_keeps_sides", 1.0f, 0.0f, 0.49f, 1.0f, 1.0f, false },
    { "swap_at_0_5_exchanges_sides", 1.0f, 0.0f, 0.5f, 1.0f, 1.0f, true },
    { "width_0_is_mono", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, false },
    { "width_2_doubles_side", 2.0f, 0.0f, 0.0f, 1.0f, 2.0f, false },
    { "balance_minus_1_is_mid_x_sqrt2", 1.0f, -1.0f, 0.0f, 1.4142136f, 0.0f, false },
    { "balance_plus_1_is_side_x_sqrt2_width", 1.5f, 1.0f, 0.0f, 0.0f, 1.5f * 1.4142136f, false },
};

INSTANTIATE_TEST_SUITE_P (MasteringCore, MasteringFieldTest, ::testing::ValuesIn (fieldCases),
                          [] (const ::testing::TestParamInfo<FieldCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace sorvel::test
