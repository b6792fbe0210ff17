#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>
#include <string>

namespace orbel::test
{
/** "/<token>/" out of a root URL "http://127.0.0.1:<port>/<token>/". */
std::string tokenPathOf (const std::string& rootUrl);

std::string loopbackHost (unsigned short port);
std::string loopbackOrigin (unsigned short port);

using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

/** One GET on a connection of its own; no Host header when host is nothing. Throws when the
    connection ends without a response. */
HttpResponse httpGet (unsigned short port, const std::string& target, const std::optional<std::string>& host);

/** The status of the answer to a WebSocket upgrade request: 101 when the server accepts it.
    No Origin header when origin is empty. */
unsigned upgradeStatus (unsigned short port, const std::string& target, const std::string& host, const std::string& origin);

/** A WebSocket client as the page's bridge script opens it. */
class PageClient
{
public:
    /** Connects and handshakes; throws when the server refuses. */
    PageClient (unsigned short port, const std::string& target, const std::string& host, const std::string& origin);

    void send (const std::string& text);

    /** The next message, or nothing once the connection has ended. */
    std::optional<std::string> read();

    /** The close code the server sent, 0 when it sent none. */
    int closeCode() const;

private:
    boost::asio::io_context ioContext;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket;
};
} // namespace orbel::test
