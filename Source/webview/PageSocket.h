#pragma once

#include "ServerState.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <memory>
#include <string>

namespace orbel
{
/** The WebSocket of one page: passes its text messages to the server's message handler and
    writes the plug-in's messages to it, one at a time, in order. */
class PageSocket : public std::enable_shared_from_this<PageSocket>
{
public:
    using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

    PageSocket (boost::beast::tcp_stream stream, ConnectionSlot slot);

    /** Completes the handshake; the socket becomes the server's page, replacing the previous one. */
    void accept (UpgradeRequest request);

    void send (std::shared_ptr<const std::string> text);

    /** A newer page has taken over: close with replacedPageCloseCode, pass on nothing more. */
    void retire();

private:
    void onAccepted (boost::beast::error_code error);
    void readMessage();
    void onMessage (boost::beast::error_code error);
    void writeNext();

    boost::beast::websocket::stream<boost::beast::tcp_stream> socket;
    UpgradeRequest upgradeRequest;
    boost::beast::flat_buffer buffer;
    std::deque<std::shared_ptr<const std::string>> outbox;
    std::size_t outboxBytes = 0;
    bool writing = false;
    bool retired = false;
    ConnectionSlot slot;
};
} // namespace orbel
