#include "PitchCore.h"
#include "SignalAnalysis.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace sorvel::test
{
namespace
{

// 440 Hz completes 11 cycles in the 25 ms between the two taps, so the taps stay in phase
// through the crossfade and the shifted tone is clean enough to measure.
constexpr double inputHz = 440.0;

struct ShiftCase
{
    float semitones;
    float cents;
    double expectedHz;
    const char* why;
};

class PitchShiftTest : public ::testing::TestWithParam<ShiftCase>
{
};

TEST_P (PitchShiftTest, ShiftsASineByTheSetInterval)
{
    const ShiftCase& c = GetParam();
    const double sampleRate = 48000.0;

    PitchCore::Settings settings;
    settings.semitones = c.semitones;
    settings.cents = c.cents;
    settings.chorusDepth = 0.0f; // no chorus and no doppler path: the shift alone
    settings.distance = 0.0f;
    settings.feedback = 0.0f;
    settings.mix = 1.0f;

    PitchCore core;
    core.prepare (sampleRate, 512);
    core.applySettings (settings, true);

    StereoBuffer buffer (static_cast<size_t> (1.2 * sampleRate));
    buffer.left = sineWave (buffer.size(), inputHz, sampleRate);
    buffer.right = buffer.left;
    processInBlocks (core, buffer, 512);

    // Skip the first 100 ms, while the taps still read from the silence before the tone.
    const auto from = static_cast<size_t> (0.1 * sampleRate);
    const auto count = static_cast<size_t> (sampleRate);
    const double measuredHz = dominantFrequencyHz (buffer.left, from, count, sampleRate, 100.0, 2000.0);
    EXPECT_NEAR (measuredHz, c.expectedHz, 1.0)
        << c.why << "; output: " << writeWav ("pitch_shift_" + std::to_string (static_cast<int> (c.expectedHz)) + ".wav", buffer, sampleRate);
}

const ShiftCase shiftCases[] = {
    { 12.0f, 0.0f, 880.0, "+12 st: ratio 2, the taps close in one sample per sample" },
    { -12.0f, 0.0f, 220.0, "-12 st: ratio 0.5" },
    { 7.0f, 0.0f, 659.255, "+7 st: 440 x 2^(7/12)" },
    { 0.0f, 100.0f, 466.164, "+100 ct is one semitone: 440 x 2^(1/12)" },
    { -12.0f, -100.0f, 207.652, "-12 st and -100 ct clamp apart to -13 st: 440 x 2^(-13/12)" },
    { 30.0f, 0.0f, 880.0, "+30 st clamps to +12 st" },
};

INSTANTIATE_TEST_SUITE_P (PitchCore, PitchShiftTest, ::testing::ValuesIn (shiftCases));

} // namespace
} // namespace sorvel::test
