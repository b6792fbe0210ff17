/*
 * Renders a WAV file or a generated impulse through the processor offline and writes the result as
 * a float WAV. Options are read and checked first, then the input, state and settings are put in
 * place, and only then is the processor prepared and run block by block. Timed settings are
 * applied between blocks, so the block size decides how finely they land. The whole output is held
 * in memory and written after the last block.
 */
#include "Commands.h"
#include "ProcessorSetup.h"
#include "WavFiles.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

namespace orbel::tool
{
namespace
{
struct RenderOptions
{
    std::vector<ParameterSetting> settings;
    std::vector<TimedSetting> timedSettings;
    juce::File stateFile, saveStateFile, inputFile, outputFile;
    int blockSize = 512;
    // Used only with --impulse; a WAV input brings its own rate.
    double impulseRate = 48000.0;
    // Negative means no impulse was asked for; an accepted --impulse value is above 0.
    double impulseSeconds = -1.0;
    juce::String tail; // empty: the default for the input kind
};

// Resolves relative paths against the working directory and leaves absolute ones as they are.
// juce::File itself expects an absolute path.
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

RenderOptions readOptions (ArgumentReader& arguments)
{
    RenderOptions options;
    std::vector<juce::String> positional;

    while (! arguments.atEnd())
    {
        const auto option = arguments.next();
        if (option == "--set")
            options.settings.push_back (parseSetting (arguments.valueFor (option)));
        else if (option == "--at")
        {
            TimedSetting timed;
            // Time and setting are read in separate statements because each call consumes the next
            // argument; swapping them would swap their meaning.
            timed.atSeconds = parseNumber (arguments.valueFor (option), "time for --at");
            timed.setting = parseSetting (arguments.valueFor (option));
            options.timedSettings.push_back (timed);
        }
        else if (option == "--state")
            options.stateFile = fileFromArgument (arguments.valueFor (option));
        else if (option == "--save-state")
            options.saveStateFile = fileFromArgument (arguments.valueFor (option));
        else if (option == "--block")
        {
            const double block = parseNumber (arguments.valueFor (option), "block size");
            // The range is tested on the double, before the cast to int, and the floor comparison
            // refuses fractions such as 512.5.
            if (block < 1 || block > 65536 || block != std::floor (block))
                throw CommandError ("block size must be a whole number from 1 to 65536");
            options.blockSize = static_cast<int> (block);
        }
        else if (option == "--rate")
        {
            options.impulseRate = parseNumber (arguments.valueFor (option), "sample rate");
            if (options.impulseRate < 8000.0 || options.impulseRate > 768000.0)
                throw CommandError ("sample rate must be from 8000 to 768000 Hz");
        }
        else if (option == "--tail")
            options.tail = arguments.valueFor (option);
        else if (option == "--impulse")
        {
            options.impulseSeconds = parseNumber (arguments.valueFor (option), "impulse length");
            if (options.impulseSeconds <= 0.0 || options.impulseSeconds > 3600.0)
                throw CommandError ("impulse length must be above 0 and at most 3600 seconds");
        }
        else if (option.startsWith ("--"))
            throw CommandError (("unknown option for render: '" + option + "'").toStdString());
        else
            positional.push_back (option);
    }

    const bool impulse = options.impulseSeconds > 0.0;
    // An impulse replaces the input file, so only the output path remains.
    const size_t expected = impulse ? 1 : 2;
    if (positional.size() != expected)
        throw CommandError (impulse ? "render --impulse SECONDS takes exactly one output file"
                                    : "render takes an input WAV file and an output file (or --impulse SECONDS and an output file)");
    if (! impulse)
        options.inputFile = fileFromArgument (positional.front());
    options.outputFile = fileFromArgument (positional.back());

    // runRender walks this list once from front to back, so it has to be in time order. The stable
    // sort keeps settings with equal times in command-line order, so the later one wins for the
    // same parameter.
    std::stable_sort (options.timedSettings.begin(), options.timedSettings.end(),
                      [] (const TimedSetting& a, const TimedSetting& b) { return a.atSeconds < b.atSeconds; });
    return options;
}

// Without --tail an impulse gets no extra time, since its given length already includes the decay,
// while a file gets the processor's own tail. Call it after the state and settings are applied, so
// that the automatic tail can reflect them.
double tailSeconds (const RenderOptions& options, PellavoxAudioProcessor& processor, bool impulseInput)
{
    const auto tail = options.tail.isEmpty() ? juce::String (impulseInput ? "0" : "auto") : options.tail;
    if (tail == "auto")
        return processor.getTailLengthSeconds();
    const double seconds = parseNumber (tail, "tail length");
    if (seconds < 0.0 || seconds > 3600.0)
        throw CommandError ("tail must be auto or from 0 to 3600 seconds");
    return seconds;
}

/** An offline render is a host playing from the start, so the sampler's transport trigger sees playing. */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    // The render loop moves this on before each block; the processor reads it through getPosition.
    int64_t samplePosition = 0;
    double sampleRate = 48000.0;

    // Derives the time from the sample position, so the two always agree: sample 24000 at 48000 Hz
    // is 0.5 seconds.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying (true);
        position.setTimeInSamples (samplePosition);
        position.setTimeInSeconds (static_cast<double> (samplePosition) / sampleRate);
        return position;
    }
};

// Draws a progress line on standard error, redrawn in place by a carriage return. The destructor
// wipes it, also when an exception ends the render, so an error message starts on a clean line.
class ProgressBar
{
public:
    explicit ProgressBar (bool shown) : visible (shown) {}
    ~ProgressBar()
    {
        if (visible)
            std::cerr << "\r\033[K" << std::flush;
    }

    void show (int64_t done, int64_t total)
    {
        if (! visible || total <= 0)
            return;
        // The product is computed in 64 bits, as a long render's sample count times 100 would not
        // fit an int.
        const int percent = static_cast<int> (100 * done / total);
        // Redraws only when the whole percentage changes, not for every block. lastPercent starts
        // at -1 so that 0% is drawn too.
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        // Scales to 30 cells, rounding down: 45% fills 13.
        const int filled = percent * 30 / 100;
        std::cerr << "\rrendering [" << std::string (static_cast<size_t> (filled), '#')
                  << std::string (static_cast<size_t> (30 - filled), ' ') << "] " << percent << "%" << std::flush;
    }

private:
    bool visible;
    int lastPercent = -1;
};
} // namespace

int runRender (ArgumentReader& arguments)
{
    const auto options = readOptions (arguments);
    // Checked up front, so a mistyped folder does not cost a whole render.
    if (! options.outputFile.getParentDirectory().isDirectory())
        throw CommandError (("cannot write output '" + options.outputFile.getFullPathName() + "': no such folder").toStdString());

    const bool impulseInput = options.impulseSeconds > 0.0;
    LoadedAudio input;
    if (impulseInput)
    {
        input.sampleRate = options.impulseRate;
        // Half a second at 48000 Hz makes 24000 samples. The lower limit of 1 keeps room for the
        // impulse itself when the length rounds down to nothing.
        input.samples.setSize (2, std::max (1, static_cast<int> (std::floor (options.impulseSeconds * options.impulseRate))));
        input.samples.clear();
        input.samples.setSample (0, 0, 1.0f);
        input.samples.setSample (1, 0, 1.0f);
    }
    else
    {
        input = readWav (options.inputFile);
    }

    PellavoxAudioProcessor processor;
    if (input.samples.getNumChannels() == 1)
    {
        // A mono file runs on the mono-in, stereo-out layout, where the processor copies left into right.
        PellavoxAudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
    }
    // The state goes in before the single settings, so --set overrides what the file holds.
    if (options.stateFile != juce::File())
        loadState (processor, options.stateFile);
    for (const auto& setting : options.settings)
        applySetting (processor, setting);
    for (const auto& timed : options.timedSettings) // unknown ids fail before any rendering
        findParameter (processor, timed.setting.id);

    const double sampleRate = input.sampleRate;
    const int inputLength = input.samples.getNumSamples();
    // Rounded up so that a fraction of a sample is not cut off; 1.5 seconds at 44100 Hz gives
    // 66150 samples.
    const auto tailLength = static_cast<int64_t> (std::ceil (tailSeconds (options, processor, impulseInput) * sampleRate));
    const int64_t totalLength = inputLength + tailLength;
    // The sum is kept in 64 bits so that this test can see an excess; buffer lengths are ints.
    if (totalLength > std::numeric_limits<int>::max())
        throw CommandError ("the render is too long");

    RenderPlayHead playHead;
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    juce::AudioBuffer<float> output (2, static_cast<int> (totalLength));
    output.clear();
    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;
    // Shown only on a terminal and for inputs longer than five seconds, so redirected logs stay
    // free of control codes.
    ProgressBar progress (isatty (STDERR_FILENO) && inputLength > 5.0 * sampleRate);
    size_t nextTimed = 0;

    for (int start = 0; start < totalLength; start += options.blockSize)
    {
        // The last block may be shorter: 1200 samples in blocks of 512 run as 512, 512 and 176.
        const int length = static_cast<int> (std::min<int64_t> (options.blockSize, totalLength - start));
        // Applies every setting that falls before this block's end. At 48000 Hz with blocks of
        // 512, a time of 0.015 s is sample 720, so it takes effect from sample 512. Times past the
        // end of the render are never reached.
        while (nextTimed < options.timedSettings.size()
               && options.timedSettings[nextTimed].atSeconds * sampleRate < static_cast<double> (start + length))
            applySetting (processor, options.timedSettings[nextTimed++].setting);

        // Shrinks the block for a short last round without allocating again.
        block.setSize (2, length, false, false, true);
        // The block still holds the previous output. Clearing it gives silence during the tail,
        // and after the input's last sample in the block where it ends.
        block.clear();
        for (int channel = 0; channel < input.samples.getNumChannels(); ++channel)
            if (start < inputLength)
                block.copyFrom (channel, 0, input.samples, channel, start, std::min (length, inputLength - start));

        playHead.samplePosition = start;
        processor.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
        progress.show (start + length, totalLength);
    }

    processor.releaseResources();
    // The processor holds a plain pointer to playHead, which is destroyed before it, so the
    // pointer is cleared here.
    processor.setPlayHead (nullptr);

    // Taken after the render, so the timed settings that were applied are part of the saved state.
    if (options.saveStateFile != juce::File())
        saveState (processor, options.saveStateFile);
    writeFloatWav (options.outputFile, output, sampleRate);
    return 0;
}

} // namespace orbel::tool
