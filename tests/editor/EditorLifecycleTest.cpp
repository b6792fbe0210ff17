#include "PageConnection.h"
#include "ProcessorHarness.h"
#include "XServerWaits.h"

#include <PluginEditor.h>
#include <webview/WindowTicks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <locale>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

// JUCE's own plug-in wrappers turn the Linux message loop one step at a time through this
// function; the build has no modal loops, so MessageManager::runDispatchLoopUntil is not there.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/* The editor as a host runs it: created by the processor, shown in a window on the screen,
   with its native web view (on Linux the panel host process, embedded by XEmbed) showing the
   page from the editor's own loopback server. Without a display there is no native view to
   test, and every test here skips. */
namespace orbel::test
{
namespace
{
    constexpr int pageLoadTimeoutMs = 20000;
    constexpr int childExitGraceMs = 2000;
    constexpr int settleMs = 300; // for the view's last load event after the page has reported
    constexpr double longestAllowedBlockMs = 100.0;

    /** The message thread's own times from the scheduler, in ns: on a CPU, and runnable but
        waiting for one. */
    struct ThreadTimes
    {
        double runningNs = 0.0;
        double waitingForCpuNs = 0.0;
        double waitingForXServerMs = 0.0;

        static ThreadTimes now()
        {
            ThreadTimes times;
            std::ifstream schedstat ("/proc/thread-self/schedstat");
            schedstat >> times.runningNs >> times.waitingForCpuNs;
            times.waitingForXServerMs = xServerReplyWaitMs();
            return times;
        }

        /** Of `wallMs` since `before`, the time spent waiting for anything else. */
        double blockedMs (const ThreadTimes& before, double wallMs) const
        {
            return wallMs - (runningNs - before.runningNs + waitingForCpuNs - before.waitingForCpuNs) / 1.0e6
                 - (waitingForXServerMs - before.waitingForXServerMs);
        }
    };

    /** The longest time one step on the message thread (a message, an editor opened or closed)
        was blocked: waiting for another thread or process, the panel host above all. A host's
        whole GUI is frozen for that long. A busy machine's slowness is not counted: time
        running, waiting for a CPU, or waiting for the (virtual) X server's answers. */
    struct MessageThreadWatch
    {
        template <typename Step>
        void time (const juce::String& what, Step&& step)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto before = ThreadTimes::now();
            step();
            const auto after = ThreadTimes::now();
            const auto wallMs = juce::Time::getMillisecondCounterHiRes() - started;
            const auto blockedMs = after.blockedMs (before, wallMs);

            if (blockedMs > longestBlockedMs)
            {
                longestBlockedMs = blockedMs;
                longestBlockedStep = what;
            }

            longestWallMs = std::max (longestWallMs, wallMs);
            xServerWaitMs += after.waitingForXServerMs - before.waitingForXServerMs;
        }

        double longestBlockedMs = 0.0;
        juce::String longestBlockedStep;
        double longestWallMs = 0.0;
        double xServerWaitMs = 0.0;
    };

    MessageThreadWatch* activeWatch = nullptr;

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            bool dispatched = false;
            const auto dispatch = [&] { dispatched = juce::dispatchNextMessageOnSystemQueue (true); };

            if (activeWatch != nullptr)
                activeWatch->time ("a message", dispatch);
            else
                dispatch();

            if (! dispatched)
                juce::Thread::sleep (1);
        }

        return true;
    }

    struct ProcessEntry
    {
        int pid = 0;
        char state = 0;
        juce::String command;
    };

    /** Every living process whose parent is this one. This process adopts its orphans (see
        EditorLifecycle), so the panel host's web processes count as well once their host has
        gone; ended orphans are collected here, ended panel hosts by the editor's own reaper. */
    std::vector<ProcessEntry> childProcesses()
    {
        std::vector<ProcessEntry> children;
        const auto self = static_cast<int> (getpid());

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto name = entry.getFile().getFileName();
            if (! name.containsOnly ("0123456789"))
                continue;

            std::ifstream statFile (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
            std::string stat;
            std::getline (statFile, stat);

            // "pid (command) state ppid ...": the command may hold spaces and parentheses.
            const auto afterCommand = stat.rfind (')');
            if (afterCommand == std::string::npos)
                continue;

            const auto commandStart = stat.find ('(');
            char state = 0;
            int parent = 0;
            if (std::sscanf (stat.c_str() + afterCommand + 1, " %c %d", &state, &parent) != 2 || parent != self)
                continue;

            ProcessEntry child { name.getIntValue(), state, juce::String (stat.substr (commandStart + 1, afterCommand - commandStart - 1)) };

            if (state != 'Z')
                children.push_back (child);
            else if (! child.command.startsWith ("orbel-webview"))
                waitpid (child.pid, nullptr, WNOHANG);
        }

        return children;
    }

    std::vector<ProcessEntry> panelHosts()
    {
        auto children = childProcesses();
        children.erase (std::remove_if (children.begin(), children.end(),
                                        [] (const ProcessEntry& child) { return ! child.command.startsWith ("orbel-webview"); }),
                        children.end());
        return children;
    }

    juce::String describe (const std::vector<ProcessEntry>& processes)
    {
        juce::StringArray names;
        for (const auto& process : processes)
            names.add (juce::String (process.pid) + " " + process.command + " (" + juce::String::charToString (process.state) + ")");
        return names.joinIntoString (", ");
    }

    void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }

    bool acceptsConnections (int port)
    {
        // A connect to a loopback port nobody listens on succeeds when the kernel happens to
        // pick that very port to connect from: the socket meets itself.
        juce::StreamingSocket socket;
        return socket.connect ("127.0.0.1", port, 1000) && socket.getBoundPort() != port;
    }

    /** The HTTP status of a GET of `url`; 0 when nothing answered. The server asks the message
        thread for its resources, so the request runs on another thread while this one pumps. */
    int fetchStatus (const juce::String& url)
    {
        auto request = std::async (std::launch::async, [url]
                                   {
                                       int status = 0;
                                       juce::URL (url).createInputStream (
                                           juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                               .withConnectionTimeoutMs (5000)
                                               .withStatusCode (&status));
                                       return status;
                                   });

        pumpUntil ([&] { return request.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 10000);
        return request.get();
    }

    /** The token of a panel URL "http://127.0.0.1:<port>/<token>/". */
    juce::String tokenOf (const juce::String& panelUrl)
    {
        return juce::StringArray::fromTokens (panelUrl, "/", "")[3];
    }

    /** A processor whose page has not reported yet: the page reports what it shows
        ("drovenaUiContext") once it has loaded and its bridge is up. */
    struct HostedProcessor
    {
        HostedProcessor()
        {
            prepare (processor, 48000.0, 512);
            forgetPage();
        }

        void forgetPage()
        {
            const juce::ScopedLock lock (processor.uiContextLock);
            processor.uiContext = juce::var();
        }

        bool pageHasReported()
        {
            const juce::ScopedLock lock (processor.uiContextLock);
            return processor.uiContext.isObject();
        }

        PellavoxAudioProcessor processor;
    };

    /** The editor in a window on the desktop, created and deleted as a host does it. */
    class HostWindow
    {
    public:
        explicit HostWindow (PellavoxAudioProcessor& processor)
            : editor (dynamic_cast<PellavoxAudioProcessorEditor*> (processor.createEditorIfNeeded()))
        {
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
        }

        ~HostWindow()
        {
            window.clearContentComponent();
            editor.reset();
        }

        int getPort() const { return juce::URL (editor->getPanelUrl()).getPort(); }
        juce::String getPanelUrl() const { return editor->getPanelUrl(); }
        juce::Component& getWindow() { return window; }

    private:
        juce::DocumentWindow window { "Tovarel Orbel", juce::Colours::black, 0 };
        std::unique_ptr<PellavoxAudioProcessorEditor> editor;
    };

    /** JUCE leaves X error handling to the host outside a standalone app, and Xlib's own
        handler ends the process at the first error; without a window manager (Xvfb) the
        window-state atoms JUCE asks about do not exist. Hosts log and go on; so does this one. */
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    class EditorLifecycle : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
                GTEST_SKIP() << "no display: the editor runs without its native view";

            XSetErrorHandler (ignoreXError);
            // Adopts the panel host's web processes if their host goes first, so that one
            // left running shows up among this process's children.
            prctl (PR_SET_CHILD_SUBREAPER, 1);
        }
    };

    /** The ticks a second JUCE gives the window holding this component, counted over a while. */
    double windowTicksPerSecondOver (juce::Component& component, int milliseconds)
    {
        int ticks = 0;
        const juce::VBlankAttachment counter (&component, [&ticks] { ++ticks; });
        const auto started = std::chrono::steady_clock::now();
        pumpFor (milliseconds);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        return ticks / elapsed.count();
    }
} // namespace

/** Closes at random moments: before the panel host has shown its window, while the page loads,
    after it has loaded, and while an impulse-response render runs. The message thread is never
    held for long, and nothing is left afterwards. */
TEST_F (EditorLifecycle, TwoHundredClosesAtRandomMomentsNeverBlockAndLeaveNothing)
{
    constexpr int openings = 200;
    enum class CloseMoment { atOnce, whileStarting, whileLoading, afterLoading, duringRender, count };

    HostedProcessor hosted;
    MessageThreadWatch watch;
    juce::Random random (20261214);
    std::array<int, static_cast<size_t> (CloseMoment::count)> closesAt {};

    // The first window connects this process to the X server and loads its fonts: a host has
    // done that long before it opens a plug-in.
    {
        HostWindow warmUp (hosted.processor);
        pumpFor (settleMs);
    }

    activeWatch = &watch;
    for (int opening = 0; opening < openings; ++opening)
    {
        // Early closes are the risky ones and the cheap ones: most closes come before the page has loaded.
        constexpr CloseMoment weightedMoments[] = { CloseMoment::atOnce, CloseMoment::atOnce, CloseMoment::atOnce,
                                                    CloseMoment::whileStarting, CloseMoment::whileStarting, CloseMoment::whileStarting,
                                                    CloseMoment::whileLoading, CloseMoment::whileLoading,
                                                    CloseMoment::afterLoading, CloseMoment::duringRender };
        const auto moment = weightedMoments[random.nextInt (static_cast<int> (std::size (weightedMoments)))];
        ++closesAt[static_cast<size_t> (moment)];
        int port = 0;
        hosted.forgetPage();

        std::unique_ptr<HostWindow> host;
        watch.time ("opening an editor", [&] { host = std::make_unique<HostWindow> (hosted.processor); });
        port = host->getPort();
        ASSERT_GT (port, 0) << "opening " << opening;

        switch (moment)
        {
            case CloseMoment::atOnce:
                break;
            case CloseMoment::whileStarting:
                pumpFor (random.nextInt (400));
                break;
            case CloseMoment::whileLoading:
                pumpUntil ([&] { return ! panelHosts().empty(); }, pageLoadTimeoutMs);
                pumpFor (200 + random.nextInt (600));
                break;
            case CloseMoment::afterLoading:
            case CloseMoment::duringRender:
                ASSERT_TRUE (pumpUntil ([&] { return hosted.pageHasReported(); }, pageLoadTimeoutMs))
                    << "opening " << opening << ": the page did not report within " << pageLoadTimeoutMs << " ms";
                if (moment == CloseMoment::duringRender)
                {
                    // A reverb change renders again after the editor's debounce of seven ticks.
                    setPlain (hosted.processor, "reverb_rt_mid", 0.5f + 9.0f * random.nextFloat());
                    pumpFor (220 + random.nextInt (60));
                }
                break;
            case CloseMoment::count:
                break;
        }

        watch.time ("closing an editor", [&] { host.reset(); });
        EXPECT_FALSE (acceptsConnections (port)) << "opening " << opening << " left port " << port << " listening";
    }
    activeWatch = nullptr;

    const bool childrenGone = pumpUntil ([] { return childProcesses().empty(); }, childExitGraceMs);
    EXPECT_TRUE (childrenGone) << "left running: " << describe (childProcesses());
    EXPECT_LT (watch.longestBlockedMs, longestAllowedBlockMs) << "the message thread was blocked in " << watch.longestBlockedStep;

    for (auto count : closesAt)
        EXPECT_GT (count, 10) << "every moment should have been tried";

    std::cout << "message thread: longest blocked " << watch.longestBlockedMs << " ms (" << watch.longestBlockedStep
              << "), longest step " << watch.longestWallMs << " ms in all, " << watch.xServerWaitMs
              << " ms waiting for the X server in all\n";
}

/** The page's URL carries the editor's access token; the web engine must keep it off the disk
    (caches, cookies, history, local storage). */
TEST_F (EditorLifecycle, TheAccessTokenNeverReachesTheUsersHome)
{
    const auto home = juce::File::createTempFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const juce::String previousHome = std::getenv ("HOME");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const auto* variable : { "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME" })
        unsetenv (variable);

    HostedProcessor hosted;
    juce::String token;
    {
        HostWindow host (hosted.processor);
        token = tokenOf (host.getPanelUrl());
        ASSERT_TRUE (pumpUntil ([&] { return hosted.pageHasReported(); }, pageLoadTimeoutMs));
        setPlain (hosted.processor, "reverb_rt_mid", 3.0f);
        setPlain (hosted.processor, "engine", 2.0f);
        pumpFor (1000);
    }
    ASSERT_TRUE (pumpUntil ([] { return childProcesses().empty(); }, childExitGraceMs));
    setenv ("HOME", previousHome.toRawUTF8(), 1);

    ASSERT_EQ (token.length(), 64) << "a 256-bit token in hex";
    int filesRead = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock contents;
        if (entry.getFile().loadFileAsData (contents))
        {
            ++filesRead;
            EXPECT_FALSE (contents.toString().contains (token)) << entry.getFile().getFullPathName();
        }
    }
    std::cout << filesRead << " files under the private home, none holds the token\n";
    home.deleteRecursively();
}

TEST_F (EditorLifecycle, TwoEditorsServeTwoPagesEachBehindItsOwnToken)
{
    HostedProcessor first, second;
    HostWindow firstWindow (first.processor);
    HostWindow secondWindow (second.processor);

    ASSERT_TRUE (pumpUntil ([&] { return first.pageHasReported() && second.pageHasReported(); }, pageLoadTimeoutMs))
        << "both pages should load in their native views";

    const auto firstUrl = firstWindow.getPanelUrl();
    const auto secondUrl = secondWindow.getPanelUrl();
    ASSERT_NE (firstWindow.getPort(), secondWindow.getPort());
    ASSERT_NE (tokenOf (firstUrl), tokenOf (secondUrl));
    ASSERT_TRUE (tokenOf (firstUrl).isNotEmpty());

    const auto withToken = [] (const HostWindow& window, const juce::String& token)
    { return "http://127.0.0.1:" + juce::String (window.getPort()) + "/" + token + "/"; };

    EXPECT_EQ (fetchStatus (firstUrl), 200);
    EXPECT_EQ (fetchStatus (secondUrl), 200);
    EXPECT_EQ (fetchStatus (withToken (firstWindow, tokenOf (secondUrl))), 403);
    EXPECT_EQ (fetchStatus (withToken (secondWindow, tokenOf (firstUrl))), 403);

    EXPECT_THROW (PageConnection { withToken (firstWindow, tokenOf (secondUrl)) }, std::exception);
    EXPECT_THROW (PageConnection { withToken (secondWindow, tokenOf (firstUrl)) }, std::exception);
    pumpFor (settleMs);
}

/** JUCE ticks a window at its display's refresh rate, 100 Hz on a screen that reports none,
    as this virtual one does; the panel's window moves nothing of its own and ticks at the
    editor's rate. The window is made before the editor, as in the Standalone. When JUCE reads
    its displays afresh (the desktop's scale changed) and the window is configured before the
    editor has held the rate again, the window reads the display's own rate and must be
    brought back. */
TEST_F (EditorLifecycle, AnOpenEditorsWindowTicksNoFasterThanTheEditor)
{
    constexpr double mostTicksPerSecond = windowTicksPerSecond * 1.2;
    HostedProcessor hosted;
    HostWindow host (hosted.processor);
    ASSERT_TRUE (pumpUntil ([&] { return hosted.pageHasReported(); }, pageLoadTimeoutMs));
    pumpFor (settleMs);

    const auto asOpened = windowTicksPerSecondOver (host.getWindow(), 2000);
    EXPECT_GT (asOpened, 0.0);
    EXPECT_LT (asOpened, mostTicksPerSecond);

    const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
    host.getWindow().setSize (host.getWindow().getWidth() + 1, host.getWindow().getHeight());
    pumpFor (settleMs);
    EXPECT_LT (windowTicksPerSecondOver (host.getWindow(), 2000), mostTicksPerSecond) << "after the displays were read afresh";
}

/** WebKitGTK sets the locale from the environment when it starts; that must stay inside the
    browser process, or a host's number parsing and our own value texts would follow a
    decimal comma. */
TEST_F (EditorLifecycle, PageLoadLeavesTheProcessLocaleAlone)
{
    const std::string numericBefore = std::setlocale (LC_NUMERIC, nullptr);
    const auto globalBefore = std::locale().name();
    HostedProcessor hosted;

    {
        HostWindow host (hosted.processor);
        ASSERT_TRUE (pumpUntil ([&] { return hosted.pageHasReported(); }, pageLoadTimeoutMs));

        EXPECT_EQ (std::string (std::setlocale (LC_NUMERIC, nullptr)), numericBefore);
        EXPECT_EQ (std::locale().name(), globalBefore);

        auto* reverbTime = hosted.processor.parameters.getParameter ("reverb_rt_mid");
        auto* outputGain = hosted.processor.parameters.getParameter ("outputGain");
        EXPECT_EQ (reverbTime->getText (reverbTime->convertTo0to1 (5.8f), 4), "5.80 s");
        EXPECT_EQ (outputGain->getText (outputGain->convertTo0to1 (1.0f), 4), "1.00 x");
        EXPECT_FLOAT_EQ (reverbTime->convertFrom0to1 (reverbTime->getValueForText ("2.5 s")), 2.5f);
        pumpFor (settleMs);
    }

    EXPECT_EQ (std::string (std::setlocale (LC_NUMERIC, nullptr)), numericBefore);
}
} // namespace orbel::test
