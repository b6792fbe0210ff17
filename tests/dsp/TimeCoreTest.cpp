#include "TimeCore.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace sorvel::test
{
namespace
{

constexpr double rate48k = 48000.0;

TimeCore preparedCore (const TimeCore::Settings& settings)
{
    TimeCore core;
    core.prepare (rate48k, 512);
    core.applySettings (settings, true);
    return core;
}

struct FeedbackCase
{
    const char* why;
    TimeCore::Settings settings;
    float feedbackA;
    float feedbackB;
    float crossFeedback;
};

void PrintTo (const FeedbackCase& c, std::ostream* os) { *os << c.why; }

class TimeCoreFeedbackNormalisation : public ::testing::TestWithParam<FeedbackCase>
{
};

TEST_P (TimeCoreFeedbackNormalisation, ScalesTheGainsDownToTheThirtySecondLimit)
{
    const FeedbackCase& c = GetParam();
    const TimeCore core = preparedCore (c.settings);
    EXPECT_NEAR (core.feedbackASmoother.target, c.feedbackA, 5e-4f) << c.why;
    EXPECT_NEAR (core.feedbackBSmoother.target, c.feedbackB, 5e-4f) << c.why;
    EXPECT_NEAR (core.crossFeedbackSmoother.target, c.crossFeedback, 5e-4f) << c.why;
}

// limit = min(10^(-3 T / 30), 0.96) with T the longer delay in s; when max(fA, fB) + x
// exceeds it, all three are scaled by limit / (max(fA, fB) + x).
INSTANTIATE_TEST_SUITE_P (
    At48k, TimeCoreFeedbackNormalisation,
    ::testing::Values (
        FeedbackCase { "2000 ms: limit 10^-0.2 = 0.631, scale 0.631 / 1.86",
                       { 2000.0f, 2000.0f, 0.96f, 0.96f, 0.9f, 0.42f, 0.24f, 0.38f }, 0.326f, 0.326f, 0.305f },
        FeedbackCase { "120/248 ms: limit 10^-0.0248 = 0.9445, scale 0.508",
                       { 120.0f, 248.0f, 0.96f, 0.96f, 0.9f, 0.42f, 0.24f, 0.38f }, 0.48748f, 0.48748f, 0.45702f },
        FeedbackCase { "defaults: 0.34 + 0.18 is under the limit, unchanged",
                       {}, 0.34f, 0.28f, 0.18f },
        FeedbackCase { "out-of-range values are clamped to 0.96 and 0.9 first",
                       { 120.0f, 248.0f, 5.0f, 5.0f, 5.0f, 0.42f, 0.24f, 0.38f }, 0.48748f, 0.48748f, 0.45702f }));

TEST (TimeCoreDecay, StrongestFeedbackStillFallsSixtyDecibelsWithinThirtySeconds)
{
    // fA = fB = 0.96 and x = 0.9 at 2 s: each row of the loop is held at 0.631 per 2 s pass,
    // 60 dB in 30 s when both lines add coherently. The two diffusers differ in length, so
    // the cross-fed repeats add partly incoherently and the tail falls somewhat faster.
    TimeCore core = preparedCore ({ 2000.0f, 2000.0f, 0.96f, 0.96f, 0.9f, 0.0f, 0.24f, 1.0f });
    StereoBuffer response = impulse (static_cast<int> (90.0 * rate48k));
    processInBlocks (core, response, 512);

    const double rt60 = schroederRt60Seconds (response.left, rate48k);
    EXPECT_LE (rt60, 30.5) << writeWav ("time_max_feedback.wav", response, rate48k);
    EXPECT_GE (rt60, 15.0) << "the cap should shorten the ringing, not kill it";
}

struct ArrivalCase
{
    float delayMs;
    int arrivalSample;
};

void PrintTo (const ArrivalCase& c, std::ostream* os) { *os << c.delayMs << " ms"; }

class TimeCoreArrival : public ::testing::TestWithParam<ArrivalCase>
{
};

TEST_P (TimeCoreArrival, EchoArrivesTheDelayPlusOneSampleLater)
{
    // No feedback and no pan motion: the left output is line A's read alone, which is the
    // impulse as the line's saturator stored it.
    const ArrivalCase& c = GetParam();
    TimeCore core = preparedCore ({ c.delayMs, c.delayMs, 0.0f, 0.0f, 0.0f, 0.0f, 0.24f, 1.0f });
    StereoBuffer buffer (static_cast<size_t> (c.arrivalSample + 64));
    buffer.left[0] = 1.0f;
    processInBlocks (core, buffer, 512);

    // mix 1 leaves cos(π/2) ≈ -4e-8 of dry signal, far below this threshold.
    constexpr float silence = 1.0e-6f;
    int first = -1;
    for (int i = 0; i < buffer.size() && first < 0; ++i)
        if (std::fabs (buffer.left[static_cast<size_t> (i)]) > silence)
            first = i;
    EXPECT_EQ (first, c.arrivalSample) << writeWav ("time_arrival.wav", buffer, rate48k);
    EXPECT_NEAR (buffer.left[static_cast<size_t> (c.arrivalSample)], softSaturate (1.0f), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (At48k, TimeCoreArrival,
                          ::testing::Values (ArrivalCase { 0.0f, 1 }, ArrivalCase { 10.0f, 481 }));

class TimeCorePanMotion : public ::testing::TestWithParam<float>
{
};

TEST_P (TimeCorePanMotion, OnlyPanMotionMovesLineAIntoTheRightChannel)
{
    // No feedback of any kind: line A carries the left impulse alone, line B stays silent, so
    // anything on the right is the pan motion pulling line A across.
    const float panMotion = GetParam();
    TimeCore core = preparedCore ({ 10.0f, 10.0f, 0.0f, 0.0f, 0.0f, panMotion, 0.24f, 1.0f });
    StereoBuffer buffer (static_cast<size_t> (rate48k));
    buffer.left[0] = 1.0f;
    processInBlocks (core, buffer, 512);

    const float rightPeak = peakAbsolute (buffer.right);
    if (panMotion == 0.0f)
        EXPECT_EQ (rightPeak, 0.0f);
    else
        EXPECT_GT (rightPeak, 0.0f);
    EXPECT_GT (peakAbsolute (buffer.left, 1), 0.9f) << "the echo itself";
}

INSTANTIATE_TEST_SUITE_P (At48k, TimeCorePanMotion, ::testing::Values (0.0f, 1.0f));

} // namespace
} // namespace sorvel::test
