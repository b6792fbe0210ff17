#include "TestClient.h"
#include "webview/LoopbackServer.h"
#include "webview/PageRelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

// JUCE's own message loop takes one message at a time through this internal function; the build
// has no modal loops, so MessageManager::runDispatchLoopUntil is not there.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orbel::test
{
namespace
{
    /** The loopback server with its messages going through a relay onto this thread, the
        message thread, as the plug-in's browser component wires them. */
    class RelayedServer
    {
    public:
        RelayedServer (std::vector<std::pair<juce::String, BridgedWebBrowser::EventListener>> listeners,
                       std::vector<std::pair<juce::String, BridgedWebBrowser::PageListener>> oversizedListeners = {})
            : relay (std::make_shared<PageRelay> (nullptr, std::move (listeners), nullptr, std::move (oversizedListeners)))
        {
            LoopbackServer::Settings settings;
            settings.messages = [relay = relay] (std::string text) { relay->receiveFrame (std::move (text)); };
            settings.oversized = [relay = relay] (std::string head) { relay->receiveOversizedFrame (head); };
            server = std::make_unique<LoopbackServer> (std::move (settings));
        }

        ~RelayedServer()
        {
            relay->close();
            server.reset();
        }

        std::unique_ptr<PageClient> connectPage() const
        {
            const auto port = server->getPort();
            return std::make_unique<PageClient> (port, tokenPathOf (server->getRootUrl()) + "bridge", loopbackHost (port), loopbackOrigin (port));
        }

        std::shared_ptr<PageRelay> relay;
        std::unique_ptr<LoopbackServer> server;
    };

    /** Runs the message loop until `condition` holds; false after ten seconds. */
    template <typename Condition>
    bool dispatchUntil (Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    template <typename Condition>
    bool waitUntil (Condition condition, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return true;
    }

    constexpr auto noRoomToWait = PageRelay::IgnoredFrame::noRoomToWait;

    std::string frameOf (const std::string& eventId, const std::string& payloadJson)
    {
        return R"({"event":")" + eventId + R"(","payload":)" + payloadJson + "}";
    }

    /** The process's resident memory, in bytes. */
    std::size_t residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        std::size_t pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
    }

    /** The highest resident memory seen, sampled every two milliseconds while it lives. */
    class PeakMemory
    {
    public:
        PeakMemory() : sampler ([this] { sample(); }) {}

        ~PeakMemory()
        {
            stopping.store (true);
            sampler.join();
        }

        std::size_t peak() const { return highest.load(); }

    private:
        void sample()
        {
            while (! stopping.load())
            {
                highest.store (std::max (highest.load(), residentBytes()));
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        std::atomic<bool> stopping { false };
        std::atomic<std::size_t> highest { 0 };
        std::thread sampler;
    };

    // The sanitizers' allocators keep freed blocks (AddressSanitizer's quarantine holds up to
    // 256 MiB) and add shadow memory: there the process's resident memory says nothing about
    // what the relay holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool residentMemoryFollowsTheRelay = false;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    constexpr bool residentMemoryFollowsTheRelay = false;
 #else
    constexpr bool residentMemoryFollowsTheRelay = true;
 #endif
#else
    constexpr bool residentMemoryFollowsTheRelay = true;
#endif

    class PageRelayTest : public ::testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juceLibrary;
        std::vector<juce::var> payloads;

        std::vector<std::pair<juce::String, BridgedWebBrowser::EventListener>> recordingListener()
        {
            return { { "bulk", [this] (const juce::var& payload) { payloads.push_back (payload); } } };
        }
    };

    TEST_F (PageRelayTest, FortyFramesOf15MiBWhileTheMessageThreadIsBusyKeepMemoryBounded)
    {
        // Before, nothing bounded the frames waiting for the message thread: forty of these grew
        // the process from 30 MB to 554 MB. Two of them fit in maxPendingBytes (32 MiB).
        constexpr int frames = 40;
        constexpr std::size_t mebibyte = 1024 * 1024;
        const auto frame = frameOf ("bulk", "\"" + std::string (15 * mebibyte, 'a') + "\"");
        const int fitting = static_cast<int> (PageRelay::maxPendingBytes / frame.size());
        ASSERT_EQ (fitting, 2);

        RelayedServer relayed { recordingListener() };
        const auto page = relayed.connectPage();
        const auto before = residentBytes();
        std::size_t peak = 0;

        {
            PeakMemory memory;

            // This thread, the message thread, dispatches nothing meanwhile, as a busy host's would.
            std::thread sender ([&] { for (int i = 0; i < frames; ++i) page->send (frame); });
            sender.join();
            ASSERT_TRUE (waitUntil ([&] { return relayed.relay->getIgnoredFrameCount (noRoomToWait) == frames - fitting; }, std::chrono::seconds (60)))
                << relayed.relay->getIgnoredFrameCount (noRoomToWait) << " frames refused";

            ASSERT_TRUE (dispatchUntil ([&] { return payloads.size() == static_cast<size_t> (fitting); }));
            peak = memory.peak();
        }

        EXPECT_EQ (payloads.front().toString().length(), static_cast<int> (15 * mebibyte));
        const auto growth = peak > before ? peak - before : 0;
        std::printf ("forty frames of 15 MiB: %d handled, %d refused, resident memory grew by %.1f MiB at most\n",
                     fitting, relayed.relay->getIgnoredFrameCount (noRoomToWait), static_cast<double> (growth) / mebibyte);
        if (residentMemoryFollowsTheRelay)
        {
            EXPECT_LT (growth, 160 * mebibyte);
        }

        page->send (frameOf ("bulk", "\"after the flood\""));
        ASSERT_TRUE (dispatchUntil ([&] { return payloads.size() == static_cast<size_t> (fitting + 1); }));
        EXPECT_EQ (payloads.back().toString(), "after the flood");
    }

    TEST_F (PageRelayTest, AnEventNested100000DeepIsIgnoredAndCountedByItsReason)
    {
        // 200 KB that overflowed the stack of the message thread in JUCE's JSON reader.
        RelayedServer relayed { recordingListener() };
        const auto page = relayed.connectPage();

        page->send (frameOf ("bulk", std::string (100000, '[') + std::string (100000, ']')));
        page->send (frameOf ("bulk", "\"next\""));

        ASSERT_TRUE (dispatchUntil ([&] { return ! payloads.empty(); }));
        EXPECT_EQ (payloads.front().toString(), "next");
        EXPECT_EQ (relayed.relay->getIgnoredFrameCount (PageRelay::IgnoredFrame::nestedTooDeep), 1);
        EXPECT_EQ (relayed.relay->getIgnoredFrameCount (noRoomToWait), 0);
    }

    TEST_F (PageRelayTest, AnOversizedMessageReachesTheOversizedListenerOfItsEventAlone)
    {
        std::vector<juce::String> oversized;
        RelayedServer relayed { recordingListener(),
                                { { "drovenaSaveFeedback", [&] { oversized.push_back ("save"); } },
                                  { "bulk", [&] { oversized.push_back ("bulk"); } } } };
        const auto page = relayed.connectPage();

        page->send (frameOf ("drovenaSaveFeedback", "\"" + std::string (LoopbackServer::maxMessageBytes, 'x') + "\""));
        page->send (frameOf ("bulk", "\"next\""));

        ASSERT_TRUE (dispatchUntil ([&] { return ! payloads.empty(); }));
        EXPECT_EQ (oversized, std::vector<juce::String> { "save" });
        EXPECT_EQ (relayed.relay->getIgnoredFrameCount (PageRelay::IgnoredFrame::oversized), 1);
        EXPECT_EQ (payloads.front().toString(), "next");
    }
} // namespace
} // namespace orbel::test
