#include "ClassicCore.h"
#include "FourBandSplitter.h"
#include "SignalAnalysis.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <numeric>

namespace sorvel::test
{
namespace
{

constexpr double sampleRate = 48000.0;

double sumOf (const std::vector<float>& samples, size_t from, size_t to)
{
    return std::accumulate (samples.begin() + static_cast<std::ptrdiff_t> (from),
                            samples.begin() + static_cast<std::ptrdiff_t> (to), 0.0);
}

struct LoopCase
{
    const char* name;
    float feedback;
    float crossfeed;
    float rightPolarity;
    double expectedLoopGain;
};

class ClassicLoopGainTest : public ::testing::TestWithParam<LoopCase>
{
};

// Both delays at 1200 ms, so the echoes of every band come back 57.6 k samples apart (band
// stretch at most 1.129). Only the lowest band has a DC component, and the read interpolation
// keeps sums, so the sum over each round of echoes is (loop gain)^round. With the same impulse
// in both channels the loop gain is the feedback; with opposite impulses the crossfeed
// subtracts: feedback x (1 - 2 x crossfeed).
TEST_P (ClassicLoopGainTest, EchoRoundsFallByTheNormalisedLoopGain)
{
    const LoopCase& c = GetParam();
    ClassicParameters parameters;
    parameters.delayAMs = 1200.0f;
    parameters.delayBMs = 1200.0f;
    parameters.feedback = c.feedback;
    parameters.crossfeed = c.crossfeed;
    parameters.mix = 1.0f;

    ClassicCore core;
    core.prepare (sampleRate, 512);
    core.applySettings (parameters, true);

    // Small enough for the feedback saturator to be linear to 1e-7.
    const float impulseHeight = 0.001f;
    const size_t round = 57601; // 1200 ms plus the one-sample minimum delay
    StereoBuffer buffer (3 * round);
    buffer.left[0] = impulseHeight;
    buffer.right[0] = c.rightPolarity * impulseHeight;
    processInBlocks (core, buffer, 512);

    const double firstRound = sumOf (buffer.left, round - 1000, 2 * round - 1000);
    const double secondRound = sumOf (buffer.left, 2 * round - 1000, 3 * round - 1000);
    EXPECT_NEAR (firstRound, impulseHeight, 1.0e-6) << c.name;
    EXPECT_NEAR (secondRound / firstRound, c.expectedLoopGain, 0.002)
        << c.name << "; output: " << writeWav (std::string ("classic_") + c.name + ".wav", buffer, sampleRate);
}

const LoopCase loopCases[] = {
    // 0.92 x (1 + 0.5) = 1.38 exceeds 10^(-3 x 1.356 / 30) = 0.732: both scale by 0.530,
    // feedback 0.488 and crossfeed 0.265
    { "max_feedback_same_sign", 0.92f, 1.0f, 1.0f, 0.488 },
    { "max_feedback_opposite_sign", 0.92f, 1.0f, -1.0f, 0.488 * (1.0 - 2.0 * 0.265) },
    // 0.38 x (1 + 0.11) = 0.42 stays below the limit: unchanged
    { "default_feedback_same_sign", 0.38f, 0.22f, 1.0f, 0.38 },
    { "default_feedback_opposite_sign", 0.38f, 0.22f, -1.0f, 0.38 * (1.0 - 0.22) },
};

INSTANTIATE_TEST_SUITE_P (ClassicCore, ClassicLoopGainTest, ::testing::ValuesIn (loopCases),
                          [] (const ::testing::TestParamInfo<LoopCase>& info) { return std::string (info.param.name); });

struct SplitCase
{
    float split1Hz, split2Hz, split3Hz;
};

class FourBandSplitTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P (FourBandSplitTest, BandsSumBackToTheInput)
{
    const SplitCase& c = GetParam();
    auto coefficient = [] (float hz) { return 1.0f - std::exp (-twoPi * hz / static_cast<float> (sampleRate)); };

    FourBandSplitter splitter;
    const StereoBuffer noise = whiteNoise (static_cast<int> (sampleRate), 1.0f);
    float largestError = 0.0f;
    for (float x : noise.left)
    {
        float bands[4];
        splitter.split (x, coefficient (c.split1Hz), coefficient (c.split2Hz), coefficient (c.split3Hz), bands);
        largestError = std::max (largestError, std::fabs (bands[0] + bands[1] + bands[2] + bands[3] - x));
    }
    EXPECT_LT (largestError, 1.0e-6f);
}

const SplitCase splitCases[] = { { 140.0f, 520.0f, 1800.0f }, { 40.0f, 120.0f, 500.0f }, { 600.0f, 1600.0f, 6000.0f } };

INSTANTIATE_TEST_SUITE_P (ClassicCore, FourBandSplitTest, ::testing::ValuesIn (splitCases));

// No feedback and both delays at 0 ms: each band comes back 1, 1.043, 1.086 or 1.129 samples
// late, so the output is the input delayed by about one sample.
TEST (ClassicCore, ZeroDelaysGiveTheInputOneSampleLate)
{
    ClassicParameters parameters;
    parameters.delayAMs = 0.0f;
    parameters.delayBMs = 0.0f;
    parameters.feedback = 0.0f;
    parameters.crossfeed = 0.0f;
    parameters.mix = 1.0f;

    ClassicCore core;
    core.prepare (sampleRate, 512);
    core.applySettings (parameters, true);

    StereoBuffer buffer (4800);
    buffer.left = sineWave (buffer.size(), 200.0, sampleRate);
    buffer.right = buffer.left;
    const std::vector<float> input = buffer.left;
    processInBlocks (core, buffer, 512);

    EXPECT_EQ (buffer.left[0], 0.0f);
    for (size_t i = 1; i < input.size(); ++i)
        ASSERT_NEAR (buffer.left[i], input[i - 1], 0.002f)
            << "sample " << i << "; output: " << writeWav ("classic_zero_delay.wav", buffer, sampleRate);
}

} // namespace
} // namespace sorvel::test
