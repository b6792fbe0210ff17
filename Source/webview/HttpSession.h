#pragma once

#include "ServerState.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>

namespace orbel
{
/** One HTTP connection: screens each request, answers it from the resource handler or hands an
    authenticated WebSocket upgrade for the bridge to a PageSocket. */
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession (boost::asio::ip::tcp::socket socket, ConnectionSlot slot);

    void start();

private:
    using Request = boost::beast::http::request<boost::beast::http::empty_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    void readRequest();
    void onRequest (boost::beast::error_code error);
    Response answer (const Request& request) const;
    bool isBridgeUpgrade (const Request& request) const;
    void send (Response response);

    boost::beast::tcp_stream stream;
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser;
    ConnectionSlot slot;
};
} // namespace orbel
