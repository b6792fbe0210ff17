/*
 * Renders one input signal through the processor as a single block and again as random short
 * blocks, and requires both outputs to match bit for bit. A table of cases supplies the settings
 * and a function that makes the input, and each render builds its own processor, so no processor
 * state passes from one render to the next. A second test renders the sampler cases with and
 * without recording, to show that the first one compares more than dry signal.
 */
#include "ProcessorHarness.h"
#include "TestOutput.h"

#include <vector>

namespace
{
using namespace orbel::test;

using Settings = std::vector<std::pair<const char*, float>>;

struct SplitCase
{
    std::string name;
    Settings settings;
    /** Switches thrown after a first block that both renders share (the record switch acts
        only on a change seen by a block). */
    Settings afterFirstBlock;
    // Called once for each render, because processing overwrites the buffer. The comparison relies
    // on it returning the same samples every time.
    juce::AudioBuffer<float> (*input)();
};

constexpr double sampleRate = 48000.0;
constexpr int signalLength = 24000;
constexpr int firstBlockLength = 480;

/** Noise for the first half, then silence, so that the tails are compared too. */
juce::AudioBuffer<float> noiseThenSilence()
{
    auto buffer = noise (2, signalLength, 0.5f);
    buffer.clear (signalLength / 2, signalLength / 2);
    return buffer;
}

/** Quiet noise under the level trigger's threshold, then a loud passage that fires it
    somewhere inside a block. */
juce::AudioBuffer<float> quietThenLoud()
{
    auto buffer = noise (2, signalLength, 0.5f);
    // A gain of 0.02 is about -34 dB. The jump at sample 7001 comes well after the shared first
    // block of 480, so the record switch is already on when it arrives.
    buffer.applyGain (0, 7001, 0.02f);
    return buffer;
}

std::vector<SplitCase> splitCases()
{
    const char* const families[] = { "reverb", "space", "time", "pitch", "mastering", "dynamics", "classic" };
    std::vector<SplitCase> cases;

    // Mastering at its defaults is bit-transparent; these settings make it work.
    const Settings busyMastering { { "mastering_eq_gain", 9.0f }, { "mastering_width", 1.6f }, { "mastering_input_trim", 3.0f } };

    for (int family = 0; family < 7; ++family)
    {
        Settings a { { "engine", static_cast<float> (family) } };
        a.insert (a.end(), busyMastering.begin(), busyMastering.end());
        cases.push_back ({ families[family], a, {}, noiseThenSilence });
    }

    for (int family = 0; family < 7; ++family)
        for (int routing = 0; routing < 2; ++routing)
        {
            // Machine B counts engines from 1 because 0 means off, so it runs engine `family`
            // while A runs the one two places on, and the two always differ. Family 6 gives engine
            // 1 on A and engine_b 7, which is engine 6, on B.
            Settings b { { "engine", static_cast<float> ((family + 2) % 7) },
                         { "engine_b", static_cast<float> (family + 1) },
                         { "machine_routing", static_cast<float> (routing) } };
            b.insert (b.end(), busyMastering.begin(), busyMastering.end());
            cases.push_back ({ std::string ("machine_b_") + families[family] + (routing == 0 ? "_serial" : "_parallel"),
                               b, {}, noiseThenSilence });
        }

    const Settings playing { { "sampler_enable", 1.0f }, { "sampler_play", 1.0f }, { "sampler_length", 0.1f },
                             { "sampler_rate", 137.0f }, { "sampler_mix", 0.6f }, { "sampler_fade", 3.0f } };
    auto levelTriggered = playing;
    levelTriggered.insert (levelTriggered.end(), { { "sampler_trigger", 1.0f }, { "sampler_threshold", -20.0f },
                                                   { "sampler_mark", 20.0f }, { "engine", 2.0f } });
    cases.push_back ({ "sampler_pre_stereo_level_trigger", levelTriggered, { { "sampler_record", 1.0f } }, quietThenLoud });

    auto manual = playing;
    // Settings are applied in list order, so this sampler_rate of -61 replaces the 137 copied from
    // playing.
    manual.insert (manual.end(), { { "sampler_trigger", 0.0f }, { "sampler_channels", 0.0f },
                                   { "sampler_position", 1.0f }, { "sampler_rate", -61.0f }, { "engine", 6.0f } });
    cases.push_back ({ "sampler_post_mono_manual", manual, { { "sampler_record", 1.0f } }, noiseThenSilence });

    const char* const generators[] = { "tone", "sweep", "noise", "impulse" };
    for (int mode = 1; mode <= 4; ++mode)
        cases.push_back ({ generators[mode - 1],
                           { { "diagnosticMode", static_cast<float> (mode) }, { "diagnosticFrequency", 1234.56f },
                             { "engine", 3.0f }, { "engine_b", 3.0f }, { "machine_routing", 1.0f } },
                           {},
                           noiseThenSilence });
    return cases;
}

/** Block lengths from 1 up to beyond the prepared maximum, so that the processor's own
    chunking is part of what is compared. */
std::vector<int> randomSplit (int total, int seed)
{
    juce::Random random (seed);
    std::vector<int> lengths;
    for (int done = 0; done < total;)
    {
        const int kind = random.nextInt (100);
        // Of the draws, 15% give a single sample, 45% give 2 to 64 samples and 40% give 65 to
        // 1500, which can exceed the 1024 that the split renders prepare for.
        int length = kind < 15 ? 1 : kind < 60 ? 2 + random.nextInt (63) : 65 + random.nextInt (1436);
        // Shortening the last length makes the sum exactly total, so no block runs past the end of
        // the signal.
        length = std::min (length, total - done);
        lengths.push_back (length);
        done += length;
    }
    return lengths;
}

// The lengths in restLengths must add up to what is left after the first block, if the case has
// one; a smaller sum would leave raw input at the end of the result.
juce::AudioBuffer<float> renderSplit (const SplitCase& c, const std::vector<int>& restLengths, int preparedBlockSize)
{
    PellavoxAudioProcessor processor;
    for (const auto& [id, value] : c.settings)
        setPlain (processor, id, value);
    prepare (processor, sampleRate, preparedBlockSize);

    auto buffer = c.input();
    juce::MidiBuffer midi;
    int start = 0;
    const auto processNext = [&] (int length)
    {
        // This buffer refers to the memory of the long one, so processBlock writes its output
        // straight into the signal that is returned.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
        start += length;
    };

    // The first block has the same length in both renders, so the switches change at the same
    // sample, 480, however the rest is split.
    if (! c.afterFirstBlock.empty())
    {
        processNext (firstBlockLength);
        for (const auto& [id, value] : c.afterFirstBlock)
            setPlain (processor, id, value);
    }
    for (const int length : restLengths)
        processNext (length);
    return buffer;
}

// Samples are the outer loop, so the index returned is the earliest difference in any channel.
// Comparing bytes is stricter than ==, since 0.0 and -0.0 count as different. Both buffers must
// have the same shape.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp (a.getReadPointer (channel, i), b.getReadPointer (channel, i), sizeof (float)) != 0)
                return i;
    return -1;
}

class BlockSplitInvariance : public testing::TestWithParam<SplitCase> {};

TEST_P (BlockSplitInvariance, RandomSplitsGiveTheOneBlockOutputBitForBit)
{
    const auto& c = GetParam();
    const int restLength = signalLength - (c.afterFirstBlock.empty() ? 0 : firstBlockLength);

    // The reference is prepared for the full signal length, so its block stays within the prepared
    // size.
    const auto oneBlock = renderSplit (c, { restLength }, signalLength);
    for (const int seed : { 1, 2 })
    {
        const auto split = renderSplit (c, randomSplit (restLength, seed), 1024);
        const int at = firstDifference (oneBlock, split);
        // The streamed part is evaluated only when the expectation fails, so a passing run writes
        // no WAV files.
        EXPECT_EQ (at, -1) << c.name << ", seed " << seed << ": first difference at sample " << at << "; outputs in "
                           << writeWav ("split_" + c.name + "_one_block.wav", oneBlock, sampleRate) << " and "
                           << writeWav ("split_" + c.name + "_split.wav", split, sampleRate);
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, BlockSplitInvariance, testing::ValuesIn (splitCases()),
                          [] (const auto& info) { return info.param.name; });

TEST (BlockSplitInvarianceSanity, TheSamplerCasesReallyRecordAndPlay)
{
    // Without a capture the sampler cases would compare only dry signal.
    for (const auto& c : splitCases())
    {
        if (c.afterFirstBlock.empty())
            continue;
        auto withoutRecording = c;
        // The list is kept non-empty so that renderSplit still processes the first 480 samples
        // separately and restLength still fits; only the record switch differs.
        withoutRecording.afterFirstBlock = { { "sampler_record", 0.0f } };
        const int restLength = signalLength - firstBlockLength;
        EXPECT_NE (firstDifference (renderSplit (c, { restLength }, signalLength),
                                    renderSplit (withoutRecording, { restLength }, signalLength)),
                   -1)
            << c.name;
    }
}
} // namespace
