#include "LoopbackServer.h"

#include "AccessToken.h"
#include "HttpSession.h"
#include "PageSocket.h"
#include "ServerState.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <thread>

#if ! defined (_WIN32)
 #include <fcntl.h>
#endif

#if defined (__linux__)
 #include <netinet/in.h>
 #include <netinet/tcp.h>
 #include <sys/socket.h>
#endif

namespace orbel
{
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace
{
    constexpr std::size_t tokenBytes = 32;

    /** Asio opens sockets without close-on-exec. A child process started later (the standalone's
        web view process, anything a host launches) would otherwise inherit the listening socket
        and the page connections and keep them open after the server has closed them. */
    template <typename Socket>
    void closeOnExec (Socket& socket)
    {
       #if ! defined (_WIN32)
        const auto handle = socket.native_handle();
        ::fcntl (handle, F_SETFD, ::fcntl (handle, F_GETFD) | FD_CLOEXEC);
       #else
        (void) socket;
       #endif
    }

    /** Linux hands over a connection only once its first bytes have arrived (or after the
        deadline): sockets opened and left silent then never reach the server's budget, and a
        page's connection arrives with its request already readable, so the newer connections
        an attacker keeps opening cannot push it out before it has shown the token. */
    void deferAcceptUntilData (tcp::acceptor& acceptor)
    {
       #if defined (__linux__)
        const int seconds = static_cast<int> (LoopbackServer::tokenDeadline.count());
        ::setsockopt (acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof (seconds));
       #else
        (void) acceptor;
       #endif
    }
} // namespace

struct LoopbackServer::Impl
{
    explicit Impl (Settings settings)
        : state (std::make_shared<ServerState>()),
          acceptor (ioContext)
    {
        const tcp::endpoint endpoint { net::ip::address_v4::loopback(), settings.port };
        acceptor.open (endpoint.protocol());
        closeOnExec (acceptor);
       #if ! defined (_WIN32)
        // POSIX semantics: lets a restarted tool take its fixed port back from TIME_WAIT, never from
        // a listening socket (on Windows the same option would allow exactly that).
        acceptor.set_option (tcp::acceptor::reuse_address (true));
       #endif
        acceptor.bind (endpoint);
        deferAcceptUntilData (acceptor);
        acceptor.listen (net::socket_base::max_listen_connections);

        state->token = randomHex (tokenBytes);
        state->port = acceptor.local_endpoint().port();
        state->bridgeEnabled = settings.bridgeEnabled;
        state->resources = std::move (settings.resources);
        state->messages = std::move (settings.messages);
        state->pageConnected = std::move (settings.pageConnected);
        state->oversized = std::move (settings.oversized);

        acceptNext();
        thread = std::thread ([this] { run(); });
    }

    ~Impl()
    {
        // Handlers still queued are destroyed with ioContext, which is declared first and so goes
        // last; their sessions keep the state they touch alive on their own.
        ioContext.stop();
        thread.join();
    }

    void run()
    {
        for (;;)
        {
            try
            {
                ioContext.run();
                return;
            }
            catch (const std::exception&)
            {
                // A handler that threw loses its connection; the server and the host process go on.
            }
        }
    }

    void acceptNext()
    {
        acceptor.async_accept ([this] (boost::system::error_code error, tcp::socket socket)
                               {
                                   if (error == net::error::operation_aborted)
                                       return;

                                   if (! error)
                                   {
                                       closeOnExec (socket);
                                       makeRoomForOneWithoutToken();
                                       auto session = std::make_shared<HttpSession> (std::move (socket), state);
                                       state->withoutToken.push_back (session);
                                       session->start();
                                   }

                                   acceptNext();
                               });
    }

    /** Dismisses the oldest connections still waiting to show the token. Turning the newcomer
        away instead would let anyone who keeps that many sockets open shut the page out; this
        way a page's connection, whose request follows its connect at once, shows the token long
        before budget-many newer ones could push it out. */
    void makeRoomForOneWithoutToken()
    {
        auto& waiting = state->withoutToken;
        waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [] (const std::weak_ptr<HttpSession>& entry)
                                       {
                                           const auto session = entry.lock();
                                           return session == nullptr || ! session->isWaitingForToken();
                                       }),
                       waiting.end());

        while (waiting.size() >= static_cast<std::size_t> (maxConnectionsWithoutToken))
        {
            if (const auto oldest = waiting.front().lock())
                oldest->dismiss();

            waiting.pop_front();
        }
    }

    net::io_context ioContext { 1 };
    std::shared_ptr<ServerState> state;
    tcp::acceptor acceptor;
    std::thread thread;
};

LoopbackServer::LoopbackServer (Settings settings)
    : impl (std::make_unique<Impl> (std::move (settings)))
{
}

LoopbackServer::~LoopbackServer() = default;

unsigned short LoopbackServer::getPort() const noexcept
{
    return impl->state->port;
}

std::string LoopbackServer::getRootUrl() const
{
    return "http://127.0.0.1:" + std::to_string (impl->state->port) + "/" + impl->state->token + "/";
}

void LoopbackServer::sendToPage (std::string text)
{
    auto message = std::make_shared<const std::string> (std::move (text));

    net::post (impl->ioContext, [state = impl->state, message = std::move (message)]
               {
                   for (const auto& entry : state->pages)
                       if (const auto page = entry.lock())
                           page->send (message);
               });
}
} // namespace orbel
