/*
 * Blocking HTTP and WebSocket clients that the tests point at a server on the loopback address.
 * The free functions open a connection per call and drop it on return, while PageClient keeps one
 * open for its lifetime. Host and Origin are passed in by the caller, so a test can send values
 * that do not match the server. Paths come from tokenPathOf, which cuts them out of the server's
 * root URL.
 */
#include "TestClient.h"

namespace orbel::test
{
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace
{
    tcp::endpoint serverEndpoint (unsigned short port)
    {
        return { boost::asio::ip::address_v4::loopback(), port };
    }
} // namespace

std::string tokenPathOf (const std::string& rootUrl)
{
    const auto afterScheme = rootUrl.find ("//") + 2;
    return rootUrl.substr (rootUrl.find ('/', afterScheme));
}

std::string loopbackHost (unsigned short port)
{
    return "127.0.0.1:" + std::to_string (port);
}

std::string loopbackOrigin (unsigned short port)
{
    return "http://127.0.0.1:" + std::to_string (port);
}

HttpResponse httpGet (unsigned short port, const std::string& target, const std::optional<std::string>& host)
{
    boost::asio::io_context ioContext;
    tcp::socket socket { ioContext };
    socket.connect (serverEndpoint (port));

    // 11 is Beast's notation for HTTP/1.1.
    http::request<http::empty_body> request { http::verb::get, target, 11 };

    if (host)
        request.set (http::field::host, *host);

    http::write (socket, request);

    beast::flat_buffer buffer;
    HttpResponse response;
    // The overloads without an error code throw, so a connection that ends early surfaces as an
    // exception.
    http::read (socket, buffer, response);
    return response;
}

unsigned upgradeStatus (unsigned short port, const std::string& target, const std::string& host, const std::string& origin)
{
    boost::asio::io_context ioContext;
    tcp::socket socket { ioContext };
    socket.connect (serverEndpoint (port));

    // The upgrade is written by hand as a plain GET, so a refusal comes back as a status to
    // compare and not as a handshake exception.
    http::request<http::empty_body> request { http::verb::get, target, 11 };
    request.set (http::field::host, host);
    request.set (http::field::upgrade, "websocket");
    request.set (http::field::connection, "Upgrade");
    request.set (http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    request.set (http::field::sec_websocket_version, "13");

    if (! origin.empty())
        request.set (http::field::origin, origin);

    http::write (socket, request);

    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip (true); // a 101 answer has no body to wait for
    http::read_header (socket, buffer, parser);
    return parser.get().result_int();
}

// The socket is built on ioContext, which therefore has to stay declared before it in the class.
PageClient::PageClient (unsigned short port, const std::string& target, const std::string& host, const std::string& origin)
    : socket (ioContext)
{
    socket.next_layer().connect (serverEndpoint (port));
    // Has to be set before the handshake, since it edits the upgrade request that the handshake
    // sends. The origin is captured by copy because the stream keeps the decorator.
    socket.set_option (websocket::stream_base::decorator ([origin] (websocket::request_type& request)
                                                          {
                                                              if (! origin.empty())
                                                                  request.set (http::field::origin, origin);
                                                          }));
    socket.handshake (host, target);
}

void PageClient::send (const std::string& text)
{
    socket.text (true);
    socket.write (boost::asio::buffer (text));
}

std::optional<std::string> PageClient::read()
{
    beast::flat_buffer buffer;
    beast::error_code error;
    // Blocks until a whole message is in. Any error, not just a regular close, ends up as nothing.
    socket.read (buffer, error);

    if (error)
        return std::nullopt;

    return beast::buffers_to_string (buffer.data());
}

int PageClient::closeCode() const
{
    return static_cast<int> (socket.reason().code);
}
} // namespace orbel::test
