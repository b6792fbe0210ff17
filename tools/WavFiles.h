#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orbel::tool
{

struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
};

/** Reads a mono or stereo WAV file; anything else is a CommandError. */
LoadedAudio readWav (const juce::File& file);

/** Writes 32-bit float WAV through a temporary file, so a failed write leaves no
    half-written output behind. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

} // namespace orbel::tool
