/* The plug-in window's CPU cost: an editor on the screen, as a host shows it, measured over a
   window of time once the page has loaded and settled. Idle, no audio flows (a Standalone with
   its device stopped); with --tone an audio thread of its own feeds the processor real-time
   blocks with the test-tone generator on, so the meters move. Counts this process (message
   thread, audio thread) and every process below it (the panel host and its web processes).

   usage: orbel_panel_cpu_bench [--tone] [--seconds N] [--settle N]
   Needs an X display (bench/editor/idle-cpu.sh runs it under Xvfb). */
#include <PluginEditor.h>
#include <PluginProcessor.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct ProcessTimes
{
    int parent = 0;
    double cpuSeconds = 0.0;
    std::string command;
};

/** utime + stime of every process on the machine, with its parent. */
std::map<int, ProcessTimes> readProcessTable()
{
    std::map<int, ProcessTimes> table;
    const auto ticksPerSecond = static_cast<double> (sysconf (_SC_CLK_TCK));

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;

        std::ifstream statFile (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
        std::string stat;
        std::getline (statFile, stat);
        const auto afterCommand = stat.rfind (')');
        if (afterCommand == std::string::npos)
            continue;

        char state = 0;
        int parent = 0;
        unsigned long long userTicks = 0, systemTicks = 0;
        if (std::sscanf (stat.c_str() + afterCommand + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                         &state, &parent, &userTicks, &systemTicks) == 4)
            table[name.getIntValue()] = { parent, static_cast<double> (userTicks + systemTicks) / ticksPerSecond,
                                          stat.substr (stat.find ('(') + 1, afterCommand - stat.find ('(') - 1) };
    }

    return table;
}

/** `root` and every process below it, each on its own. */
std::map<int, ProcessTimes> processTree (int root)
{
    const auto table = readProcessTable();
    std::map<int, ProcessTimes> tree;
    if (table.count (root))
        tree[root] = table.at (root);

    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& [pid, times] : table)
            if (tree.count (times.parent) && ! tree.count (pid))
            {
                tree[pid] = times;
                grew = true;
            }
    }

    return tree;
}

/** Turns the message loop as a host does, sleeping until the next event: the editor's own
    timer wakes it at least every 33 ms. */
void pumpFor (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** Feeds the processor one block per block period, as a host's audio thread does. */
class AudioThread
{
public:
    explicit AudioThread (PellavoxAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();

        while (! stop)
        {
            block.clear();
            processor.processBlock (block, midi);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    PellavoxAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

int main (int argc, char** argv)
{
    bool tone = false;
    double seconds = 30.0, settleSeconds = 5.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        if (argument == "--tone")
            tone = true;
        else if (argument == "--seconds" && i + 1 < argc)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (argument == "--settle" && i + 1 < argc)
            settleSeconds = juce::String (argv[++i]).getDoubleValue();
        else
        {
            std::cerr << "usage: orbel_panel_cpu_bench [--tone] [--seconds N] [--settle N]\n";
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "needs an X display\n";
        return 2;
    }
    XSetErrorHandler (ignoreXError);

    PellavoxAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    if (tone)
    {
        auto* mode = processor.parameters.getParameter ("diagnosticMode");
        mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f)); // "Tone"
    }
    {
        const juce::ScopedLock lock (processor.uiContextLock);
        processor.uiContext = juce::var();
    }

    std::unique_ptr<AudioThread> audio;
    if (tone)
        audio = std::make_unique<AudioThread> (processor);
    juce::DocumentWindow window ("Tovarel Orbel", juce::Colours::black, 0);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);

    const auto pageReported = [&]
    {
        const juce::ScopedLock lock (processor.uiContextLock);
        return processor.uiContext.isObject();
    };
    const auto loadDeadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! pageReported() && juce::Time::getMillisecondCounterHiRes() < loadDeadline)
        pumpFor (10);
    if (! pageReported())
    {
        std::cerr << "the page did not load within 30 s\n";
        return 1;
    }
    pumpFor (settleSeconds * 1000.0);

    const auto self = static_cast<int> (getpid());
    const auto before = processTree (self);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    pumpFor (seconds * 1000.0);
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto after = processTree (self);

    double total = 0.0;
    std::map<std::string, double> byCommand;
    for (const auto& [pid, times] : after)
    {
        const auto used = times.cpuSeconds - (before.count (pid) ? before.at (pid).cpuSeconds : 0.0);
        total += used;
        byCommand[pid == self ? std::string ("plug-in process") : times.command] += used;
    }

    std::printf ("%s: %.1f %% of one core over %.0f s;", tone ? "test tone" : "idle", 100.0 * total / wallSeconds, wallSeconds);
    for (const auto& [command, used] : byCommand)
        std::printf (" %s %.1f %%", command.c_str(), 100.0 * used / wallSeconds);
    std::printf ("\n");

    window.clearContentComponent();
    editor.reset();
    pumpFor (500);
    return 0;
}
