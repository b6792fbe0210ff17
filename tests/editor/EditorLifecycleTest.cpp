#include "PageConnection.h"
#include "ProcessorHarness.h"

#include <PluginEditor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <fstream>
#include <future>
#include <locale>
#include <memory>
#include <unistd.h>

#include <X11/Xlib.h>

// JUCE's own plug-in wrappers turn the Linux message loop one step at a time through this
// function; the build has no modal loops, so MessageManager::runDispatchLoopUntil is not there.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/* The editor as a host runs it: created by the processor, shown in a window on the screen,
   with its native web view (on Linux a WebKitGTK process forked from this one) showing the
   page from the editor's own loopback server. Without a display there is no native view to
   test, and every test here skips. */
namespace orbel::test
{
namespace
{
    constexpr int pageLoadTimeoutMs = 20000;
    constexpr int childExitGraceMs = 5000;
    constexpr int settleMs = 300; // for the view's last load event after the page has reported

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    /** Every process whose parent is this one, zombies included: the web view's browser
        processes are forked from here, so one that outlives its editor shows up in this list. */
    std::vector<int> childProcesses()
    {
        std::vector<int> children;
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

            char state = 0;
            int parent = 0;
            if (std::sscanf (stat.c_str() + afterCommand + 1, " %c %d", &state, &parent) == 2 && parent == self)
                children.push_back (name.getIntValue());
        }

        return children;
    }

    void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }

    bool acceptsConnections (int port)
    {
        juce::StreamingSocket socket;
        return socket.connect ("127.0.0.1", port, 1000);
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
        }
    };
} // namespace

TEST_F (EditorLifecycle, FiftyOpeningsLeaveNoBrowserProcessAndNoListeningPort)
{
    constexpr int openings = 50;
    HostedProcessor hosted;
    const auto childrenBefore = childProcesses();

    for (int opening = 0; opening < openings; ++opening)
    {
        int port = 0;
        {
            hosted.forgetPage();
            HostWindow host (hosted.processor);
            port = host.getPort();
            ASSERT_GT (port, 0) << "opening " << opening;
            ASSERT_GT (childProcesses().size(), childrenBefore.size()) << "opening " << opening << " started no browser process";

            // Every tenth page loads completely, the others close while their browser is still
            // starting. Not in between: JUCE 7.0.5's Linux view holds its reader thread on the
            // message thread for every page event, so a close in the middle of a load can wait
            // for that thread forever.
            if (opening % 10 == 0 || opening == openings - 1)
            {
                ASSERT_TRUE (pumpUntil ([&] { return hosted.pageHasReported(); }, pageLoadTimeoutMs))
                    << "opening " << opening << ": the page did not report within " << pageLoadTimeoutMs << " ms";
                pumpFor (settleMs);
            }
        }

        EXPECT_FALSE (acceptsConnections (port)) << "opening " << opening << " left port " << port << " listening";
    }

    const bool childrenGone = pumpUntil ([&] { return childProcesses().size() <= childrenBefore.size(); }, childExitGraceMs);
    EXPECT_TRUE (childrenGone) << childProcesses().size() - childrenBefore.size() << " browser processes outlived their editors";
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
