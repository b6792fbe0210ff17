/*
 * Runs PellavoxAudioProcessor directly, with no plug-in format around it, and checks bus layouts,
 * channel routing, block splitting, diagnostic signals, meters and the combination of two
 * machines. The usual order is to set parameters, then prepare, then render, so that the settings
 * are in place when processing starts. Many tests build their expected signal with further
 * processor instances and compare sample by sample. The last test uses the allocation counter to
 * watch processBlock.
 */
#include "AllocationCounter.h"
#include "ProcessorHarness.h"

namespace
{
using namespace orbel::test;

juce::AudioBuffer<float> impulseInput (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.setSample (channel, 0, 1.0f);
    return buffer;
}

TEST (AudioCallback, AcceptsMonoAndStereoLayoutsButNotStereoToMono)
{
    PellavoxAudioProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    // Builds a layout with exactly one input and one output bus.
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (mono, mono)));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::createLCR(), stereo)));
}

TEST (AudioCallback, MonoToMonoOutputIsTheAverageOfTheTwoProcessedSides)
{
    // Reference: the stereo path with the mono signal on both sides, then averaged.
    const auto input = noise (1, 4000);
    juce::AudioBuffer<float> stereoInput (2, 4000);
    stereoInput.copyFrom (0, 0, input, 0, 0, 4000);
    stereoInput.copyFrom (1, 0, input, 0, 0, 4000);

    PellavoxAudioProcessor stereo;
    setPlain (stereo, "reverb_spread", 1.0f);
    prepare (stereo, 48000.0, 512);
    const auto stereoOutput = render (stereo, stereoInput, 512);

    PellavoxAudioProcessor mono;
    setPlain (mono, "reverb_spread", 1.0f);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout has to be set before prepare. If it were refused, the comparison below would not
    // be testing a mono path, so the test stops here.
    ASSERT_TRUE (mono.setBusesLayout (layout));
    prepare (mono, 48000.0, 512);
    const auto monoOutput = render (mono, input, 512);

    // With 0.4 on the left and 0.2 on the right, the mono output must be 0.3, within float
    // rounding.
    for (int i = 0; i < 4000; ++i)
        ASSERT_FLOAT_EQ (monoOutput.getSample (0, i), (stereoOutput.getSample (0, i) + stereoOutput.getSample (1, i)) * 0.5f) << i;
}

TEST (AudioCallback, MonoInputIsCopiedToBothSidesOfAStereoOutput)
{
    PellavoxAudioProcessor processor;
    setPlain (processor, "reverb_mix", 0.0f); // dry only: the copy shows directly
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    prepare (processor, 48000.0, 256);

    // Processing is in place, so the buffer needs two channels although only the first is input.
    // The second starts as different and much louder noise, so a missing copy breaks the equality
    // below.
    auto buffer = noise (2, 256);
    buffer.applyGain (1, 0, 256, 100.0f); // whatever the host left in the output-only channel
    const auto output = render (processor, buffer, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (output.getSample (0, i), output.getSample (1, i));
}

TEST (AudioCallback, HostBlocksLongerThanPreparedAreProcessedInChunksWithIdenticalResult)
{
    const auto input = noise (2, 4096);
    PellavoxAudioProcessor chunked, blockwise;
    prepare (chunked, 48000.0, 512);
    prepare (blockwise, 48000.0, 512);
    // 4096 is 8 times 512, so splitting the long block at the prepared size gives the same
    // boundaries as the second rendering, and the results can be required to match exactly.
    EXPECT_TRUE (identical (render (chunked, input, 4096), render (blockwise, input, 512)));
}

TEST (AudioCallback, ImpulseGeneratorGivesOneFullScaleSamplePerSecondWhateverTheLevel)
{
    PellavoxAudioProcessor processor;
    setPlain (processor, "diagnosticMode", 4.0f);
    setPlain (processor, "diagnosticLevel", -30.0f);
    setPlain (processor, "engine", 4.0f); // mastering at its defaults passes the signal unchanged
    prepare (processor, 48000.0, 480);

    // 96001 samples make room for three impulses, at 0, 48000 and 96000, the last on the final
    // sample. The noise passed in must leave no trace in the output.
    const auto output = render (processor, noise (2, 96001), 480);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float expected = (i % 48000) == 0 ? 1.0f : 0.0f;
            ASSERT_NEAR (output.getSample (channel, i), expected, 1.0e-6f) << "channel " << channel << " sample " << i;
        }
}

TEST (AudioCallback, SwapThenInvertMakesTheLeftOutputTheInvertedRightInput)
{
    PellavoxAudioProcessor processor;
    setPlain (processor, "engine", 4.0f);
    setPlain (processor, "lrSwap", 1.0f);
    setPlain (processor, "invertLeft", 1.0f);
    prepare (processor, 48000.0, 512);

    const auto input = noise (2, 1024);
    const auto output = render (processor, input, 512);
    for (int i = 0; i < 1024; ++i)
    {
        // The order matters. With 0.3 on the left and 0.5 on the right, swapping first gives -0.5
        // and 0.3; inverting first would give 0.5 and -0.3.
        ASSERT_NEAR (output.getSample (0, i), -input.getSample (1, i), 1.0e-6f);
        ASSERT_NEAR (output.getSample (1, i), input.getSample (0, i), 1.0e-6f);
    }
}

TEST (AudioCallback, NoiseGeneratorIsUncorrelatedBetweenChannels)
{
    PellavoxAudioProcessor processor;
    setPlain (processor, "engine", 4.0f);
    setPlain (processor, "diagnosticMode", 3.0f);
    setPlain (processor, "diagnosticLevel", 0.0f);
    prepare (processor, 48000.0, 512);
    const auto output = render (processor, impulseInput (2, 48000), 512);

    double sumLR = 0.0, sumLL = 0.0, sumRR = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const double l = output.getSample (0, i), r = output.getSample (1, i);
        sumLR += l * r;
        sumLL += l * l;
        sumRR += r * r;
    }
    // Normalised correlation is 1 for equal channels and near 0 for independent ones. Over 48000
    // samples, chance alone scatters it by about 1 / sqrt(48000), or 0.005, so 0.02 leaves room
    // without hiding a real link.
    EXPECT_LT (std::abs (sumLR / std::sqrt (sumLL * sumRR)), 0.02);
    // Values spread evenly from -1 to 1 have a mean square of 1/3.
    EXPECT_NEAR (sumLL / 48000.0, 1.0 / 3.0, 0.02) << "uniform noise at full scale";
}

TEST (AudioCallback, DiagnosticModeGlidesTheInputGainToOne)
{
    PellavoxAudioProcessor processor;
    setPlain (processor, "engine", 4.0f);
    setPlain (processor, "inputGain", 0.0f);
    setPlain (processor, "diagnosticMode", 1.0f);
    setPlain (processor, "diagnosticLevel", 0.0f);
    setPlain (processor, "diagnosticFrequency", 1000.0f);
    prepare (processor, 48000.0, 512); // the gain snaps to 0 here, then ramps to 1 over 576 samples

    const auto output = render (processor, impulseInput (2, 2048), 512);
    EXPECT_EQ (output.getSample (0, 0), 0.0f);
    float peakAfterRamp = 0.0f;
    // Starts past the 576-sample ramp. At 1000 Hz a cycle lasts 48 samples, so the rest of the
    // buffer holds about 30 full cycles in which to find the peak.
    for (int i = 600; i < 2048; ++i)
        peakAfterRamp = std::max (peakAfterRamp, std::abs (output.getSample (0, i)));
    EXPECT_NEAR (peakAfterRamp, 1.0f, 1.0e-3f);
}

TEST (AudioCallback, MetersHoldTheLargestMagnitudeUntilTaken)
{
    PellavoxAudioProcessor processor;
    setPlain (processor, "engine", 4.0f);
    setPlain (processor, "outputGain", 0.5f);
    prepare (processor, 48000.0, 512);
    auto input = noise (2, 512, 0.1f);
    // A negative peak well above the 0.1 noise shows that the meter takes the magnitude, not the
    // signed value.
    input.setSample (1, 100, -0.8f);
    input.setSample (0, 200, std::numeric_limits<float>::quiet_NaN());
    render (processor, input, 512);

    // Exchanging with zero is how a reader takes the held peak and starts a new hold in one atomic
    // step.
    EXPECT_FLOAT_EQ (processor.inputPeakRight.exchange (0.0f), 0.8f);
    EXPECT_LE (processor.inputPeakLeft.exchange (0.0f), 0.1f) << "a NaN sample leaves the hold alone";
    // The input peak of 0.8 times the output gain of 0.5. The input meter above still reads 0.8,
    // so it is not affected by that gain.
    EXPECT_NEAR (processor.outputPeakRight.exchange (0.0f), 0.4f, 1.0e-6f);
}

/** Machine B's wiring, against the same engines run on their own. */
juce::AudioBuffer<float> renderWith (std::vector<std::pair<const char*, float>> settings, const juce::AudioBuffer<float>& input)
{
    // A new processor for each call, so no tail or other state passes from one rendering to the
    // next. Parameters missing from the list keep their defaults.
    PellavoxAudioProcessor processor;
    for (const auto& [id, value] : settings)
        setPlain (processor, id, value);
    prepare (processor, 48000.0, 512);
    return render (processor, input, 512);
}

TEST (MachineStage, MachineBOffInParallelLeavesMachineAAtFullLevel)
{
    const auto input = noise (2, 6000);
    // Averaging with a machine that is off would halve the level, turning 0.6 into 0.3; the output
    // must equal the default rendering instead.
    EXPECT_TRUE (identical (renderWith ({ { "machine_routing", 1 } }, input), renderWith ({}, input)));
}

TEST (MachineStage, ParallelAveragesBothMachinesFedTheSameSignal)
{
    const auto input = noise (2, 6000);
    const auto reverb = renderWith ({}, input);
    const auto time = renderWith ({ { "engine", 2 } }, input);
    // engine_b 3 selects the same core as engine 2: the second list has 8 entries against 7, so
    // its numbers are one higher.
    const auto both = renderWith ({ { "engine_b", 3 }, { "machine_routing", 1 } }, input);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 6000; ++i)
            ASSERT_EQ (both.getSample (channel, i), (reverb.getSample (channel, i) + time.getSample (channel, i)) * 0.5f) << i;
}

TEST (MachineStage, SerialFeedsMachineAOutputIntoMachineB)
{
    const auto input = noise (2, 6000);
    const auto reverb = renderWith ({}, input);
    // machine_routing is left at its default here, which is the serial order.
    const auto serial = renderWith ({ { "engine_b", 3 } }, input);

    PellavoxAudioProcessor timeAlone; // machine B's time core fed the reverb's output by hand
    setPlain (timeAlone, "engine", 2.0f);
    prepare (timeAlone, 48000.0, 512);
    EXPECT_TRUE (identical (serial, render (timeAlone, reverb, 512)));
}

TEST (MachineStage, EngineSwitchClearsTheNewlySelectedCore)
{
    // Time, then Reverb, then Time again: no echo of the first Time passage may come back.
    PellavoxAudioProcessor processor;
    setPlain (processor, "engine", 2.0f);
    // High feedback keeps echoes going for a long time, so any that survived the switch would show
    // in the silent passage.
    setPlain (processor, "time_feedback_a", 0.9f);
    setPlain (processor, "time_feedback_b", 0.9f);
    prepare (processor, 48000.0, 512);
    render (processor, noise (2, 4096), 512);

    setPlain (processor, "engine", 0.0f);
    // A block has to run with the other engine selected; going straight back to 2 would give the
    // processor no block in which to switch.
    render (processor, noise (2, 512), 512);
    setPlain (processor, "engine", 2.0f);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    const auto output = render (processor, silence, 512);
    // The input is pure silence, so a cleared core must give exact zeros for the whole second.
    EXPECT_EQ (output.getMagnitude (0, 48000), 0.0f);
}

TEST (MachineStage, ProcessBlockNeverAllocatesWhateverChanges)
{
    PellavoxAudioProcessor processor;
    // Preparation happens before any counter exists, so memory reserved here is not counted.
    prepare (processor, 48000.0, 256);
    auto buffer = noise (2, 256);
    juce::MidiBuffer midi;

    long allocations = 0;
    // Covers all 56 engine pairs. The buffer is not refilled, so each block's output becomes the
    // next block's input.
    for (int engineA = 0; engineA < 7; ++engineA)
        for (int engineB = 0; engineB < 8; ++engineB)
        {
            setPlain (processor, "engine", static_cast<float> (engineA));
            setPlain (processor, "engine_b", static_cast<float> (engineB));
            setPlain (processor, "machine_routing", static_cast<float> (engineB % 2));
            setPlain (processor, "diagnosticMode", static_cast<float> ((engineA + engineB) % 5));
            setPlain (processor, "sampler_enable", 1.0f);
            setPlain (processor, "sampler_record", static_cast<float> (engineB % 2));
            setPlain (processor, "sampler_play", 1.0f);
            // Runs from 0.3 to 1.7 as engineB goes from 0 to 7, so the size differs from one block
            // to the next.
            setPlain (processor, "reverb_size", 0.3f + 0.2f * static_cast<float> (engineB));
            // Created after the parameters are set, so that only allocations inside processBlock
            // count, and only those on this thread. It ends with each pass, which keeps the next
            // round of setPlain calls out of the total.
            const ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            // Added up on every pass because the next counter starts again from zero.
            allocations += counter.count();
        }
    EXPECT_EQ (allocations, 0);
}
} // namespace
