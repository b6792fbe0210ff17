/*
 * Plays noise, subnormal values and silence through the hosted plug-in and fails on output that is
 * NaN, infinite or subnormal. One parameterised test crosses both formats with sample rates and
 * block patterns, another sends blocks longer than the instance was prepared for, and the last
 * changes parameters on one thread while a second one renders. Signals and block lengths come from
 * fixed seeds, so the input of a failing case can be repeated.
 */
#include "HostedPlugin.h"

#include <atomic>
#include <thread>

namespace
{
using namespace orbel::host;

/** Block lengths of one host: a fixed size, or a different size on every call (0). */
struct BlockPattern
{
    const char* name;
    int blockSize;
};

const BlockPattern blockPatterns[] = { { "block_1", 1 },     { "block_7", 7 },       { "block_64", 64 },
                                       { "block_480", 480 }, { "block_4096", 4096 }, { "changing", 0 } };
const double sampleRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int changingMaximum = 1024;

std::vector<int> blockLengths (const BlockPattern& pattern, int total, int seed)
{
    juce::Random random (seed);
    std::vector<int> lengths;
    for (int done = 0; done < total;)
    {
        // The 1 + keeps a random length between 1 and 1024; a zero length would add an empty
        // block.
        const int wanted = pattern.blockSize > 0 ? pattern.blockSize : 1 + random.nextInt (changingMaximum);
        // The last block is cut so that the lengths add up to total exactly, as render needs. For
        // 11025 samples in blocks of 4096 the result is 4096, 4096, 2833.
        lengths.push_back (std::min (wanted, total - done));
        done += lengths.back();
    }
    return lengths;
}

/** Noise, then a stretch of subnormal input, then silence for the tails. */
juce::AudioBuffer<float> testSignal (int numSamples)
{
    // For 48000 samples, noise runs up to 15999, the value 1.0e-40 from 16000 to 23999, and zeros
    // from there on. The smallest normal float is about 1.18e-38, so the middle stretch is
    // subnormal.
    auto audio = noise (numSamples, 0.5f, 11);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = numSamples / 3; i < numSamples; ++i)
            audio.setSample (channel, i, i < numSamples / 2 ? 1.0e-40f : 0.0f);
    return audio;
}

class HostedProcessing : public testing::TestWithParam<std::tuple<Format, double, BlockPattern>> {};

TEST_P (HostedProcessing, GivesCleanOutputAtEveryRateAndBlockSize)
{
    const auto [format, sampleRate, pattern] = GetParam();
    // The instance is prepared for the longest block its pattern can produce.
    const int maximumBlock = pattern.blockSize > 0 ? pattern.blockSize : changingMaximum;
    const auto instance = loadBuiltPlugin (format, sampleRate, maximumBlock);
    ASSERT_NE (instance, nullptr);

    // A different pair of machines for each rate and pattern, so that every family runs.
    const int patternIndex = static_cast<int> (std::find_if (std::begin (blockPatterns), std::end (blockPatterns),
                                                             [&] (const BlockPattern& p) { return p.blockSize == pattern.blockSize; })
                                               - blockPatterns);
    const int rateIndex = static_cast<int> (std::find (std::begin (sampleRates), std::end (sampleRates), sampleRate) - sampleRates);
    // The 6 is the number of block patterns and must follow that table, or two cases would share a
    // combination. At 96000 Hz with block_64 this is 2 * 6 + 2 = 14, which gives engine 0,
    // engine_b 1 and routing 0. Over the 24 combinations, the remainders below reach each value
    // from 0 to 6 and from 0 to 7.
    const int combination = rateIndex * 6 + patternIndex;
    setPlain (*instance, "engine", static_cast<float> (combination % 7));
    setPlain (*instance, "engine_b", static_cast<float> ((combination + 3) % 8));
    setPlain (*instance, "machine_routing", static_cast<float> (combination % 2));
    setPlain (*instance, "reverb_rt_mid", 0.4f);

    const int length = static_cast<int> (sampleRate * 0.25);
    auto audio = testSignal (length);
    render (*instance, audio, blockLengths (pattern, length, combination));

    const int at = firstUncleanSample (audio);
    // The message, and with it the CSV file, is only produced when the expectation fails.
    EXPECT_EQ (at, -1) << "sample " << at << " is NaN, infinite or subnormal; output in "
                       << writeCsv (std::string ("processing_") + formatName (format) + "_" + std::to_string (static_cast<int> (sampleRate))
                                        + "_" + pattern.name + ".csv",
                                    audio);
    // Silence would also pass the check above, so the third that was fed noise must yield some
    // signal.
    EXPECT_GT (audio.getMagnitude (0, length / 3), 0.0f) << "the output is silent";
}

INSTANTIATE_TEST_SUITE_P (Host, HostedProcessing,
                          testing::Combine (testing::Values (Format::vst3, Format::lv2), testing::ValuesIn (sampleRates),
                                            testing::ValuesIn (blockPatterns)),
                          [] (const auto& info)
                          {
                              // GoogleTest needs unique names made of letters, digits and
                              // underscores, such as VST3_48000_block_64.
                              return std::string (formatName (std::get<0> (info.param))) + "_"
                                     + std::to_string (static_cast<int> (std::get<1> (info.param))) + "_" + std::get<2> (info.param).name;
                          });

TEST (HostedProcessingLv2, BlocksLargerThanPreparedAreProcessedCleanly)
{
    // LV2 bounds the block length, but a host may still pass more than it announced.
    const auto instance = loadBuiltPlugin (Format::lv2, 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    auto audio = testSignal (48000);
    // Blocks are 16 times the prepared 256 samples. The seed has no effect with a fixed block
    // size.
    render (*instance, audio, blockLengths ({ "block_4096", 4096 }, 48000, 1));
    EXPECT_EQ (firstUncleanSample (audio), -1) << writeCsv ("processing_LV2_larger_than_prepared.csv", audio);
    EXPECT_GT (audio.getMagnitude (0, 16000), 0.0f);
}

class HostedConcurrency : public testing::TestWithParam<Format> {};

TEST_P (HostedConcurrency, ParameterWritesFromAnotherThreadWhileProcessing)
{
    const auto instance = loadBuiltPlugin (GetParam(), 48000.0, 128);
    ASSERT_NE (instance, nullptr);
    const auto parameters = productParameters (*instance);

    // Both threads use these three, so they have to be atomic.
    std::atomic<bool> writing { true };
    std::atomic<int> blocksProcessed { 0 };
    std::atomic<int> uncleanBlocks { 0 };
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio;
        // Runs until the writer is done, and for at least 200 blocks even if the writes finish
        // early.
        while (writing || blocksProcessed < 200)
        {
            // The block number is the seed, so each block brings different noise.
            audio = noise (128, 0.5f, blocksProcessed);
            render (*instance, audio, { 128 });
            if (firstUncleanSample (audio) != -1)
                ++uncleanBlocks;
            ++blocksProcessed;
        }
    });

    // Everything changes, engines and sampler included, while blocks keep coming.
    while (blocksProcessed == 0)
        std::this_thread::yield();
    // The wait above makes sure at least one block was processed before the first write, so the
    // writes do not all happen while the thread is still starting.
    juce::Random random (5);
    for (int write = 0; write < 20000; ++write)
        parameters[static_cast<size_t> (random.nextInt (static_cast<int> (parameters.size())))]->setValueNotifyingHost (random.nextFloat());
    // Must come before the join, since the audio loop does not end while this is true. The join in
    // turn must come before the instance is destroyed, because the thread renders through it.
    writing = false;
    audioThread.join();

    EXPECT_EQ (uncleanBlocks.load(), 0) << "of " << blocksProcessed.load() << " blocks";
}

INSTANTIATE_TEST_SUITE_P (Host, HostedConcurrency, testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (formatName (info.param)); });
} // namespace
