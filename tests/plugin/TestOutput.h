#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

namespace orbel::test
{

/** Writes `buffer` as a 32-bit float WAV into the test output folder and returns its path,
    so that a failing test can name the audio it rejected. */
inline std::string writeWav (const std::string& fileName, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto file = juce::File (ORBEL_TEST_OUTPUT_DIR).getChildFile (fileName);
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    if (writer == nullptr || ! writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples()))
        return file.getFullPathName().toStdString() + " (could not be written)";
    return file.getFullPathName().toStdString();
}

} // namespace orbel::test
