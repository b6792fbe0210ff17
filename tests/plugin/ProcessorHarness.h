/*
 * Drives a processor from a test the way a host would: prepare it, set parameters by plain value,
 * then render a buffer in blocks. The noise generator supplies repeatable input, and the bitwise
 * comparison tells whether two renders match.
 */
#pragma once

#include <PluginProcessor.h>

#include <gtest/gtest.h>

namespace orbel::test
{

/** Sets a parameter from its plain value the way a host does. */
inline void setPlain (PellavoxAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    // ASSERT_NE returns from this helper alone: after an unknown id the calling test carries on,
    // with the failure recorded.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Runs `input` through the processor in blocks of `blockSize` and returns the output. */
inline juce::AudioBuffer<float> render (PellavoxAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // The last block takes what is left: 1000 samples in blocks of 512 run as 512 and 488.
        const int length = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
    return output;
}

inline void prepare (PellavoxAudioProcessor& processor, double sampleRate, int blockSize)
{
    // Comes first so that the processor already reports the new rate and block size while
    // prepareToPlay runs.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

/** Deterministic stereo noise, different on each channel. */
inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, float level = 0.5f, int seed = 7)
{
    // One generator fills the channels in turn, so the second continues the sequence of the first.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Compares bits, not values: 0.0 and -0.0 count as different.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}

} // namespace orbel::test
