#include "DynamicsCore.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace sorvel::test
{
namespace
{

constexpr double sampleRate = 48000.0;

struct ReductionCase
{
    const char* name;
    float thresholdDb;
    float ratio;
    float knee;
    float gateDb;
    float levelDb;
    float expectedReductionDb;
};

class DynamicsReductionTest : public ::testing::TestWithParam<ReductionCase>
{
};

// The input alternates +-a every sample: the sidechain high-pass (here at 20 Hz) passes it
// almost whole (-0.023 dB), and its magnitude is the same at every sample, so the envelope
// settles on the level itself and the reduction can be read without ripple.
TEST_P (DynamicsReductionTest, ReducesByTheWorkedAmount)
{
    const ReductionCase& c = GetParam();
    DynamicsCore::Settings settings;
    settings.thresholdDb = c.thresholdDb;
    settings.ratio = c.ratio;
    settings.knee = c.knee;
    settings.gateDb = c.gateDb;
    settings.attackMs = 1.0f;
    settings.sidechainHz = 20.0f;
    settings.makeupDb = 0.0f;

    DynamicsCore core;
    core.prepare (sampleRate, 512);
    core.applySettings (settings, true);

    const float amplitude = std::pow (10.0f, c.levelDb / 20.0f);
    StereoBuffer buffer (static_cast<size_t> (0.5 * sampleRate));
    for (size_t i = 0; i < buffer.left.size(); ++i)
        buffer.left[i] = buffer.right[i] = (i % 2 == 0 ? amplitude : -amplitude);
    const StereoBuffer input = buffer;
    processInBlocks (core, buffer, 512);

    EXPECT_NEAR (core.gainReductionDb.load(), c.expectedReductionDb, 0.1f) << c.name;

    const size_t last = buffer.left.size() - 1;
    const float outputGainDb = 20.0f * std::log10 (std::fabs (buffer.left[last] / input.left[last]));
    EXPECT_NEAR (outputGainDb, -c.expectedReductionDb, 0.1f)
        << c.name << "; output: " << writeWav (std::string ("dynamics_") + c.name + ".wav", buffer, sampleRate);
}

const ReductionCase reductionCases[] = {
    // ratio 4 gives slope 0.75: 6 dB over the threshold x 0.75 = 4.5 dB
    { "knee0_6dB_over_ratio4", -18.0f, 4.0f, 0.0f, -80.0f, -12.0f, 4.5f },
    // knee 1 is 18 dB wide; at the threshold: 0.75 x 9^2 / 36 = 1.6875 dB
    { "knee1_at_threshold", -18.0f, 4.0f, 1.0f, -80.0f, -18.0f, 1.6875f },
    // slope 0: no compression at any level
    { "ratio1_never_compresses", -40.0f, 1.0f, 0.0f, -80.0f, -6.0f, 0.0f },
    // the gate adds 2 dB per dB below it: 10 dB below -> 20 dB
    { "gate_10dB_below", 0.0f, 4.0f, 0.0f, -30.0f, -40.0f, 20.0f },
    // 20 dB below would be 40 dB, which is the cap
    { "gate_20dB_below_hits_cap", 0.0f, 4.0f, 0.0f, -30.0f, -50.0f, 40.0f },
    { "gate_30dB_below_stays_at_cap", 0.0f, 4.0f, 0.0f, -30.0f, -60.0f, 40.0f },
};

INSTANTIATE_TEST_SUITE_P (DynamicsCore, DynamicsReductionTest, ::testing::ValuesIn (reductionCases),
                          [] (const ::testing::TestParamInfo<ReductionCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace sorvel::test
