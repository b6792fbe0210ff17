#include "ProcessorHarness.h"

namespace
{
using orbel::test::setPlain;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Settings = std::vector<std::pair<const char*, float>>;

struct CoverageCase
{
    std::string name;
    Settings settings;
    /** The family's formula counts every repeat at the longest delay and the full feedback, or a
        worked value fixes it (the reverb's ring from its low band): it may run on for longer. */
    bool generous;
};

/** Seconds from an impulse until the output last reaches 60 dB below its peak. */
double measuredRingSeconds (PellavoxAudioProcessor& processor, double renderSeconds)
{
    const auto length = static_cast<int> (renderSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    const auto output = orbel::test::render (processor, buffer, blockSize);

    const float peak = std::max (output.getMagnitude (0, 0, length), output.getMagnitude (1, 0, length));
    const float floor = peak * 0.001f;
    int last = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = length - 1; i > last; --i)
            if (std::abs (output.getSample (channel, i)) > floor)
            {
                last = i;
                break;
            }
    return (last + 1) / sampleRate;
}

class TailCoverage : public testing::TestWithParam<CoverageCase> {};

/* A host that honours the estimate must not cut audible sound, and one that trusts it must not
   run on for long after the sound has gone. */
TEST_P (TailCoverage, ReportedTailCoversTheRingAndNotMuchMore)
{
    PellavoxAudioProcessor processor;
    for (const auto& [id, value] : GetParam().settings)
        setPlain (processor, id, value);
    orbel::test::prepare (processor, sampleRate, blockSize);

    const double reported = processor.getTailLengthSeconds();
    const double measured = measuredRingSeconds (processor, reported * 1.6 + 1.0);
    EXPECT_GE (reported, measured) << "reported " << reported << " s";
    EXPECT_LE (reported, (GetParam().generous ? 3.0 : 1.5) * measured + 0.5) << "measured " << measured << " s";
}

/** Settings per family, fully wet so that the ring and not the dry impulse sets the peak (the
    estimate ignores the mix), each run on machine A alone, on machine B behind a machine that
    adds no ring of its own (Mastering), and side by side with itself (which must not add up). */
std::vector<CoverageCase> coverageCases()
{
    struct FamilyRow
    {
        const char* name;
        int engine;
        Settings settings;
        bool generous;
    };
    const std::vector<FamilyRow> rows {
        { "ReverbDefault", 0, { { "reverb_mix", 1.0f } }, true },
        { "ReverbLongest", 0, { { "reverb_mix", 1.0f }, { "reverb_rt_mid", 24.0f }, { "reverb_bass_mult", 2.4f } }, true },
        { "ReverbShort", 0, { { "reverb_rt_mid", 0.6f }, { "reverb_mix", 1.0f } }, false },
        { "SpaceDefault", 1, { { "space_wet_mix", 1.0f } }, false },
        { "SpaceDeepOpen", 1, { { "space_wet_mix", 1.0f }, { "space_depth", 1.0f }, { "space_gate", 0.0f }, { "space_wall_tone", 1.0f } }, false },
        { "SpaceGated", 1, { { "space_wet_mix", 1.0f }, { "space_depth", 0.2f }, { "space_gate", 1.0f } }, false },
        { "TimeDefault", 2, { { "time_mix", 1.0f } }, true },
        { "TimeLongest", 2, { { "time_mix", 1.0f }, { "time_delay_a", 2000.0f }, { "time_feedback_a", 0.96f }, { "time_x_feedback", 0.9f } }, true },
        { "TimeLongFedBack", 2, { { "time_delay_a", 700.0f }, { "time_delay_b", 900.0f }, { "time_feedback_a", 0.9f },
                                  { "time_feedback_b", 0.5f }, { "time_x_feedback", 0.0f }, { "time_mix", 1.0f } }, true },
        { "TimeBothLong", 2, { { "time_delay_a", 2000.0f }, { "time_delay_b", 2000.0f }, { "time_feedback_a", 0.96f },
                               { "time_feedback_b", 0.96f }, { "time_x_feedback", 0.9f }, { "time_mix", 1.0f } }, true },
        { "PitchDefault", 3, { { "pitch_mix", 1.0f } }, false },
        { "PitchFedBack", 3, { { "pitch_mix", 1.0f }, { "pitch_feedback", 0.9f } }, true },
        { "MasteringBoost", 4, { { "mastering_eq_gain", 12.0f }, { "mastering_eq_q", 12.0f } }, false },
        { "DynamicsDefault", 5, {}, false },
        { "ClassicDefault", 6, { { "classic_mix", 1.0f } }, false },
        { "ClassicLongest", 6, { { "classic_delay_b", 1200.0f }, { "classic_feedback", 0.92f }, { "classic_mix", 1.0f } }, false },
        { "ClassicLongestCrossed", 6, { { "classic_delay_a", 1200.0f }, { "classic_delay_b", 1200.0f }, { "classic_feedback", 0.92f },
                                        { "classic_crossfeed", 1.0f }, { "classic_mix", 1.0f } }, false },
    };

    std::vector<CoverageCase> cases;
    for (const auto& row : rows)
    {
        const auto with = [&row] (Settings machines)
        {
            auto settings = row.settings;
            settings.insert (settings.end(), machines.begin(), machines.end());
            return settings;
        };
        const auto engineB = static_cast<float> (row.engine + 1);
        const auto engineA = static_cast<float> (row.engine);
        cases.push_back ({ std::string ("A") + row.name, with ({ { "engine", engineA } }), row.generous });
        cases.push_back ({ std::string ("MasteringThenB") + row.name, with ({ { "engine", 4.0f }, { "engine_b", engineB } }), row.generous });
        cases.push_back ({ std::string ("BesideItselfOnB") + row.name,
                           with ({ { "engine", engineA }, { "engine_b", engineB }, { "machine_routing", 1.0f } }), row.generous });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (FamiliesOnBothMachines, TailCoverage, testing::ValuesIn (coverageCases()),
                          [] (const testing::TestParamInfo<CoverageCase>& info) { return info.param.name; });

} // namespace
