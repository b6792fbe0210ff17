#pragma once

#include "LoopbackServer.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orbel
{
class HttpSession;
class PageSocket;

/** What the sessions of one loopback server share, touched on the server thread only. Every
    session holds it, so it stays valid while the server's io_context destroys the sessions. */
struct ServerState
{
    std::string token;
    unsigned short port = 0;
    bool bridgeEnabled = true;
    LoopbackServer::ResourceHandler resources;
    LoopbackServer::MessageHandler messages;
    LoopbackServer::ConnectionHandler pageConnected;
    LoopbackServer::OversizedHandler oversized;
    int openConnections = 0; // those that have shown the token
    std::deque<std::weak_ptr<HttpSession>> withoutToken; // oldest first
    std::vector<std::weak_ptr<PageSocket>> pages;
};

/** Counts one open connection that has shown the token for as long as it lives, so the server
    can turn away new ones. */
class ConnectionSlot
{
public:
    explicit ConnectionSlot (std::shared_ptr<ServerState> stateToCount)
        : state (std::move (stateToCount))
    {
        ++state->openConnections;
    }

    ConnectionSlot (ConnectionSlot&& other) noexcept = default;
    ConnectionSlot& operator= (ConnectionSlot&&) = delete;
    ConnectionSlot (const ConnectionSlot&) = delete;
    ConnectionSlot& operator= (const ConnectionSlot&) = delete;

    ~ConnectionSlot()
    {
        if (state != nullptr)
            --state->openConnections;
    }

    ServerState& getState() const noexcept { return *state; }

private:
    std::shared_ptr<ServerState> state;
};
} // namespace orbel
