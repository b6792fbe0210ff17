#pragma once

#include "ServerState.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace orbel
{
/** One HTTP connection: screens each request, answers it from the resource handler or hands an
    authenticated WebSocket upgrade for the bridge to a PageSocket. Until its first request names
    the access token it holds no connection slot and has LoopbackServer::tokenDeadline to send it. */
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession (boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state);

    void start();

    /** True until a request has shown the token. */
    bool isWaitingForToken() const noexcept { return ! slot.has_value(); }

    /** Closes the connection: the server makes room for a newer one without the token. */
    void dismiss();

private:
    using Request = boost::beast::http::request<boost::beast::http::empty_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    void readRequest();
    void onRequest (boost::beast::error_code error);
    Response answer (const Request& request) const;
    bool isBridgeUpgrade (const Request& request) const;
    bool showsToken (const Request& request) const;
    std::chrono::steady_clock::duration timeout() const noexcept;
    void send (Response response);

    boost::beast::tcp_stream stream;
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser;
    std::shared_ptr<ServerState> state;
    std::optional<ConnectionSlot> slot;
};
} // namespace orbel
