#include "RecordingServer.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

namespace orbel::test
{
namespace
{
    namespace websocket = boost::beast::websocket;

    std::string bridgeTarget (const RecordingServer& recording)
    {
        return recording.tokenPath() + "bridge";
    }

    TEST (PageSocket, CarriesMessagesBothWays)
    {
        RecordingServer recording;
        auto page = recording.connectPage();

        const std::string fromPage = R"({"event":"sorvelParameterChanged","payload":{"paramId":"reverb_size","value":0.5}})";
        page->send (fromPage);
        EXPECT_EQ (recording.takeMessage(), fromPage);

        const std::string toPage = R"({"event":"sorvelLevels","payload":{"inL":0.5,"gr":0}})";
        recording.server().sendToPage (toPage);
        recording.server().sendToPage ("second");
        EXPECT_EQ (page->read(), toPage);
        EXPECT_EQ (page->read(), "second");
    }

    TEST (PageSocket, LocalhostHostAndOriginAreOurOwnToo)
    {
        RecordingServer recording;
        const auto portText = std::to_string (recording.port());
        EXPECT_EQ (upgradeStatus (recording.port(), bridgeTarget (recording), "localhost:" + portText, "http://localhost:" + portText), 101u);
    }

    //==============================================================================
    struct RefusedHandshake
    {
        const char* why;
        const char* target; // behind the token
        bool withToken;
        const char* host; // {port} stands for the server's port
        const char* origin; // {port} likewise; empty for none
    };

    class RefusedHandshakeTest : public ::testing::TestWithParam<RefusedHandshake>
    {
    };

    std::string withPort (std::string text, unsigned short port)
    {
        if (const auto at = text.find ("{port}"); at != std::string::npos)
            text.replace (at, 6, std::to_string (port));

        return text;
    }

    TEST_P (RefusedHandshakeTest, IsForbiddenAndTheOpenPageKeepsTheBridge)
    {
        RecordingServer recording;
        const auto& refused = GetParam();
        auto page = recording.connectPage();

        const auto target = (refused.withToken ? recording.tokenPath() : std::string ("/")) + refused.target;
        EXPECT_EQ (upgradeStatus (recording.port(), target, withPort (refused.host, recording.port()), withPort (refused.origin, recording.port())), 403u)
            << refused.why;
        recording.server().sendToPage ("still yours");
        EXPECT_EQ (page->read(), "still yours") << refused.why;
    }

    INSTANTIATE_TEST_SUITE_P (
        Refusals, RefusedHandshakeTest,
        ::testing::Values (
            RefusedHandshake { "foreign origin", "bridge", true, "127.0.0.1:{port}", "http://attacker.example" },
            RefusedHandshake { "missing origin", "bridge", true, "127.0.0.1:{port}", "" },
            RefusedHandshake { "opaque origin", "bridge", true, "127.0.0.1:{port}", "null" },
            RefusedHandshake { "origin on another port", "bridge", true, "127.0.0.1:{port}", "http://127.0.0.1:1{port}" },
            RefusedHandshake { "origin with another scheme", "bridge", true, "127.0.0.1:{port}", "https://127.0.0.1:{port}" },
            RefusedHandshake { "foreign host", "bridge", true, "attacker.example:{port}", "http://127.0.0.1:{port}" },
            RefusedHandshake { "no token", "bridge", false, "127.0.0.1:{port}", "http://127.0.0.1:{port}" },
            RefusedHandshake { "another path", "app.js", true, "127.0.0.1:{port}", "http://127.0.0.1:{port}" }));

    //==============================================================================
    TEST (PageSocket, AMessageOverTheLimitIsSkippedReportedByItsHeadAndTheConnectionStays)
    {
        RecordingServer recording;
        auto page = recording.connectPage();

        page->send (std::string (LoopbackServer::maxMessageBytes, 'a'));
        ASSERT_EQ (recording.takeMessage().value_or ("").size(), LoopbackServer::maxMessageBytes);

        // A save of 16 MiB and one byte: before, the server closed with 1009 and the page never heard back.
        const std::string saveStart = R"({"event":"drovenaSaveFeedback","payload":{"details":")";
        const auto oversized = saveStart + std::string (LoopbackServer::maxMessageBytes + 1 - saveStart.size(), 'b');
        page->send (oversized);
        page->send ("after it");

        EXPECT_EQ (recording.takeMessage(), "after it");
        const auto heads = recording.oversizedHeads();
        ASSERT_EQ (heads.size(), 1u);
        EXPECT_EQ (heads.front(), oversized.substr (0, LoopbackServer::oversizedHeadBytes));
        EXPECT_EQ (recording.receivedMessages().size(), 3u) << "the greeting, the message at the limit, the one after";

        recording.server().sendToPage ("still connected");
        EXPECT_EQ (page->read(), "still connected");
    }

    TEST (PageSocket, ASecondPageLeavesTheFirstServedAndBothAreHeard)
    {
        // Before, the newcomer took the bridge and the first page's script gave up for good.
        RecordingServer recording;
        auto firstPage = recording.connectPage();
        auto secondPage = recording.connectPage();
        EXPECT_EQ (recording.pagesConnected(), 2);

        recording.server().sendToPage ("for every page");
        EXPECT_EQ (firstPage->read(), "for every page");
        EXPECT_EQ (secondPage->read(), "for every page");

        firstPage->send ("from the first page");
        EXPECT_EQ (recording.takeMessage(), "from the first page");
        secondPage->send ("from the second page");
        EXPECT_EQ (recording.takeMessage(), "from the second page");
    }

    TEST (PageSocket, APageThatLeavesIsNoLongerServedAndTheOtherIs)
    {
        RecordingServer recording;
        auto leaving = recording.connectPage();
        auto staying = recording.connectPage();
        leaving.reset();

        for (int i = 0; i < 50; ++i)
            recording.server().sendToPage ("message " + std::to_string (i));

        for (int i = 0; i < 50; ++i)
            ASSERT_EQ (staying->read(), "message " + std::to_string (i));
    }

    TEST (PageSocket, EveryNewPageIsAnnouncedAndNothingSentBeforeItReachesIt)
    {
        // The owner learns of each page so it can send its state again; the server keeps nothing.
        RecordingServer recording;
        recording.server().sendToPage ("before any page");

        auto page = recording.connectPage();
        EXPECT_EQ (recording.pagesConnected(), 1);
        recording.server().sendToPage ("after");
        EXPECT_EQ (page->read(), "after");

        auto reloaded = recording.connectPage();
        EXPECT_EQ (recording.pagesConnected(), 2);
        recording.server().sendToPage ("to the reloaded page");
        EXPECT_EQ (reloaded->read(), "to the reloaded page");
    }

    TEST (PageSocket, WithoutTheBridgeThereIsNoScriptAndNoSocket)
    {
        RecordingServer recording { false };
        const auto port = recording.port();
        const auto document = httpGet (port, recording.tokenPath(), loopbackHost (port));
        EXPECT_EQ (document.body(), RecordingServer::text (RecordingServer::pageFiles().at ("/")));
        EXPECT_EQ (upgradeStatus (port, bridgeTarget (recording), loopbackHost (port), loopbackOrigin (port)), 403u);
    }

    TEST (PageSocket, StoppingTheServerEndsOpenConnections)
    {
        RecordingServer recording;
        auto page = recording.connectPage();
        boost::asio::io_context ioContext;
        boost::asio::ip::tcp::socket idle { ioContext };
        idle.connect ({ boost::asio::ip::address_v4::loopback(), recording.port() });
        // Begun, so that the system hands it to the server (one that has sent nothing yet is
        // still the system's: LoopbackServer defers accepting until data arrives).
        boost::asio::write (idle, boost::asio::buffer (std::string ("GET /")));

        recording.stop();

        EXPECT_EQ (page->read(), std::nullopt);
        char byte = 0;
        boost::system::error_code error;
        idle.read_some (boost::asio::buffer (&byte, 1), error);
        EXPECT_TRUE (error);
    }
} // namespace
} // namespace orbel::test
