/*
 * Loads a WAV file whole into memory and saves a float buffer as WAV. Both directions report the
 * failures they check for as CommandError with the file's path in the message, which main prints
 * before it returns 1. The two functions share no state.
 */
#include "WavFiles.h"

#include "CommandLine.h"

namespace orbel::tool
{

LoadedAudio readWav (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        throw CommandError (("cannot read input '" + path + "': no such file").toStdString());

    auto stream = file.createInputStream();
    if (stream == nullptr)
        throw CommandError (("cannot read input '" + path + "'").toStdString());

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true flag makes JUCE delete it when the data is
    // not WAV, so releasing it here leaks nothing.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        throw CommandError (("input '" + path + "' is not a WAV file").toStdString());
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw CommandError (("input '" + path + "' has " + juce::String (reader->numChannels) + " channels; mono or stereo expected").toStdString());
    // AudioBuffer counts samples in int, so this bound has to come before the cast below. At 48
    // kHz it allows about 12.4 hours.
    if (reader->sampleRate <= 0.0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        throw CommandError (("input '" + path + "' has an unusable sample rate or length").toStdString());

    LoadedAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    if (! reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true))
        throw CommandError (("cannot read the samples of '" + path + "'").toStdString());
    return audio;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const auto failure = CommandError (("cannot write output '" + file.getFullPathName() + "'").toStdString());
    // The folder must already exist; it is not created here.
    if (! file.getParentDirectory().isDirectory())
        throw failure;

    juce::TemporaryFile temporary (file);
    {
        // This scope destroys the writer, and with it closes the file, before the temporary
        // replaces the target.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw failure;

        juce::WavAudioFormat wav;
        // The stream is only lent at this point, because JUCE does not delete it when no writer
        // can be made.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              static_cast<unsigned int> (samples.getNumChannels()),
                                                                              32, {}, 0));
        if (writer == nullptr)
            throw failure;
        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()) || ! writer->flush())
            throw failure;
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw failure;
}

} // namespace orbel::tool
