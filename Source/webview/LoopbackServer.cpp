#include "LoopbackServer.h"

#include "AccessToken.h"
#include "HttpSession.h"
#include "PageSocket.h"
#include "ServerState.h"

#include <boost/asio.hpp>

#include <thread>

#if ! defined (_WIN32)
 #include <fcntl.h>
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
        acceptor.listen (net::socket_base::max_listen_connections);

        state->token = randomHex (tokenBytes);
        state->port = acceptor.local_endpoint().port();
        state->bridgeEnabled = settings.bridgeEnabled;
        state->resources = std::move (settings.resources);
        state->messages = std::move (settings.messages);
        state->pageConnected = std::move (settings.pageConnected);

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

                                   // Beyond the limit the new socket is simply closed as it goes out of scope.
                                   if (! error && state->openConnections < maxConnections)
                                   {
                                       closeOnExec (socket);
                                       std::make_shared<HttpSession> (std::move (socket), ConnectionSlot (state))->start();
                                   }

                                   acceptNext();
                               });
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
                   if (auto page = state->page.lock())
                       page->send (message);
               });
}
} // namespace orbel
