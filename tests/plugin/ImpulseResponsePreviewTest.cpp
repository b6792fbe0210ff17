/*
 * Checks how the reverb's impulse response preview is sized, rendered and cancelled. A
 * table-driven test turns a host rate into a render rate, then passes that rate and the settings
 * to the length calculation. The other tests call renderImpulseResponse, whose result is an
 * optional JUCE object that is empty when the cancel flag stopped the work. A failed level check
 * writes the curve to a CSV file and puts its path in the failure message.
 */
#include <editor/ImpulseResponsePreview.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
// Members not named here keep the defaults of ReverbParameters, so mix and gains stay at their
// defaults unless a test changes them afterwards.
sorvel::ReverbParameters reverbSettings (float rtMid, float bassMult, float preDelayMs)
{
    sorvel::ReverbParameters settings;
    settings.rtMid = rtMid;
    settings.bassMult = bassMult;
    settings.preDelayMs = preDelayMs;
    return settings;
}

struct LengthCase
{
    float rtMid, bassMult, preDelayMs;
    double hostRateHz;
    double renderRateHz;
    int lengthSamples;
    const char* why;
};

// The expected lengths drop the fraction of a sample: 9.8192 s x 48000 = 471321.6 gives 471321,
// and 9.8192 s x 22050 = 216513.36 gives 216513. The slower of the mid and low bands sets the
// decay, and the result is held between 1.5 s and 40 s. In the last row even a host rate of 0 must
// give a usable render rate, so 40 s x 22050 = 882000.
const LengthCase lengthCases[] = {
    { 5.8f, 1.32f, 32.0f, 48000.0, 48000.0, 471321,
      "defaults: b = 5.8 x 1.32 = 7.656 s, 1.2 x 7.656 + 0.6 + 0.032 = 9.8192 s" },
    { 5.8f, 0.5f, 0.0f, 48000.0, 48000.0, 362880, "mid band slower: 1.2 x 5.8 + 0.6 = 7.56 s" },
    { 24.0f, 2.4f, 180.0f, 48000.0, 48000.0, 1920000, "longest would need 69.9 s, cut to 40 s" },
    { 0.2f, 0.4f, 0.0f, 48000.0, 48000.0, 72000, "shortest would need 0.84 s, raised to 1.5 s" },
    { 0.2f, 0.4f, 0.0f, 22050.0, 22050.0, 33075, "1.5 s at the lowest render rate" },
    { 24.0f, 2.4f, 180.0f, 96000.0, 48000.0, 1920000, "a 96 kHz host renders at 48 kHz" },
    { 5.8f, 1.32f, 32.0f, 16000.0, 22050.0, 216513, "a 16 kHz host renders at 22050 Hz" },
    { 5.8f, 1.32f, 32.0f, 44100.0, 44100.0, 433026, "44.1 kHz is kept" },
    { 50.0f, 9.0f, 0.0f, 0.0, 22050.0, 882000, "out-of-range settings clamp only the length" },
};

class ImpulseResponseLength : public testing::TestWithParam<LengthCase> {};

TEST_P (ImpulseResponseLength, FollowsTheSlowerBandWithinLimits)
{
    const auto& c = GetParam();
    // The length below is computed from this returned rate, not from the table's renderRateHz, so
    // the two functions are tested as a chain.
    const auto rateHz = orbel::impulseResponseRenderRateHz (c.hostRateHz);
    EXPECT_EQ (rateHz, c.renderRateHz) << c.why;
    EXPECT_EQ (orbel::impulseResponseLengthSamples (reverbSettings (c.rtMid, c.bassMult, c.preDelayMs), rateHz),
               c.lengthSamples) << c.why;
}

INSTANTIATE_TEST_SUITE_P (ImpulseResponsePreview, ImpulseResponseLength, testing::ValuesIn (lengthCases));

// Called from the streamed part of an assertion, which GoogleTest evaluates just when the
// assertion fails, so a passing run writes no file.
juce::String writeLevelsCsv (const juce::var& levelsDb, const char* name)
{
    const auto file = juce::File (ORBEL_TEST_OUTPUT_DIR).getChildFile (name);
    juce::String csv ("bucket,levelDb\n");
    for (int i = 0; i < levelsDb.size(); ++i)
        csv << i << "," << static_cast<double> (levelsDb[i]) << "\n";
    file.replaceWithText (csv);
    return file.getFullPathName();
}

TEST (ImpulseResponsePreview, DefaultRenderGivesTheFullPayloadInOrder)
{
    const std::atomic<bool> cancel { false };
    const auto payload = orbel::renderImpulseResponse ({}, 48000.0, cancel);
    ASSERT_TRUE (payload.has_value());

    auto* object = payload->getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& members = object->getProperties();
    const char* expectedOrder[] = { "kind", "sampleRate", "lengthSeconds", "bucketCount", "preDelayMs",
                                    "rtMid", "bassMult", "levelsDb", "peak" };
    // A fatal check, because the loop below indexes expectedOrder by the member count and would
    // read past its nine entries if there were more.
    ASSERT_EQ (members.size(), 9);
    for (int i = 0; i < members.size(); ++i)
        EXPECT_EQ (members.getName (i).toString(), expectedOrder[i]) << "member " << i;

    EXPECT_EQ ((*payload)["kind"].toString(), "measured-dsp-ir");
    EXPECT_DOUBLE_EQ (static_cast<double> ((*payload)["sampleRate"]), 48000.0);
    // 471321 / 48000 = 9.8191875, so the payload reports the length after rounding to whole
    // samples, not the 9.8192 s of the formula.
    EXPECT_DOUBLE_EQ (static_cast<double> ((*payload)["lengthSeconds"]), 9.8191875) << "471321 samples at 48 kHz";
    // Checks the stored type as well as the value, since a double of 96.0 would pass the cast on
    // the next line.
    EXPECT_TRUE ((*payload)["bucketCount"].isInt());
    EXPECT_EQ (static_cast<int> ((*payload)["bucketCount"]), 96);
    EXPECT_FLOAT_EQ (static_cast<float> ((*payload)["preDelayMs"]), 32.0f);
    EXPECT_FLOAT_EQ (static_cast<float> ((*payload)["rtMid"]), 5.8f);
    EXPECT_FLOAT_EQ (static_cast<float> ((*payload)["bassMult"]), 1.32f);

    const auto& levelsDb = (*payload)["levelsDb"];
    ASSERT_TRUE (levelsDb.isArray());
    ASSERT_EQ (levelsDb.size(), 96);
    const auto* levels = levelsDb.getArray();
    const auto [quietest, loudest] = std::minmax_element (levels->begin(), levels->end(),
        [] (const juce::var& a, const juce::var& b) { return static_cast<double> (a) < static_cast<double> (b); });
    // Levels are relative to the loudest bucket, which must therefore be exactly 0 dB, and the
    // curve may go no lower than -72 dB.
    EXPECT_EQ (static_cast<double> (*loudest), 0.0) << writeLevelsCsv (levelsDb, "impulse_default_levels.csv");
    EXPECT_GE (static_cast<double> (*quietest), -72.0) << writeLevelsCsv (levelsDb, "impulse_default_levels.csv");
    // The low band's 7.66 s decay has fallen far below the peak by the last bucket (9.72 s on).
    EXPECT_LT (static_cast<double> (levelsDb[95]), -60.0) << writeLevelsCsv (levelsDb, "impulse_default_levels.csv");
    EXPECT_GE (static_cast<double> ((*payload)["peak"]), 1.0e-6);
}

TEST (ImpulseResponsePreview, RendersFullyWetAtUnityWhateverTheMachineSettings)
{
    const std::atomic<bool> cancel { false };
    auto machineSettings = reverbSettings (1.0f, 1.0f, 0.0f);
    auto previewSettings = machineSettings;
    // With these values a render that obeyed them would be silent: no input gain and no wet
    // signal.
    machineSettings.mix = 0.0f;
    machineSettings.inputGain = 0.0f;
    machineSettings.outputGain = 0.25f;
    previewSettings.mix = 1.0f;

    const auto fromMachine = orbel::renderImpulseResponse (machineSettings, 48000.0, cancel);
    const auto fullyWet = orbel::renderImpulseResponse (previewSettings, 48000.0, cancel);
    ASSERT_TRUE (fromMachine.has_value() && fullyWet.has_value());
    EXPECT_EQ (juce::JSON::toString (*fromMachine), juce::JSON::toString (*fullyWet));
    // Two silent renders would also compare equal above, so the peak shows that the machine
    // settings really gave a signal.
    EXPECT_GT (static_cast<double> ((*fromMachine)["peak"]), 0.01);
}

TEST (ImpulseResponsePreview, CancelledBeforeTheFirstBlockReturnsNothing)
{
    const std::atomic<bool> cancel { true };
    EXPECT_FALSE (orbel::renderImpulseResponse ({}, 48000.0, cancel).has_value());
}

TEST (ImpulseResponsePreview, CancelledDuringTheRenderReturnsNothing)
{
    std::atomic<bool> cancel { false };
    // Starts out holding a value, so an empty optional at the end can come only from the render's
    // own return.
    std::optional<juce::var> result { juce::var ("not finished") };
    // These settings hit the 40 s cap, 1920000 samples at 48 kHz, which gives the store below time
    // to land while the render is still running. If it lands before the first block, the expected
    // result is the same.
    std::thread worker ([&] { result = orbel::renderImpulseResponse (reverbSettings (24.0f, 2.4f, 180.0f), 48000.0, cancel); });
    cancel.store (true, std::memory_order_release);
    // The worker writes result through a reference, so it must be joined before result is read.
    worker.join();
    EXPECT_FALSE (result.has_value());
}
} // namespace
