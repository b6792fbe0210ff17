#include "FuzzSupport.h"
#include "PluginProcessor.h"

#include <cmath>

// The host's state restore with any block of bytes a project file might hold. Whatever it
// restores, every parameter stays a finite value inside its range, the tail estimate stays
// finite, and the next audio block comes out finite. An input starting "DEEP" is the text of a
// state by expandNesting, wrapped as copyXmlToBinary wraps it: nesting deeper than mutation
// alone ever builds, of elements or of the view context inside its attribute.

namespace
{
using orbel::fuzz::require;

constexpr double sampleRateHz = 48000.0;
constexpr int blockSize = 256;
constexpr double longestTailSeconds = 128.0;

/** A prepared processor as a host keeps it between restores, with its untouched state at hand. */
struct RestoringHost
{
    RestoringHost()
    {
        processor.setRateAndBufferSizeDetails (sampleRateHz, blockSize);
        processor.prepareToPlay (sampleRateHz, blockSize);
        processor.getStateInformation (defaultState);
    }

    /** Every input starts from the defaults, so a crash replays from its input alone. */
    void restoreDefaults()
    {
        processor.setStateInformation (defaultState.getData(), static_cast<int> (defaultState.getSize()));
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    PellavoxAudioProcessor processor;
    juce::MemoryBlock defaultState;
};

/** The block copyXmlToBinary makes of XML text: magic number, text length, text, a zero. */
juce::MemoryBlock wrappedAsState (const std::string& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xmlText.size()));
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void checkParameters (const PellavoxAudioProcessor& processor)
{
    for (int i = 0; i < orbel::parameterCount; ++i)
    {
        const auto param = static_cast<orbel::Param> (i);
        const auto& info = orbel::infoFor (param);
        const float value = processor.readParameter (param);
        require (std::isfinite (value) && value >= info.minimum && value <= info.maximum,
                 "a restored parameter is a finite value inside its range",
                 juce::String (info.id) + " = " + juce::String (value));
    }
}

void checkNextBlock (PellavoxAudioProcessor& processor)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random noise (17);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (channel, i, 0.5f * (noise.nextFloat() * 2.0f - 1.0f));

    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            require (std::isfinite (block.getSample (channel, i)), "the block after a restore is finite",
                     "channel " + juce::String (channel) + ", sample " + juce::String (i));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static RestoringHost host;

    host.restoreDefaults();

    const auto input = orbel::fuzz::bytesOf (data, size);
    if (input.rfind ("DEEP", 0) == 0)
    {
        const auto text = orbel::fuzz::expandNesting (input.substr (4));
        if (! text)
            return -1;
        const auto block = wrappedAsState (*text);
        host.processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    else
    {
        host.processor.setStateInformation (data, static_cast<int> (size));
    }

    checkParameters (host.processor);

    const double tailSeconds = host.processor.getTailLengthSeconds();
    require (std::isfinite (tailSeconds) && tailSeconds >= 0.0 && tailSeconds <= longestTailSeconds,
             "the tail estimate is finite and bounded", juce::String (tailSeconds));

    checkNextBlock (host.processor);
    return 0;
}
