#pragma once

#include <juce_core/juce_core.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <string>
#include <vector>

namespace orbel::test
{
/** One event the editor sent to the page. */
struct PageEvent
{
    juce::String name;
    juce::var payload;
};

/** The page's end of the bridge, driven entirely from the test's thread: the socket is read
    only inside poll(), so a test can turn the JUCE message loop and the page's socket in
    turns on one thread, and nothing touches the stream concurrently. */
class PageConnection
{
public:
    /** Opens "<panel url>bridge" with the Origin the page itself would send; throws when the
        server refuses. */
    explicit PageConnection (const juce::String& panelUrl);

    /** Sends one frame exactly as given, returning once it is written. */
    void sendText (const std::string& frameText);

    /** Sends {"event": name, "payload": payload} as the page's bridge script does. */
    void emit (const juce::String& eventName, const juce::var& payload);

    /** Takes whatever has arrived; true when anything did. */
    bool poll();

    /** False once the server has ended the connection. */
    bool isOpen() const noexcept { return open; }

    /** Every event received so far, in arrival order; frames that are not events are kept
        with an empty name. */
    std::vector<PageEvent> received;

private:
    void readNext();

    boost::asio::io_context ioContext;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket;
    boost::beast::flat_buffer incoming;
    bool open = true;
};
} // namespace orbel::test
