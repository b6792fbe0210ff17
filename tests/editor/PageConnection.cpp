/*
 * Plays a web page's end of a WebSocket over loopback, with all socket work run on the calling
 * thread. The constructor connects, shakes hands and starts the first read; each successful read
 * then stores its event and starts the next. Handlers run only while sendText() or poll() turns
 * ioContext, so either can add to received.
 */
#include "PageConnection.h"

#include "TestClient.h"

namespace orbel::test
{
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace
{
    unsigned short portOf (const juce::String& panelUrl)
    {
        return static_cast<unsigned short> (panelUrl.fromFirstOccurrenceOf ("127.0.0.1:", false, false)
                                                .upToFirstOccurrenceOf ("/", false, false)
                                                .getIntValue());
    }
} // namespace

PageConnection::PageConnection (const juce::String& panelUrl)
    : socket (ioContext)
{
    const auto port = portOf (panelUrl);
    socket.next_layer().connect ({ boost::asio::ip::address_v4::loopback(), port });
    socket.set_option (websocket::stream_base::decorator ([origin = loopbackOrigin (port)] (websocket::request_type& request)
                                                          { request.set (beast::http::field::origin, origin); }));
    socket.handshake (loopbackHost (port), tokenPathOf (panelUrl.toStdString()) + "bridge");
    socket.text (true);
    readNext();
}

void PageConnection::readNext()
{
    socket.async_read (incoming, [this] (beast::error_code error, std::size_t)
                       {
                           if (error)
                           {
                               open = false;
                               return;
                           }

                           const auto text = beast::buffers_to_string (incoming.data());
                           // Without this the next frame would be appended to this one's bytes.
                           incoming.consume (incoming.size());
                           const auto frame = juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
                           received.push_back ({ frame["event"].toString(), frame["payload"] });
                           readNext();
                       });
}

void PageConnection::sendText (const std::string& frameText)
{
    bool written = false;
    socket.async_write (boost::asio::buffer (frameText), [&written] (beast::error_code, std::size_t) { written = true; });

    // run_one() may run the pending read's handler first, so this loops until the write itself is
    // done. The flag is set on failure too, which ends the loop.
    while (! written)
    {
        ioContext.restart();
        ioContext.run_one();
    }
}

void PageConnection::emit (const juce::String& eventName, const juce::var& payload)
{
    juce::DynamicObject::Ptr frame = new juce::DynamicObject();
    frame->setProperty ("event", eventName);
    frame->setProperty ("payload", payload);
    sendText (juce::JSON::toString (juce::var (frame.get()), true).toStdString());
}

bool PageConnection::poll()
{
    const auto before = received.size();
    // A context that has run out of work stays stopped, and poll() would run nothing until it is
    // restarted.
    ioContext.restart();
    ioContext.poll();
    return received.size() != before;
}
} // namespace orbel::test
