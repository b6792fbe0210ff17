#pragma once

#include "LoopbackServer.h"

#include <memory>
#include <string>

namespace orbel
{
class PageSocket;

/** What the sessions of one loopback server share. Lives on the server thread only, and as long
    as the last session that holds it, which may be after the server object itself has gone. */
struct ServerState
{
    std::string token;
    unsigned short port = 0;
    bool bridgeEnabled = true;
    LoopbackServer::ResourceHandler resources;
    LoopbackServer::MessageHandler messages;
    int openConnections = 0;
    std::weak_ptr<PageSocket> page;
};

/** Counts one open connection for as long as it lives, so the server can turn away new ones. */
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
    const std::shared_ptr<ServerState>& getSharedState() const noexcept { return state; }

private:
    std::shared_ptr<ServerState> state;
};
} // namespace orbel
