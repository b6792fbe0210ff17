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
    writes the plug-in's messages to it, one at a time, in order. A message over the server's
    size limit is read to its end without being kept and reported by its first bytes alone. */
class PageSocket : public std::enable_shared_from_this<PageSocket>
{
public:
    using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

    PageSocket (boost::beast::tcp_stream stream, ConnectionSlot slot);

    /** Completes the handshake; the socket joins the server's pages. */
    void accept (UpgradeRequest request);

    void send (std::shared_ptr<const std::string> text);

private:
    void onAccepted (boost::beast::error_code error);
    void readSome();
    void onRead (boost::beast::error_code error, std::size_t bytes);
    void finishMessage();
    void leavePages();
    void writeNext();

    boost::beast::websocket::stream<boost::beast::tcp_stream> socket;
    UpgradeRequest upgradeRequest;
    boost::beast::flat_buffer buffer;
    std::size_t messageBytes = 0; // of the message being read, kept or not
    bool skippingMessage = false;
    std::string skippedHead;
    std::deque<std::shared_ptr<const std::string>> outbox;
    std::size_t outboxBytes = 0;
    bool writing = false;
    bool dropped = false;
    ConnectionSlot slot;
};
} // namespace orbel
