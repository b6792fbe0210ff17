/*
 * Feeds the audio processor NaN and infinite input samples and compares the result with a run
 * where those samples are zero. Each run builds a new processor, configures and prepares it, then
 * renders the buffer in blocks, so no state passes from one run to the other. The stereo test
 * covers seven engine values with three bad values each, and a separate test covers a mono layout.
 */
#include "ProcessorHarness.h"
#include "TestOutput.h"

#include <cmath>
#include <limits>

namespace
{
using namespace orbel::test;

struct BadSample
{
    float value;
    const char* name;
};

const BadSample badSamples[] = {
    { std::numeric_limits<float>::quiet_NaN(), "nan" },
    { std::numeric_limits<float>::infinity(), "plus_inf" },
    { -std::numeric_limits<float>::infinity(), "minus_inf" },
};

// Indexed by the value given to the "engine" parameter, so the order matters, and the count must
// match the Range in the instantiation below.
const char* const familyNames[] = { "reverb", "space", "time", "pitch", "mastering", "dynamics", "classic" };

class NonFiniteInput : public testing::TestWithParam<std::tuple<int, BadSample>> {};

/** A glitch of one sample on each side must cost exactly that sample: the output equals the
    output of the same signal with silence in its place, finite everywhere. */
TEST_P (NonFiniteInput, IsSilencedBeforeTheMachinesAndMeters)
{
    const auto [family, bad] = GetParam();
    constexpr int length = 24000, blockSize = 512;
    constexpr float inputLevel = 0.25f;

    auto silenced = noise (2, length, inputLevel);
    // The reference has zeros exactly where the glitches go, so the two inputs differ in two
    // samples. Counted in blocks of 512, sample 1000 lies in block 1 and sample 3000 in block 5,
    // so each channel is hit at a different time.
    silenced.setSample (0, 1000, 0.0f);
    silenced.setSample (1, 3000, 0.0f);
    auto glitched = silenced;
    glitched.setSample (0, 1000, bad.value);
    glitched.setSample (1, 3000, bad.value);

    // The init-capture copies family into an ordinary variable, since C++17 does not let a lambda
    // capture a structured binding by name.
    const auto run = [family = family] (const juce::AudioBuffer<float>& input, float& inputPeak)
    {
        PellavoxAudioProcessor processor;
        setPlain (processor, "engine", static_cast<float> (family));
        prepare (processor, 48000.0, blockSize);
        auto output = render (processor, input, blockSize);
        // The peaks are read here because the processor is destroyed when the lambda returns.
        inputPeak = std::max (processor.inputPeakLeft.load(), processor.inputPeakRight.load());
        return output;
    };

    float referencePeak = 0.0f, glitchedPeak = 0.0f;
    const auto reference = run (silenced, referencePeak);
    const auto output = run (glitched, glitchedPeak);

    const auto name = std::string ("non_finite_") + familyNames[family] + "_" + bad.name + ".wav";
    EXPECT_TRUE (identical (output, reference)) << writeWav (name, output, 48000.0);
    EXPECT_EQ (glitchedPeak, referencePeak) << "the input meters never see the glitch";
    // Equality alone would pass if both runs went non-finite in the same way. The fatal assertion
    // stops at the first bad sample instead of reporting up to 48000 of them.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (channel, i))) << "channel " << channel << " sample " << i;
}

// Range leaves out its end, so 0 to 6 times three bad values gives 21 cases. GoogleTest allows
// only letters, digits and underscores in these names, hence "plus_inf" and not "+inf".
INSTANTIATE_TEST_SUITE_P (AudioCallback, NonFiniteInput,
                          testing::Combine (testing::Range (0, 7), testing::ValuesIn (badSamples)),
                          [] (const auto& info)
                          { return std::string (familyNames[std::get<0> (info.param)]) + "_" + std::get<1> (info.param).name; });

TEST (AudioCallback, NonFiniteMonoInputIsSilencedToo)
{
    auto silenced = noise (1, 4096, 0.25f);
    silenced.setSample (0, 100, 0.0f);
    auto glitched = silenced;
    glitched.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());

    const auto run = [] (const juce::AudioBuffer<float>& input)
    {
        PellavoxAudioProcessor processor;
        setPlain (processor, "engine", 2.0f); // time: the feedback loop would keep a NaN for good
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        // The layout is set before prepare, so that preparation sees one channel. EXPECT is used
        // because a fatal ASSERT cannot appear in a lambda that returns a value.
        EXPECT_TRUE (processor.setBusesLayout (layout));
        prepare (processor, 48000.0, 512);
        return render (processor, input, 512);
    };

    const auto output = run (glitched);
    EXPECT_TRUE (identical (output, run (silenced))) << writeWav ("non_finite_mono_time.wav", output, 48000.0);
}
} // namespace
