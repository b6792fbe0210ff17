/*
 * Runs one connection as a loop of callbacks: a request is read, judged and answered, and the next
 * read starts only once the answer has been written. Each pending operation holds a shared pointer
 * to the session, so the session must be owned by one before start(), and it ends, closing its
 * socket, when a callback returns without starting more work. Token, port, resource handler and
 * connection count come from the state shared with the server.
 */
#include "HttpSession.h"

#include "AccessToken.h"
#include "PageSocket.h"
#include "RequestScreening.h"
#include "ScriptInjection.h"
#include "SecurityHeaders.h"

#include <boost/beast/websocket.hpp>

#include <chrono>

namespace orbel
{
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace
{
    // Browsers keep a finished connection open for the next request; an unused one goes after this.
    constexpr auto idleTimeout = std::chrono::seconds (20);
    constexpr std::size_t scriptNonceBytes = 16;
    constexpr std::string_view bridgePath = "/bridge";
} // namespace

HttpSession::HttpSession (tcp::socket socket, std::shared_ptr<ServerState> stateToShare)
    : stream (std::move (socket)), state (std::move (stateToShare))
{
}

void HttpSession::start()
{
    readRequest();
}

void HttpSession::dismiss()
{
    // Cancels the pending read or write; its callback then gets an error and lets go of the
    // session.
    stream.close();
}

std::chrono::steady_clock::duration HttpSession::timeout() const noexcept
{
    if (isWaitingForToken())
        return LoopbackServer::tokenDeadline;

    return idleTimeout;
}

void HttpSession::readRequest()
{
    // A parser reads a single message, so each request needs a new one. The buffer stays, since it
    // may already hold the start of the next request.
    parser.emplace();
    stream.expires_after (timeout());
    http::async_read (stream, buffer, *parser, [self = shared_from_this()] (beast::error_code error, std::size_t)
                      { self->onRequest (error); });
}

void HttpSession::onRequest (beast::error_code error)
{
    // The peer closed between two requests, which is a normal end. Other errors, a timeout or
    // malformed request among them, end the session without an answer.
    if (error == http::error::end_of_stream)
    {
        stream.socket().shutdown (tcp::socket::shutdown_send, error);
        return;
    }

    if (error)
        return;

    auto request = parser->release();

    if (isWaitingForToken() && showsToken (request))
    {
        // Past the limit the connection ends without an answer, as one the system refused would.
        if (state->openConnections >= LoopbackServer::maxConnections)
            return;

        slot.emplace (state);
    }

    // Must follow the slot step above: an upgrade passes the same host and token checks, so even a
    // first request has a slot to move from here.
    if (isBridgeUpgrade (request))
    {
        // The deadline set for reading the request would otherwise go along with the stream and
        // cut off the page's socket.
        stream.expires_never();
        std::make_shared<PageSocket> (std::move (stream), std::move (*slot))->accept (std::move (request));
        return;
    }

    send (answer (request));
}

bool HttpSession::showsToken (const Request& request) const
{
    return isLoopbackHost (request[http::field::host], state->port) && pathBehindToken (request.target(), state->token);
}

bool HttpSession::isBridgeUpgrade (const Request& request) const
{
    return beast::websocket::is_upgrade (request)
        && state->bridgeEnabled
        && isLoopbackHost (request[http::field::host], state->port)
        && isLoopbackOrigin (request[http::field::origin], state->port)
        && pathBehindToken (request.target(), state->token) == bridgePath;
}

HttpSession::Response HttpSession::answer (const Request& request) const
{
    const auto& server = *state;
    Response response { http::status::ok, request.version() };
    response.keep_alive (request.keep_alive());
    std::string scriptNonce;

    // Empty for a foreign host as well as for a wrong token, so both get the same 403.
    const auto path = isLoopbackHost (request[http::field::host], server.port)
                          ? pathBehindToken (request.target(), server.token)
                          : std::nullopt;

    if (! path || beast::websocket::is_upgrade (request))
    {
        // Refused upgrades land here too: wrong origin, wrong path or no bridge.
        response.result (http::status::forbidden);
        // Makes need_eof() true in send(), so a connection that fails the token check gets no
        // second request.
        response.keep_alive (false);
    }
    else if (request.method() != http::verb::get)
    {
        response.result (http::status::method_not_allowed);
        response.set (http::field::allow, "GET");
    }
    else if (auto resource = server.resources ? server.resources (*path) : std::nullopt)
    {
        response.set (http::field::content_type, resource->mimeType);
        response.body().assign (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());

        if (server.bridgeEnabled && isHtmlMimeType (resource->mimeType))
        {
            // The script and the security headers below must carry the same nonce, made anew for
            // each HTML response.
            scriptNonce = randomHex (scriptNonceBytes);
            response.body() = withBridgeScript (response.body(), scriptNonce);
        }
    }
    else
    {
        response.result (http::status::not_found);
    }

    if (response.result() != http::status::ok)
    {
        response.set (http::field::content_type, "text/plain; charset=utf-8");
        response.body() = std::string (response.reason());
    }

    for (const auto& [name, value] : securityHeaders (server.port, scriptNonce))
        response.set (name, value);

    // Sets Content-Length from the body, so it has to come after the last change to it.
    response.prepare_payload();
    return response;
}

void HttpSession::send (Response response)
{
    // The write only refers to the message, so the callback shares ownership to keep it alive
    // until the write is done.
    auto message = std::make_shared<Response> (std::move (response));
    stream.expires_after (timeout());
    http::async_write (stream, *message, [self = shared_from_this(), message] (beast::error_code error, std::size_t)
                       {
                           if (error)
                               return;

                           if (message->need_eof())
                           {
                               self->stream.socket().shutdown (tcp::socket::shutdown_send, error);
                               return;
                           }

                           self->readRequest();
                       });
}
} // namespace orbel
