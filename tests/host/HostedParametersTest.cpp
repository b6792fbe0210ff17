#include "HostedPlugin.h"

#include <Parameters.h>

namespace
{
using namespace orbel::host;
using orbel::ParameterKind;

std::vector<juce::String> choiceNames (const orbel::ParameterInfo& info)
{
    std::vector<juce::String> names;
    for (auto* choice = info.choices; choice != nullptr && *choice != nullptr; ++choice)
        names.emplace_back (*choice);
    return names;
}

bool isDiagnosticFrequency (const orbel::ParameterInfo& info) { return juce::String (info.id) == "diagnosticFrequency"; }

/** The plain value the plug-in's own parameter holds at a normalised position. */
float plainValue (const orbel::ParameterInfo& info, float normalised)
{
    // The diagnostic frequency alone snaps to hundredths of a hertz.
    return juce::NormalisableRange<float> (info.minimum, info.maximum, isDiagnosticFrequency (info) ? 0.01f : 0.0f)
        .convertFrom0to1 (normalised);
}

float normalisedDefault (const orbel::ParameterInfo& info)
{
    return (info.defaultValue - info.minimum) / (info.maximum - info.minimum);
}

/** The text the plug-in itself gives for a normalised value. */
juce::String productText (const orbel::ParameterInfo& info, float normalised)
{
    switch (info.kind)
    {
        case ParameterKind::floating:
            return orbel::valueToText (plainValue (info, normalised), orbel::textFormForId (info.id));
        case ParameterKind::choice:
        {
            const auto names = choiceNames (info);
            return names[static_cast<size_t> (juce::roundToInt (normalised * static_cast<float> (names.size() - 1)))];
        }
        case ParameterKind::boolean:
            return normalised >= 0.5f ? "On" : "Off";
    }
    return {};
}

// No position falls exactly between two entries of a choice, where rounding would be a matter of taste.
const float textPositions[] = { 0.0f, 0.13f, 0.52f, 0.77f, 1.0f };

/** The host's parameters lined up with the table. VST3 keeps the plug-in's order; an LV2
    host knows the parameters only as properties named by URI (JUCE's lists them sorted), so
    they are matched by identifier. A missing parameter is null. */
std::vector<juce::AudioProcessorParameter*> inTableOrder (juce::AudioPluginInstance& instance, Format format)
{
    const auto parameters = productParameters (instance);
    if (format == Format::vst3)
        return parameters;

    std::vector<juce::AudioProcessorParameter*> ordered;
    for (const auto& info : orbel::parameterTable())
    {
        const auto wanted = juce::String ("des:") + ORBEL_LV2_URI + ":" + info.id;
        const auto found = std::find_if (parameters.begin(), parameters.end(), [&] (auto* parameter)
                                         { return dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter)->getParameterID() == wanted; });
        ordered.push_back (found != parameters.end() ? *found : nullptr);
    }
    return ordered;
}

class HostedParameters : public testing::TestWithParam<Format> {};

TEST_P (HostedParameters, AreTheTableWithNamesStepsAndDefaults)
{
    const auto instance = loadBuiltPlugin (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (productParameters (*instance).size(), static_cast<size_t> (orbel::parameterCount));
    const auto parameters = inTableOrder (*instance, GetParam());

    for (size_t index = 0; index < parameters.size(); ++index)
    {
        const auto& info = orbel::parameterTable()[index];
        auto* parameter = parameters[index];
        SCOPED_TRACE (info.id);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getName (1024), info.name);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_NEAR (parameter->getDefaultValue(), normalisedDefault (info), 1.0e-5f);

        switch (info.kind)
        {
            case ParameterKind::floating:
                EXPECT_FALSE (parameter->isDiscrete());
                break;
            case ParameterKind::choice:
                EXPECT_TRUE (parameter->isDiscrete());
                EXPECT_EQ (parameter->getNumSteps(), static_cast<int> (choiceNames (info).size()));
                break;
            case ParameterKind::boolean: // JUCE's VST3 host knows a switch only as two steps
                EXPECT_TRUE (parameter->isDiscrete());
                EXPECT_EQ (parameter->getNumSteps(), 2);
                break;
        }
    }
}

TEST_P (HostedParameters, RangesShowAtBothEndsAndTextRoundTripsForEveryParameter)
{
    const auto instance = loadBuiltPlugin (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);
    const auto parameters = inTableOrder (*instance, GetParam());

    for (size_t index = 0; index < parameters.size(); ++index)
    {
        const auto& info = orbel::parameterTable()[index];
        auto* parameter = parameters[index];
        ASSERT_NE (parameter, nullptr) << info.id;

        for (const float position : textPositions)
        {
            SCOPED_TRACE (std::string (info.id) + " at " + std::to_string (position));
            const auto text = parameter->getText (position, 1024);

            // VST3 asks the plug-in for its text; the LV2 host writes floats as plain numbers
            // and discrete values by their labels.
            if (GetParam() == Format::vst3 || info.kind != ParameterKind::floating)
                EXPECT_EQ (text, productText (info, position));
            else
                EXPECT_NEAR (text.getFloatValue(), plainValue (info, position), 1.0e-5f * std::max (1.0f, std::abs (info.maximum)));

            const float backAgain = parameter->getValueForText (text);
            EXPECT_EQ (parameter->getText (backAgain, 1024), text) << "value → text → value → text";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Host, HostedParameters, testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (formatName (info.param)); });
} // namespace
