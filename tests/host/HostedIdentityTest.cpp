/*
 * Loads the built plug-in as a host would, once per format, and checks what it reports about
 * itself and which channel layouts it takes. Both test suites are parameterised by format; the
 * layout suite is also crossed with a table of input and output pairs. An accepted layout goes on
 * to be applied, prepared and rendered with noise, while a refused one ends its test at the check.
 */
#include "HostedPlugin.h"

namespace
{
using namespace orbel::host;

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

class HostedIdentity : public testing::TestWithParam<Format> {};

TEST_P (HostedIdentity, ShowsTheProductNameStereoBusesAndNoMidi)
{
    const auto instance = loadBuiltPlugin (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Tovarel Orbel");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    if (GetParam() == Format::vst3) // LV2 carries no bus names the host could show
    {
        EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    }
}

// One input and output pair with the answer expected from each format. The name becomes part of
// the test's name, so it must be unique and hold only letters, digits and underscores.
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input, output;
    bool acceptedByVst3;
    bool acceptedByLv2; // an LV2 plug-in has fixed ports: only the stereo pair it declares
};

const LayoutCase layoutCases[] = {
    { "mono_to_mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true, false },
    { "mono_to_stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true, false },
    { "stereo_to_stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true, true },
    { "stereo_to_mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false, false },
};

class HostedLayout : public testing::TestWithParam<std::tuple<Format, LayoutCase>> {};

TEST_P (HostedLayout, IsAcceptedAsDeclaredAndProcessesCleanly)
{
    const auto [format, c] = GetParam();
    const auto instance = loadBuiltPlugin (format, 48000.0, 256);
    ASSERT_NE (instance, nullptr);

    instance->releaseResources(); // hosts negotiate layouts only while the plug-in is inactive
    const auto layout = layoutOf (c.input, c.output);
    const bool expected = format == Format::vst3 ? c.acceptedByVst3 : c.acceptedByLv2;
    ASSERT_EQ (instance->checkBusesLayoutSupported (layout), expected) << c.name;
    // A refusal that was expected is a pass, and there is nothing to render.
    if (! expected)
        return;

    ASSERT_TRUE (instance->setBusesLayout (layout));
    instance->prepareToPlay (48000.0, 256);
    // The one buffer carries input in and output out, so it needs the larger count: mono to stereo
    // takes max (1, 2) = 2 channels.
    const int channels = std::max (c.input.size(), c.output.size());
    auto audio = noise (2048, 0.5f, 3);
    // The last argument keeps the noise already in the buffer while the channel count changes.
    audio.setSize (channels, 2048, true);
    // Eight blocks of 256 cover all 2048 samples, and none exceeds the size given to
    // prepareToPlay().
    render (*instance, audio, std::vector<int> (8, 256));

    // The streamed message is evaluated only when the check fails, so a passing run writes no CSV.
    EXPECT_EQ (firstUncleanSample (audio), -1) << writeCsv (std::string ("layout_") + formatName (format) + "_" + c.name + ".csv", audio);
    EXPECT_GT (audio.getMagnitude (0, 2048), 0.0f) << "the output is silent";
}

INSTANTIATE_TEST_SUITE_P (Host, HostedIdentity, testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (formatName (info.param)); });

// Two formats by four layouts make eight tests, each named by its format, an underscore and the
// case, as in "..._mono_to_stereo".
INSTANTIATE_TEST_SUITE_P (Host, HostedLayout, testing::Combine (testing::Values (Format::vst3, Format::lv2), testing::ValuesIn (layoutCases)),
                          [] (const auto& info)
                          { return std::string (formatName (std::get<0> (info.param))) + "_" + std::get<1> (info.param).name; });
} // namespace
