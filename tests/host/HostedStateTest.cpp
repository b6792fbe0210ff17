#include "HostedPlugin.h"

namespace
{
using namespace orbel::host;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Every parameter away from its default, at a position of its own. */
void moveEveryParameter (juce::AudioPluginInstance& instance)
{
    juce::Random random (17);
    for (auto* parameter : productParameters (instance))
        parameter->setValueNotifyingHost (random.nextFloat());
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

class HostedState : public testing::TestWithParam<Format> {};

TEST_P (HostedState, RoundTripsByteForByteAndARestoredInstanceRendersTheSame)
{
    const auto original = loadBuiltPlugin (GetParam(), sampleRate, blockSize);
    ASSERT_NE (original, nullptr);
    moveEveryParameter (*original);
    // A machine with memory on the input itself; no sampler or generator in the way.
    setPlain (*original, "engine", 2.0f);
    setPlain (*original, "sampler_enable", 0.0f);
    setPlain (*original, "diagnosticMode", 0.0f);
    // Parameter changes travel to the plug-in with the audio, as in any host.
    auto firstBlock = noise (blockSize, 0.5f, 1);
    render (*original, firstBlock, { blockSize });
    const auto saved = stateOf (*original);
    ASSERT_GT (saved.getSize(), 0u);

    const auto restored = loadBuiltPlugin (GetParam(), sampleRate, blockSize);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_TRUE (stateOf (*restored) == saved) << "the state after a restore differs from the state restored";

    // Both prepared afresh, so that only the parameters can make a difference (a VST3 host
    // that is still active would skip the preparation).
    for (auto* instance : { original.get(), restored.get() })
    {
        instance->releaseResources();
        instance->prepareToPlay (sampleRate, blockSize);
    }
    auto fromOriginal = noise (24000, 0.5f, 23);
    auto fromRestored = fromOriginal;
    const std::vector<int> blocks (24000 / blockSize, blockSize);
    render (*original, fromOriginal, blocks);
    render (*restored, fromRestored, blocks);

    bool same = true;
    for (int channel = 0; channel < 2; ++channel)
        same = same && std::memcmp (fromOriginal.getReadPointer (channel), fromRestored.getReadPointer (channel), sizeof (float) * blocks.size() * blockSize) == 0;
    EXPECT_TRUE (same) << "outputs in " << writeCsv (std::string ("state_") + formatName (GetParam()) + "_original.csv", fromOriginal)
                       << " and " << writeCsv (std::string ("state_") + formatName (GetParam()) + "_restored.csv", fromRestored);
}

INSTANTIATE_TEST_SUITE_P (Host, HostedState, testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (formatName (info.param)); });
} // namespace
