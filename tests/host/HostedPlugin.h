#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbel::host
{

enum class Format { vst3, lv2 };

const char* formatName (Format format);

/** Lets the format hosts go while JUCE is still initialised (the LV2 host removes its temporary bundles). */
void releaseFormats();

/** The built plug-in as the format's scanner describes it. Fails the test when the build
    is missing or when another copy of the plug-in would be loaded in its place. */
juce::PluginDescription describeBuiltPlugin (Format format);

/** A new instance of the built plug-in through JUCE's own hosting, prepared as a host does. */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (Format format, double sampleRate, int maximumBlockSize);

/** The host-visible parameters of the plug-in, without the bypass switch the wrapper adds. */
std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance);

/** Sets a parameter by its id and plain value, as a host's automation does. */
void setPlain (juce::AudioPluginInstance& instance, const char* id, float plainValue);

/** Runs `audio` through the instance in blocks of the given lengths, in place. */
void render (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, const std::vector<int>& blockLengths);

/** Deterministic stereo noise, different on each channel. */
juce::AudioBuffer<float> noise (int numSamples, float level, int seed);

/** NaN, infinity and subnormal values are what a host must never receive. */
inline bool isCleanSample (float value) { return std::isfinite (value) && (value == 0.0f || std::abs (value) >= std::numeric_limits<float>::min()); }

/** Index of the first sample that is not clean, or -1. */
int firstUncleanSample (const juce::AudioBuffer<float>& audio);

/** Writes the buffer as CSV into the test output folder and returns its path. */
std::string writeCsv (const std::string& fileName, const juce::AudioBuffer<float>& audio);

} // namespace orbel::host
