#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbel
{
/** An HTTP and WebSocket server on 127.0.0.1 that serves one page to the plug-in's web view and
    carries text messages between that page and the plug-in.

    Every request must name the server's random access token as its first path segment and come
    with our own Host (and, for the WebSocket, Origin) header; everything else gets 403. Documents
    are served through the resource handler; HTML ones get the bridge script injected. The page's
    WebSocket is "/<token>/bridge". Every page connected there is served: the plug-in's messages
    go to each, and each one's messages reach the handler, so a second page (another view, a
    reload whose old socket has not closed yet) leaves the first one working.

    Any local process can find the port, so connections are counted in two budgets: those that
    have not yet shown the token get tokenDeadline to send a request naming it, and beyond
    maxConnectionsWithoutToken the oldest of them makes way for a newcomer. Silent or foreign
    connections therefore never take the slots (maxConnections) of the pages that know the token.

    The server runs on a thread of its own: both handlers are called there, never after the
    destructor has returned. The destructor stops that thread and closes every connection. */
class LoopbackServer
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        std::string mimeType;
    };

    /** Takes the path behind the token, starting with a slash and keeping any query ("/", "/app.js"). */
    using ResourceHandler = std::function<std::optional<Resource> (const std::string& path)>;
    using MessageHandler = std::function<void (std::string text)>;
    using ConnectionHandler = std::function<void()>;
    using OversizedHandler = std::function<void (std::string head)>;

    struct Settings
    {
        unsigned short port = 0; // 0: the system picks a free one
        bool bridgeEnabled = true; // false: no bridge script, no WebSocket
        ResourceHandler resources;
        MessageHandler messages;
        ConnectionHandler pageConnected; // a page's WebSocket was accepted
        // A page's text message went over maxMessageBytes: it is read to its end without being
        // kept, the page stays connected, and this gets its first oversizedHeadBytes.
        OversizedHandler oversized;
    };

    static constexpr std::size_t maxMessageBytes = 16 * 1024 * 1024;
    static constexpr std::size_t oversizedHeadBytes = 256;
    static constexpr int maxConnections = 16;
    static constexpr int maxConnectionsWithoutToken = 8;
    static constexpr auto tokenDeadline = std::chrono::seconds (2);

    /** Throws a std::runtime_error (boost::system::system_error) when the port cannot be bound. */
    explicit LoopbackServer (Settings settings);
    ~LoopbackServer();

    LoopbackServer (const LoopbackServer&) = delete;
    LoopbackServer& operator= (const LoopbackServer&) = delete;

    unsigned short getPort() const noexcept;

    /** "http://127.0.0.1:<port>/<token>/", the address of the page's document. */
    std::string getRootUrl() const;

    /** Sends a text message to every connected page, from any thread. Without a page it is
        dropped: a page that connects later is announced through `pageConnected`, so its owner
        can bring it up to date. */
    void sendToPage (std::string text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace orbel
