#include "RecordingServer.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace orbel::test
{
namespace
{
    namespace http = boost::beast::http;

    std::string scriptNonceIn (const std::string& body)
    {
        const std::string opening = "<script nonce=\"";
        const auto start = body.find (opening);

        if (start == std::string::npos)
            return {};

        const auto nonceStart = start + opening.size();
        return body.substr (nonceStart, body.find ('"', nonceStart) - nonceStart);
    }

    std::string withoutFirstScriptElement (const std::string& body)
    {
        const auto start = body.find ("<script");
        const std::string closing = "</script>";
        return body.substr (0, start) + body.substr (body.find (closing, start) + closing.size());
    }

    std::string header (const HttpResponse& response, const char* name)
    {
        return std::string (response[name]);
    }

    //==============================================================================
    struct ServedFile
    {
        const char* path;
        const char* mimeType;
        bool isHtml;
    };

    class ServedFileTest : public ::testing::TestWithParam<ServedFile>
    {
    protected:
        RecordingServer recording;
    };

    TEST_P (ServedFileTest, ComesBehindTheTokenWithItsTypeAndTheSecurityHeaders)
    {
        const auto& file = GetParam();
        const auto port = recording.port();
        const auto response = httpGet (port, recording.tokenPath() + std::string (file.path).substr (1), loopbackHost (port));
        const auto original = RecordingServer::text (RecordingServer::pageFiles().at (file.path));

        ASSERT_EQ (response.result(), http::status::ok) << response.body();
        EXPECT_EQ (recording.requestedPaths(), std::vector<std::string> { file.path });
        EXPECT_EQ (header (response, "Content-Type"), file.mimeType);
        EXPECT_EQ (header (response, "Cache-Control"), "no-store");
        EXPECT_EQ (header (response, "X-Content-Type-Options"), "nosniff");

        const auto policy = header (response, "Content-Security-Policy");
        const auto portText = std::to_string (port);
        EXPECT_NE (policy.find ("default-src 'self';"), std::string::npos) << policy;
        EXPECT_NE (policy.find ("connect-src 'self' ws://127.0.0.1:" + portText + " ws://localhost:" + portText + ";"), std::string::npos) << policy;
        EXPECT_NE (policy.find ("img-src 'self' data:;"), std::string::npos) << policy;

        const auto nonce = scriptNonceIn (response.body());

        if (file.isHtml)
        {
            // The bridge script opens the head, so it runs before any script of the page.
            const auto headEnd = original.find ("<head>") + 6;
            EXPECT_EQ (response.body().substr (0, headEnd), original.substr (0, headEnd));
            EXPECT_EQ (response.body().compare (headEnd, 15, "<script nonce=\""), 0);
            EXPECT_NE (response.body().find ("window.__JUCE__"), std::string::npos);
            EXPECT_EQ (withoutFirstScriptElement (response.body()), original);
            EXPECT_GE (nonce.size(), 32u);
            EXPECT_NE (policy.find ("script-src 'self' 'nonce-" + nonce + "';"), std::string::npos) << policy;
        }
        else
        {
            EXPECT_EQ (response.body(), original);
            EXPECT_EQ (policy.find ("nonce-"), std::string::npos) << policy;
        }
    }

    INSTANTIATE_TEST_SUITE_P (PageFiles, ServedFileTest,
                              ::testing::Values (ServedFile { "/", "text/html", true },
                                                 ServedFile { "/styles.css", "text/css", false },
                                                 ServedFile { "/app.js", "text/javascript", false },
                                                 ServedFile { "/assets/tovarel_logo_gold.png", "image/png", false }));

    TEST (LoopbackServer, EveryDocumentGetsAFreshNonceAndLocalhostIsAHostToo)
    {
        RecordingServer recording;
        const auto port = recording.port();
        const auto first = httpGet (port, recording.tokenPath(), loopbackHost (port));
        const auto second = httpGet (port, recording.tokenPath(), "localhost:" + std::to_string (port));

        ASSERT_EQ (first.result(), http::status::ok);
        ASSERT_EQ (second.result(), http::status::ok);
        EXPECT_NE (scriptNonceIn (first.body()), scriptNonceIn (second.body()));
    }

    TEST (LoopbackServer, AnUnknownFileIsNotFound)
    {
        RecordingServer recording;
        const auto response = httpGet (recording.port(), recording.tokenPath() + "other.css", loopbackHost (recording.port()));

        EXPECT_EQ (response.result(), http::status::not_found);
        EXPECT_EQ (recording.requestedPaths(), std::vector<std::string> { "/other.css" });
    }

    //==============================================================================
    struct RefusedRequest
    {
        const char* why;
        const char* target; // {token} stands for the server's token, {othertoken} for another of its length
        const char* host; // {port} stands for the server's port; null for none
    };

    std::string filledIn (std::string text, const std::string& placeholder, const std::string& value)
    {
        for (auto at = text.find (placeholder); at != std::string::npos; at = text.find (placeholder, at + value.size()))
            text.replace (at, placeholder.size(), value);

        return text;
    }

    class RefusedRequestTest : public ::testing::TestWithParam<RefusedRequest>
    {
    };

    TEST_P (RefusedRequestTest, IsForbiddenAndNeverReachesTheResources)
    {
        RecordingServer recording;
        const auto& refused = GetParam();
        const auto token = recording.tokenPath().substr (1, recording.tokenPath().size() - 2);
        const auto portText = std::to_string (recording.port());

        std::optional<std::string> host;

        if (refused.host != nullptr)
            host = filledIn (refused.host, "{port}", portText);

        auto otherToken = token;
        otherToken.front() = otherToken.front() == '0' ? '1' : '0';
        const auto target = filledIn (filledIn (refused.target, "{othertoken}", otherToken), "{token}", token);

        const auto response = httpGet (recording.port(), target, host);

        EXPECT_EQ (response.result(), http::status::forbidden) << refused.why;
        EXPECT_TRUE (recording.requestedPaths().empty()) << refused.why;
        EXPECT_EQ (header (response, "Cache-Control"), "no-store") << refused.why;
    }

    INSTANTIATE_TEST_SUITE_P (
        Refusals, RefusedRequestTest,
        ::testing::Values (
            RefusedRequest { "no token", "/", "127.0.0.1:{port}" },
            RefusedRequest { "no token before a file", "/styles.css", "127.0.0.1:{port}" },
            RefusedRequest { "wrong token", "/{othertoken}/", "127.0.0.1:{port}" },
            RefusedRequest { "token with an extra character", "/0{token}/", "127.0.0.1:{port}" },
            RefusedRequest { "token cut short", "/{token}", "127.0.0.1:{port}" },
            RefusedRequest { "token as a later segment", "/x/{token}/", "127.0.0.1:{port}" },
            RefusedRequest { "foreign host (DNS rebinding)", "/{token}/", "attacker.example:{port}" },
            RefusedRequest { "host without port", "/{token}/", "127.0.0.1" },
            RefusedRequest { "host with another port", "/{token}/", "127.0.0.1:1{port}" },
            RefusedRequest { "no host", "/{token}/", nullptr },
            RefusedRequest { "dot-dot segment", "/{token}/../{token}/app.js", "127.0.0.1:{port}" },
            RefusedRequest { "dot-dot deeper down", "/{token}/assets/../../secret.txt", "127.0.0.1:{port}" },
            RefusedRequest { "dot-dot at the end", "/{token}/assets/..", "127.0.0.1:{port}" },
            RefusedRequest { "encoded dot-dot", "/{token}/%2e%2E/secret.txt", "127.0.0.1:{port}" },
            RefusedRequest { "encoded slash", "/{token}/assets%2fapp.js", "127.0.0.1:{port}" },
            RefusedRequest { "encoded slash, upper case", "/{token}/assets%2Fapp.js", "127.0.0.1:{port}" },
            RefusedRequest { "encoded backslash", "/{token}/assets%5capp.js", "127.0.0.1:{port}" },
            RefusedRequest { "encoded backslash, upper case", "/{token}/assets%5Capp.js", "127.0.0.1:{port}" },
            RefusedRequest { "raw backslash", "/{token}/assets\\app.js", "127.0.0.1:{port}" },
            RefusedRequest { "encoded NUL", "/{token}/app.js%00.png", "127.0.0.1:{port}" }));

    //==============================================================================
    using tcp = boost::asio::ip::tcp;
    using Clock = std::chrono::steady_clock;

    tcp::endpoint endpointOf (const RecordingServer& recording)
    {
        return { boost::asio::ip::address_v4::loopback(), recording.port() };
    }

    /** An HTTP connection kept open between requests, as a browser keeps one. */
    class KeptConnection
    {
    public:
        explicit KeptConnection (const RecordingServer& recording)
            : socket (ioContext), host (loopbackHost (recording.port()))
        {
            socket.connect (endpointOf (recording));
        }

        /** The status of a GET on this connection; throws when the server has closed it. */
        unsigned get (const std::string& target)
        {
            http::request<http::empty_body> request { http::verb::get, target, 11 };
            request.set (http::field::host, host);
            http::write (socket, request);

            boost::beast::flat_buffer buffer;
            HttpResponse response;
            http::read (socket, buffer, response);
            return response.result_int();
        }

    private:
        boost::asio::io_context ioContext;
        tcp::socket socket;
        std::string host;
    };

    /** Seconds until the server closes a connection that sends nothing. */
    double secondsUntilClosed (tcp::socket& socket)
    {
        const auto start = Clock::now();
        char byte = 0;
        boost::system::error_code error;
        socket.read_some (boost::asio::buffer (&byte, 1), error);
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    TEST (LoopbackServer, AConnectionWithoutTheTokenHasTwoSecondsAndOneWithItKeepsItsIdleTime)
    {
        RecordingServer recording;
        boost::asio::io_context ioContext;
        tcp::socket started { ioContext }, silent { ioContext };
        started.connect (endpointOf (recording));
        silent.connect (endpointOf (recording));
        boost::asio::write (started, boost::asio::buffer (std::string ("GET /")));
        KeptConnection page { recording };
        ASSERT_EQ (page.get (recording.tokenPath()), 200u);

        const auto startedSeconds = secondsUntilClosed (started);
        EXPECT_GE (startedSeconds, 1.9) << "a request begun and never finished";
        EXPECT_LT (startedSeconds, 2.5) << "a request begun and never finished";

        // Linux holds a connection that has sent nothing until its deferral ends (the second
        // SYN-ACK, three seconds in); then it has the same two seconds.
        const auto silentSeconds = startedSeconds + secondsUntilClosed (silent);
        EXPECT_LT (silentSeconds, 6.5) << "a connection that never sends";

        EXPECT_EQ (page.get (recording.tokenPath() + "app.js"), 200u) << "the page's connection outlives the deadline";
        std::printf ("without the token: closed after %.2f s with a request begun, %.2f s silent\n", startedSeconds, silentSeconds);
    }

    TEST (LoopbackServer, AConnectionThatCannotShowTheTokenIsAnsweredAndClosed)
    {
        RecordingServer recording;
        KeptConnection stranger { recording };
        EXPECT_EQ (stranger.get ("/app.js"), 403u);
        EXPECT_ANY_THROW (stranger.get ("/app.js"));
    }

    TEST (LoopbackServer, TurnsAwayConnectionsWithTheTokenBeyondTheLimitUntilOneCloses)
    {
        RecordingServer recording;
        std::vector<std::unique_ptr<KeptConnection>> open;

        for (int i = 0; i < LoopbackServer::maxConnections; ++i)
        {
            open.push_back (std::make_unique<KeptConnection> (recording));
            ASSERT_EQ (open.back()->get (recording.tokenPath()), 200u) << i;
        }

        EXPECT_ANY_THROW (httpGet (recording.port(), recording.tokenPath(), loopbackHost (recording.port())));

        open.pop_back();

        // The server learns of the closed connection on its own thread; ask until it has.
        bool served = false;

        for (int attempt = 0; attempt < 100 && ! served; ++attempt)
        {
            try
            {
                served = httpGet (recording.port(), recording.tokenPath(), loopbackHost (recording.port())).result() == http::status::ok;
            }
            catch (const std::exception&)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        }

        EXPECT_TRUE (served);
    }

    /** Any local process can read the port from /proc/net/tcp: this one holds `count` idle
        connections open, opening a new one whenever the server closes one, until destroyed.
        Every other one sends a first byte, as the start of a request that never finishes. */
    class IdleSocketFlood
    {
    public:
        IdleSocketFlood (const RecordingServer& recording, int count)
            : endpoint (endpointOf (recording)), thread ([this, count] { hold (count); })
        {
        }

        ~IdleSocketFlood()
        {
            stopping.store (true);
            thread.join();
        }

        int reopened() const { return reopenedCount.load(); }

    private:
        void hold (int count)
        {
            boost::asio::io_context ioContext;
            std::vector<tcp::socket> sockets;

            for (int i = 0; i < count; ++i)
                open (sockets.emplace_back (ioContext), i % 2 == 1);

            while (! stopping.load())
            {
                for (std::size_t i = 0; i < sockets.size(); ++i)
                {
                    char byte = 0;
                    boost::system::error_code error;
                    sockets[i].read_some (boost::asio::buffer (&byte, 1), error);

                    if (error && error != boost::asio::error::would_block)
                    {
                        sockets[i] = tcp::socket (ioContext);
                        open (sockets[i], i % 2 == 1);
                        ++reopenedCount;
                    }
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        void open (tcp::socket& socket, bool startsARequest)
        {
            boost::system::error_code error;
            socket.connect (endpoint, error);

            if (startsARequest)
                boost::asio::write (socket, boost::asio::buffer ("G", 1), error);

            socket.non_blocking (true, error);
        }

        tcp::endpoint endpoint;
        std::atomic<bool> stopping { false };
        std::atomic<int> reopenedCount { 0 };
        std::thread thread;
    };

    TEST (LoopbackServer, SixtyFourIdleSocketsHeldAndReopenedDoNotKeepThePageOut)
    {
        // Before, sixteen idle sockets took every slot: 0 of 30 page requests were served in 45 s.
        // Half of these send nothing, half begin a request.
        RecordingServer recording;
        const auto port = recording.port();
        IdleSocketFlood flood { recording, 64 };
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        // Loads across three seconds, so that the flood's sockets pass the deadline and come back.
        constexpr int loads = 10;
        double slowestSeconds = 0.0;

        for (int load = 0; load < loads; ++load)
        {
            const auto start = Clock::now();

            for (const auto* file : { "", "styles.css", "app.js", "assets/tovarel_logo_gold.png" })
                ASSERT_EQ (httpGet (port, recording.tokenPath() + file, loopbackHost (port)).result(), http::status::ok) << load << " " << file;

            PageClient page { port, recording.tokenPath() + "bridge", loopbackHost (port), loopbackOrigin (port) };
            page.send ("page " + std::to_string (load));
            ASSERT_EQ (recording.takeMessage(), "page " + std::to_string (load));

            const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
            slowestSeconds = std::max (slowestSeconds, seconds);
            EXPECT_LT (seconds, 1.0) << "load " << load;
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }

        EXPECT_GT (flood.reopened(), 64) << "the flood's sockets were closed and reopened meanwhile";
        std::printf ("page loads beside 64 idle sockets: %d of %d within 1 s, slowest %.3f s; the flood reopened %d sockets\n",
                     loads, loads, slowestSeconds, flood.reopened());
    }
} // namespace
} // namespace orbel::test
