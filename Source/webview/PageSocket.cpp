#include "PageSocket.h"

#include "BridgeScript.h"

#include <chrono>

namespace orbel
{
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace
{
    constexpr auto handshakeTimeout = std::chrono::seconds (10);
    // A ping goes out after half of this without a word from the page; a page that does not
    // answer it is gone and its connection is closed.
    constexpr auto idleTimeout = std::chrono::seconds (60);
    // A page that stops reading while events keep coming is dropped rather than buffered forever.
    constexpr std::size_t maxOutboxBytes = 32 * 1024 * 1024;
} // namespace

PageSocket::PageSocket (beast::tcp_stream stream, ConnectionSlot slotToHold)
    : socket (std::move (stream)), slot (std::move (slotToHold))
{
}

void PageSocket::accept (UpgradeRequest request)
{
    upgradeRequest = std::move (request);
    socket.set_option (websocket::stream_base::timeout { handshakeTimeout, idleTimeout, true });
    socket.read_message_max (LoopbackServer::maxMessageBytes);
    socket.async_accept (upgradeRequest, [self = shared_from_this()] (beast::error_code error)
                         { self->onAccepted (error); });
}

void PageSocket::onAccepted (beast::error_code error)
{
    if (error)
        return;

    auto& state = slot.getState();

    if (auto previous = state.page.lock())
        previous->retire();

    state.page = weak_from_this();
    socket.text (true);

    if (state.pageConnected)
        state.pageConnected();

    readMessage();
}

void PageSocket::readMessage()
{
    socket.async_read (buffer, [self = shared_from_this()] (beast::error_code error, std::size_t)
                       { self->onMessage (error); });
}

void PageSocket::onMessage (beast::error_code error)
{
    auto& state = slot.getState();

    if (error)
    {
        // An oversized message ends here too: the stream has already closed with "message too big".
        if (state.page.lock().get() == this)
            state.page.reset();

        return;
    }

    if (! retired && socket.got_text() && state.messages)
        state.messages (beast::buffers_to_string (buffer.data()));

    buffer.consume (buffer.size());
    readMessage();
}

void PageSocket::send (std::shared_ptr<const std::string> text)
{
    if (retired)
        return;

    outboxBytes += text->size();
    outbox.push_back (std::move (text));

    if (outboxBytes > maxOutboxBytes)
    {
        retired = true;
        beast::error_code ignored;
        beast::get_lowest_layer (socket).socket().close (ignored);
        return;
    }

    if (! writing)
        writeNext();
}

void PageSocket::writeNext()
{
    if (outbox.empty() || retired)
    {
        writing = false;
        return;
    }

    writing = true;
    socket.async_write (boost::asio::buffer (*outbox.front()), [self = shared_from_this()] (beast::error_code error, std::size_t)
                        {
                            self->outboxBytes -= self->outbox.front()->size();
                            self->outbox.pop_front();

                            if (error)
                            {
                                self->writing = false;
                                self->outbox.clear();
                                self->outboxBytes = 0;
                                return;
                            }

                            self->writeNext();
                        });
}

void PageSocket::retire()
{
    if (retired)
        return;

    retired = true;
    socket.async_close (websocket::close_reason (replacedPageCloseCode), [self = shared_from_this()] (beast::error_code) {});
}
} // namespace orbel
