/*
 * Records known signals into a SamplerCore and checks the state, the recorded length or the exact
 * samples that come back. Most playback tests call captureRampAndPlay to fill the loop, then
 * playSilence, so that the output holds nothing but playback. The ramp's values are all different,
 * so an equal sample also proves the position it was read from. Settings are plain fields: they
 * are written before prepare(), and a change made after it is followed by updateDerived().
 * Recording begins with recordSwitchChanged (true), which must come after prepare().
 */
#include "SamplerCore.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace sorvel::test
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int loopSamples = 4800; // 0.1 s, the shortest capture

/** Distinct, rising values below any threshold used here, so a played sample names its source. */
StereoBuffer ramp (int numSamples)
{
    StereoBuffer buffer (static_cast<size_t> (numSamples));
    for (size_t i = 0; i < buffer.left.size(); ++i)
    {
        // The longest ramp used, 6000 samples, ends at 0.06, below the 0.1 that -20 dB stands for.
        // The right side is negated so that swapped or mixed channels show up as a wrong sign.
        buffer.left[i] = 1.0e-5f * static_cast<float> (i + 1);
        buffer.right[i] = -buffer.left[i];
    }
    return buffer;
}

/** A sampler that captured the first 0.1 s of ramp() by hand and is now playing it at 100 %. */
void captureRampAndPlay (SamplerCore& sampler, float fadeMs)
{
    // Sets neither stereo nor ratePercent, so a test that needs other values writes them before
    // calling this helper.
    sampler.triggerMode = SamplerCore::triggerManual;
    sampler.lengthSeconds = 0.1f;
    sampler.fadeMs = fadeMs;
    sampler.prepare (sampleRate, 512);
    sampler.recordSwitchChanged (true);
    StereoBuffer input = ramp (loopSamples);
    // The input is exactly as long as the loop: nine blocks of 512 and one of 192 make 4800, so
    // the recording fills up on the last sample.
    processInBlocks (sampler, input, 512);
    // ASSERT_EQ needs a function that returns void, and on failure it leaves this helper but not
    // the calling test.
    ASSERT_EQ (sampler.recordedLength.load(), loopSamples);
    sampler.playing = true;
    sampler.updateDerived();
}

StereoBuffer playSilence (SamplerCore& sampler, int numSamples)
{
    StereoBuffer output (static_cast<size_t> (numSamples));
    processInBlocks (sampler, output, 512);
    return output;
}

TEST (SamplerCore, LevelTriggerKeepsTheFiveMillisecondMark)
{
    SamplerCore sampler;
    sampler.triggerMode = SamplerCore::triggerLevel;
    sampler.thresholdDb = -20.0f;
    sampler.markMs = 5.0f; // 240 samples at 48 kHz
    sampler.lengthSeconds = 0.1f;
    sampler.fadeMs = 0.0f;
    sampler.prepare (sampleRate, 512);
    sampler.recordSwitchChanged (true);
    EXPECT_EQ (sampler.state.load(), SamplerCore::stateArmed);

    const int triggerAt = 1000;
    // The capture starts 240 samples before the trigger, at 760, and its 4800 samples end at 5559,
    // so 6000 samples are enough to complete it.
    StereoBuffer input = ramp (6000);
    input.left[triggerAt] = 0.5f; // the only sample above -20 dB
    const StereoBuffer original = input;
    processInBlocks (sampler, input, 512);
    ASSERT_EQ (sampler.state.load(), SamplerCore::stateIdle);
    ASSERT_EQ (sampler.recordedLength.load(), loopSamples);

    sampler.playing = true;
    sampler.updateDerived();
    const StereoBuffer played = playSilence (sampler, loopSamples);

    // Played sample k is captured sample k; the first and last are faded to zero.
    const size_t markStart = static_cast<size_t> (triggerAt - 240);
    EXPECT_EQ (played.left[240], 0.5f) << "the triggering sample follows 240 samples of mark";
    for (size_t k = 1; k < static_cast<size_t> (loopSamples - 1); ++k)
    {
        ASSERT_EQ (played.left[k], original.left[markStart + k]) << "sample " << k;
        ASSERT_EQ (played.right[k], original.right[markStart + k]) << "sample " << k;
    }
}

class SamplerStereoLimitTest : public ::testing::TestWithParam<double>
{
};

TEST_P (SamplerStereoLimitTest, StereoCaptureStopsAtTenPointNineSeconds)
{
    const double rate = GetParam();
    SamplerCore sampler;
    sampler.stereo = true;
    sampler.triggerMode = SamplerCore::triggerManual;
    // Asks for far more than the stereo limit, so the limit and not this setting ends the
    // recording.
    sampler.lengthSeconds = 30.0f;
    sampler.prepare (rate, 4096);
    sampler.recordSwitchChanged (true);

    // Runs past the limit at each rate: at 48 kHz the input has 552000 samples and the capture
    // must stop at 523200, give or take one for rounding.
    StereoBuffer input (static_cast<size_t> (11.5 * rate));
    std::fill (input.left.begin(), input.left.end(), 0.1f);
    std::fill (input.right.begin(), input.right.end(), 0.2f);
    processInBlocks (sampler, input, 4096);

    EXPECT_EQ (sampler.state.load(), SamplerCore::stateIdle);
    EXPECT_NEAR (sampler.recordedLength.load(), 10.9 * rate, 1.0);
}

INSTANTIATE_TEST_SUITE_P (SamplerCore, SamplerStereoLimitTest, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (SamplerCore, MonoCapturesTheLeftInputAndPlaysItOnBothSides)
{
    SamplerCore sampler;
    sampler.stereo = false;
    captureRampAndPlay (sampler, 0.0f);
    const StereoBuffer captured = ramp (loopSamples);
    const StereoBuffer played = playSilence (sampler, loopSamples);

    for (size_t k = 1; k < static_cast<size_t> (loopSamples - 1); ++k)
    {
        ASSERT_EQ (played.left[k], captured.left[k]) << "sample " << k;
        // The right input was the negative of the left, so a right channel that had been captured
        // or mixed in would not match here.
        ASSERT_EQ (played.right[k], captured.left[k]) << "sample " << k;
    }
}

TEST (SamplerCore, FadeZeroStillFadesOneSampleAtEachEnd)
{
    SamplerCore sampler;
    captureRampAndPlay (sampler, 0.0f);
    const StereoBuffer captured = ramp (loopSamples);
    // Two samples more than the loop, to see both the faded end and the restart.
    const StereoBuffer played = playSilence (sampler, loopSamples + 2);

    EXPECT_EQ (played.left[0], 0.0f);
    EXPECT_EQ (played.left[1], captured.left[1]);
    EXPECT_EQ (played.left[loopSamples - 2], captured.left[loopSamples - 2]);
    EXPECT_EQ (played.left[loopSamples - 1], 0.0f);
    EXPECT_EQ (played.left[loopSamples], 0.0f) << "the loop starts again at position 0";
    EXPECT_EQ (played.left[loopSamples + 1], captured.left[1]);
}

TEST (SamplerCore, RateZeroHoldsThePosition)
{
    SamplerCore sampler;
    captureRampAndPlay (sampler, 5.0f);
    // Moves the position to 1000. The 5 ms fade covers 240 samples at either end, so the held
    // sample lies outside both fades and must come back at its exact captured value.
    playSilence (sampler, 1000);
    sampler.ratePercent = 0.0f;
    sampler.updateDerived();
    const StereoBuffer played = playSilence (sampler, 500);

    const StereoBuffer captured = ramp (loopSamples);
    for (size_t k = 0; k < played.left.size(); ++k)
        ASSERT_EQ (played.left[k], captured.left[1000]) << "sample " << k;
}

TEST (SamplerCore, RateMinusHundredPlaysBackwards)
{
    SamplerCore sampler;
    // Written before the helper, whose final updateDerived() call then takes it into account.
    sampler.ratePercent = -100.0f;
    captureRampAndPlay (sampler, 0.0f);
    const StereoBuffer captured = ramp (loopSamples);
    const StereoBuffer played = playSilence (sampler, loopSamples);

    // From position 0 the first step wraps to the last sample: position 4800 - k at output k.
    EXPECT_EQ (played.left[1], 0.0f) << "the last sample lies in the one-sample fade";
    // Output 2 is captured sample 4798 and output 4799 is captured sample 1, so the loop stops
    // just before position 0 comes round again.
    for (size_t k = 2; k < static_cast<size_t> (loopSamples); ++k)
        ASSERT_EQ (played.left[k], captured.left[static_cast<size_t> (loopSamples) - k]) << "sample " << k;
}

TEST (SamplerCore, RecordOffAfterOneSecondInManualKeepsOneSecond)
{
    SamplerCore sampler;
    sampler.triggerMode = SamplerCore::triggerManual;
    sampler.lengthSeconds = 2.7f;
    sampler.prepare (sampleRate, 512);
    sampler.recordSwitchChanged (true);
    EXPECT_EQ (sampler.state.load(), SamplerCore::stateRecording);

    StereoBuffer input = whiteNoise (static_cast<int> (sampleRate), 0.5f);
    processInBlocks (sampler, input, 512);
    // One second is well short of the 2.7 s asked for, so the recording is still running and the
    // switch is what ends it. The length must be the 48000 samples received, not the length that
    // was set.
    sampler.recordSwitchChanged (false);

    EXPECT_EQ (sampler.state.load(), SamplerCore::stateIdle);
    EXPECT_EQ (sampler.recordedLength.load(), static_cast<int> (sampleRate));
}

struct TransportCase
{
    const char* name;
    int triggerMode;
    int expectedState;
};

class SamplerTransportTest : public ::testing::TestWithParam<TransportCase>
{
};

// No audio is processed, so the final state comes from the switch and the transport call alone.
TEST_P (SamplerTransportTest, TransportStartRecordsOnlyWhenArmedForIt)
{
    const TransportCase& c = GetParam();
    SamplerCore sampler;
    sampler.triggerMode = c.triggerMode;
    sampler.prepare (sampleRate, 512);
    sampler.recordSwitchChanged (true);
    sampler.transportStarted();
    EXPECT_EQ (sampler.state.load(), c.expectedState) << c.name;
}

// The names become test name suffixes, so they keep to letters, digits and underscores.
const TransportCase transportCases[] = {
    { "transport_mode_records", SamplerCore::triggerTransport, SamplerCore::stateRecording },
    { "level_mode_stays_armed", SamplerCore::triggerLevel, SamplerCore::stateArmed },
};

INSTANTIATE_TEST_SUITE_P (SamplerCore, SamplerTransportTest, ::testing::ValuesIn (transportCases),
                          [] (const ::testing::TestParamInfo<TransportCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace sorvel::test
