/*
 * Runs the plug-in without a DAW and serves its panel to a browser until a signal arrives. One
 * thread feeds the processor silent blocks while the main thread runs the message loop. A signal
 * only sets a flag, which a timer on the message thread polls in order to end that loop. Shutdown
 * then goes in a fixed order: audio thread, editor, processor resources, and last the optional
 * state file.
 */
#include "Commands.h"
#include "ProcessorSetup.h"

#include <PluginEditor.h>

#include <csignal>
#include <iostream>

namespace orbel::tool
{
namespace
{
std::atomic<bool> stopRequested { false };

// Does no more than store the atomic flag, because very little else is allowed inside a signal
// handler; StopWatcher does the actual stopping.
extern "C" void requestStop (int) { stopRequested.store (true); }

/** Plays host: a steady stream of silent blocks at the real-time pace, so the meters, the
    generator and the sampler behave as they do in a DAW. */
class HostBlockThread : public juce::Thread
{
public:
    HostBlockThread (PellavoxAudioProcessor& p, double rate, int block)
        : Thread ("orbel panel audio"), processor (p), sampleRate (rate), blockSize (block)
    {
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // 512 frames at 48000 Hz last about 10.67 ms.
        const double blockMs = 1000.0 * blockSize / sampleRate;
        double nextBlockMs = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            buffer.clear();
            {
                // The suspended check and the block share one hold of the callback lock, so
                // another thread cannot suspend the processor between the two.
                const juce::ScopedLock lock (processor.getCallbackLock());
                if (! processor.isSuspended())
                    processor.processBlock (buffer, midi);
            }
            // The deadline moves on by the exact block length instead of being measured from now,
            // so cutting the wait to whole milliseconds does not add up to drift.
            nextBlockMs += blockMs;
            const double waitMs = nextBlockMs - juce::Time::getMillisecondCounterHiRes();
            if (waitMs > 0)
                wait (static_cast<int> (waitMs));
            else
                nextBlockMs = juce::Time::getMillisecondCounterHiRes(); // fell behind: do not race to catch up
        }
    }

private:
    PellavoxAudioProcessor& processor;
    double sampleRate;
    int blockSize;
};

/** Ends the message loop from the message thread once Ctrl-C or SIGTERM arrived. */
class StopWatcher : public juce::Timer
{
public:
    // Polling every 50 ms sets roughly how long a stop request can go unnoticed.
    StopWatcher() { startTimer (50); }
    void timerCallback() override
    {
        if (stopRequested.load())
            juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};
} // namespace

int runPanel (ArgumentReader& arguments)
{
    PanelHosting hosting;
    hosting.headless = true;
    juce::File startState, stateFile;
    while (! arguments.atEnd())
    {
        const auto option = arguments.next();
        if (option == "--port")
        {
            const double port = parseNumber (arguments.valueFor (option), "port");
            // Checked as a double before the cast, so 80.5 is refused rather than cut to 80.
            if (port < 1 || port > 65535 || port != std::floor (port))
                throw CommandError ("port must be a whole number from 1 to 65535");
            hosting.port = static_cast<int> (port);
        }
        else if (option == "--state")
            startState = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.valueFor (option));
        else if (option == "--save-state")
            stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.valueFor (option));
        else
            throw CommandError (("unknown option for panel: '" + option + "'").toStdString());
    }

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    PellavoxAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    if (startState != juce::File())
        loadState (processor, startState);

    // Declared after the processor it refers to, so it is also destroyed first when an error
    // leaves this function early.
    auto editor = std::make_unique<PellavoxAudioProcessorEditor> (processor, hosting);
    const auto url = editor->getPanelUrl();
    // An empty address means the server did not start. The hint about a busy port appears only if
    // a specific port was set.
    if (url.isEmpty())
        throw CommandError ("cannot start the panel server" + std::string (hosting.port != 0 ? ": is the port in use?" : ""));

    HostBlockThread audio (processor, sampleRate, blockSize);
    audio.startThread (juce::Thread::Priority::high);

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
    // Standard output carries just the address, flushed at once so that a calling script can read
    // it while the panel runs; the advice for people goes to standard error.
    std::cout << url << std::endl;
    std::cerr << "orbel panel: open the address above in a browser; Ctrl-C stops" << std::endl;

    StopWatcher watcher;
    juce::MessageManager::getInstance()->runDispatchLoop();

    // The audio thread uses the processor, so it has to end before the resources are released. It
    // gets up to two seconds to finish its block.
    audio.stopThread (2000);
    editor.reset();
    processor.releaseResources();
    // What the page left the plug-in holding, as a host would save it with the project.
    if (stateFile != juce::File())
        saveState (processor, stateFile);
    return 0;
}

} // namespace orbel::tool
