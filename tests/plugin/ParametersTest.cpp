/*
 * Checks what a host sees of the plugin's parameters: their number, order and version hints, the
 * text shown for a value, and the value read back from typed text. Every test builds its own
 * processor, so no setting carries over from one to the next. Hosts work with normalised values
 * from 0 to 1, so plain values go in through convertTo0to1 and come back through convertFrom0to1.
 * The text forms are rows of a parameterised suite, which makes each row a test of its own.
 */
#include "ProcessorHarness.h"

#include <tuple>

namespace
{
using orbel::test::setPlain;

TEST (Parameters, HostSeesAllEightySevenInTableOrder)
{
    PellavoxAudioProcessor processor;
    const auto& hostParameters = processor.getParameters();
    // A wrong count ends the test here, because the loop uses the host's index to look into
    // parameterTable as well.
    ASSERT_EQ (hostParameters.size(), 87);

    for (int i = 0; i < hostParameters.size(); ++i)
    {
        // The host's list holds a base type without getParameterID, hence the cast; the null check
        // has to come before the first use.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), juce::String (orbel::parameterTable()[static_cast<size_t> (i)].id)) << i;
    }
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (hostParameters.getFirst())->getParameterID(), "reverb_rt_mid");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (hostParameters.getLast())->getParameterID(), "diagnosticLevel");
}

TEST (Parameters, VersionHintsAreOneForFloatsExceptTheDiagnosticFrequency)
{
    PellavoxAudioProcessor processor;
    for (const auto& info : orbel::parameterTable())
    {
        const bool floating = info.kind == orbel::ParameterKind::floating;
        // Floats expect 1, while diagnosticFrequency and the parameters of other kinds expect 0. A
        // float added to the table is therefore held to 1 without an edit here.
        const int expected = floating && juce::String (info.id) != "diagnosticFrequency" ? 1 : 0;
        EXPECT_EQ (processor.parameters.getParameter (info.id)->getVersionHint(), expected) << info.id;
    }
}

struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

class ParameterText : public testing::TestWithParam<TextCase> {};

TEST_P (ParameterText, ShowsDecimalsAndSuffixChosenFromItsId)
{
    PellavoxAudioProcessor processor;
    auto* parameter = processor.parameters.getParameter (GetParam().id);
    ASSERT_NE (parameter, nullptr);
    // The length argument of 4 must not shorten the text: "1000.00 Hz" has ten characters and is
    // expected whole.
    EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (GetParam().value), 4), juce::String (GetParam().text));
}

// -3.25 lies halfway between -3.2 and -3.3 and is expected as -3.2, not rounded away from zero.
INSTANTIATE_TEST_SUITE_P (TextForms, ParameterText, testing::Values (
    TextCase { "space_gate", 0.24f, "0.24" },               // an amount, not a level, for all its "_gate"
    TextCase { "space_width", 0.88f, "0.88 x" },
    TextCase { "mastering_width", 1.0f, "1.00 x" },
    TextCase { "pitch_trace_width", 0.72f, "0.72 x" },
    TextCase { "outputGain", 1.0f, "1.00 x" },              // two decimals like the input gain
    TextCase { "inputGain", 1.0f, "1.00 x" },
    TextCase { "dynamics_ratio", 4.0f, "4.00:1" },
    TextCase { "diagnosticLevel", -6.0f, "-6.0 dB" },
    TextCase { "dynamics_gate", -54.0f, "-54.0 dB" },
    TextCase { "time_x_feedback", 0.18f, "0.18" },
    TextCase { "reverb_high_cut", 6600.0f, "6600 Hz" },
    TextCase { "mastering_eq_freq", 1000.0f, "1000 Hz" },
    TextCase { "dynamics_sidechain", 120.0f, "120 Hz" },
    TextCase { "classic_band_split_2", 520.0f, "520 Hz" },
    TextCase { "pitch_fine", -37.0f, "-37 ct" },
    TextCase { "sampler_rate", 100.0f, "100 %" },
    TextCase { "reverb_pre_delay", 32.0f, "32.0 ms" },
    TextCase { "predelay", 32.0f, "32.0 ms" },
    TextCase { "dynamics_attack", 18.0f, "18.0 ms" },
    TextCase { "reverb_rt_mid", 5.8f, "5.80 s" },
    TextCase { "decay", 5.8f, "5.80 s" },
    TextCase { "sampler_length", 2.7f, "2.70 s" },
    TextCase { "pitch_pitch", 12.0f, "12.00 st" },
    TextCase { "sampler_mark", 5.0f, "5.0 ms" },
    TextCase { "mastering_input_trim", -3.25f, "-3.2 dB" },
    TextCase { "diagnosticFrequency", 1000.0f, "1000.00 Hz" },
    TextCase { "diagnosticFrequency", 440.25f, "440.25 Hz" },
    TextCase { "sampler_channels", 1.0f, "Stereo 10.9s" },
    TextCase { "sampler_trigger", 1.0f, "Level" },
    TextCase { "engine_b", 0.0f, "Off" }));

TEST (Parameters, TypedTextReadsTheLeadingNumberAndClampsToTheRange)
{
    PellavoxAudioProcessor processor;
    auto* preDelay = processor.parameters.getParameter ("reverb_pre_delay");
    // 250 lies above the range and comes back as its upper end, 180. The next text shows that the
    // unit may follow without a space and that trailing words are ignored.
    EXPECT_FLOAT_EQ (preDelay->convertFrom0to1 (preDelay->getValueForText ("250 ms")), 180.0f);
    EXPECT_FLOAT_EQ (preDelay->convertFrom0to1 (preDelay->getValueForText ("12.5ms and more")), 12.5f);

    // Texts written before the units were shown still read back.
    for (const auto& [id, text, value] : { std::tuple { "space_gate", "0.2 dB", 0.2f }, std::tuple { "diagnosticLevel", "-6.00", -6.0f },
                                           std::tuple { "diagnosticFrequency", "1000.00", 1000.0f }, std::tuple { "outputGain", "1.0 x", 1.0f },
                                           std::tuple { "diagnosticLevel", "-12.5 dB", -12.5f }, std::tuple { "diagnosticFrequency", "440.25 Hz", 440.25f } })
    {
        auto* parameter = processor.parameters.getParameter (id);
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (text)), value, 1.0e-4f) << id << " " << text;
    }

    auto* ratio = processor.parameters.getParameter ("dynamics_ratio");
    // Reading stops at the colon, so "8:1" gives 8. -3 lies below the range and becomes its lower
    // end, 1.
    EXPECT_FLOAT_EQ (ratio->convertFrom0to1 (ratio->getValueForText ("8:1")), 8.0f);
    EXPECT_FLOAT_EQ (ratio->convertFrom0to1 (ratio->getValueForText ("-3")), 1.0f);
}

TEST (Parameters, ValueTextsIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string behind the pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    // The second locale is tried when the first is not installed. A failed call leaves the locale
    // as it was, so the skip has nothing to restore.
    if (std::setlocale (LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale (LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";

    PellavoxAudioProcessor processor;
    auto* mix = processor.parameters.getParameter ("reverb_mix");
    const auto text = mix->getText (mix->convertTo0to1 (0.36f), 8);
    // The locale belongs to the whole process, so it goes back before the check and before other
    // tests run.
    std::setlocale (LC_NUMERIC, saved.c_str());
    EXPECT_EQ (text, "0.36");
}
} // namespace
