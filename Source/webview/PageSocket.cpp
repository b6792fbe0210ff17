#include "PageSocket.h"

#include <algorithm>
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
    constexpr std::size_t readChunkBytes = 256 * 1024;
} // namespace

PageSocket::PageSocket (beast::tcp_stream stream, ConnectionSlot slotToHold)
    : socket (std::move (stream)), slot (std::move (slotToHold))
{
}

void PageSocket::accept (UpgradeRequest request)
{
    upgradeRequest = std::move (request);
    socket.set_option (websocket::stream_base::timeout { handshakeTimeout, idleTimeout, true });
    // The limit is kept here, message by message, so that an oversized one can be answered
    // rather than ending the connection (beast's own limit fails it with 1009).
    socket.read_message_max (0);
    socket.async_accept (upgradeRequest, [self = shared_from_this()] (beast::error_code error)
                         { self->onAccepted (error); });
}

void PageSocket::onAccepted (beast::error_code error)
{
    if (error)
        return;

    auto& state = slot.getState();
    state.pages.push_back (weak_from_this());
    socket.text (true);

    if (state.pageConnected)
        state.pageConnected();

    readSome();
}

void PageSocket::readSome()
{
    socket.async_read_some (buffer, readChunkBytes, [self = shared_from_this()] (beast::error_code error, std::size_t bytes)
                            { self->onRead (error, bytes); });
}

void PageSocket::onRead (beast::error_code error, std::size_t bytes)
{
    if (error)
    {
        leavePages();
        return;
    }

    messageBytes += bytes;

    if (! skippingMessage && messageBytes > LoopbackServer::maxMessageBytes)
    {
        skippingMessage = true;
        const auto head = beast::buffers_prefix (LoopbackServer::oversizedHeadBytes, buffer.data());
        skippedHead = beast::buffers_to_string (head);
    }

    if (skippingMessage)
        buffer.consume (buffer.size());

    if (socket.is_message_done())
        finishMessage();

    readSome();
}

void PageSocket::finishMessage()
{
    const auto& state = slot.getState();

    if (socket.got_text() && ! dropped)
    {
        if (! skippingMessage && state.messages)
            state.messages (beast::buffers_to_string (buffer.data()));
        else if (skippingMessage && state.oversized)
            state.oversized (std::move (skippedHead));
    }

    buffer.consume (buffer.size());
    messageBytes = 0;
    skippingMessage = false;
    skippedHead.clear();

    // The room a large message took goes back once it has been passed on.
    if (buffer.capacity() > 4 * readChunkBytes)
        buffer.shrink_to_fit();
}

void PageSocket::leavePages()
{
    auto& pages = slot.getState().pages;
    pages.erase (std::remove_if (pages.begin(), pages.end(), [this] (const std::weak_ptr<PageSocket>& entry)
                                 {
                                     const auto page = entry.lock();
                                     return page == nullptr || page.get() == this;
                                 }),
                 pages.end());
}

void PageSocket::send (std::shared_ptr<const std::string> text)
{
    if (dropped)
        return;

    outboxBytes += text->size();
    outbox.push_back (std::move (text));

    if (outboxBytes > maxOutboxBytes)
    {
        dropped = true;
        beast::error_code ignored;
        beast::get_lowest_layer (socket).socket().close (ignored);
        return;
    }

    if (! writing)
        writeNext();
}

void PageSocket::writeNext()
{
    if (outbox.empty() || dropped)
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
} // namespace orbel
