#pragma once

#include "TestClient.h"
#include "webview/LoopbackServer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbel::test
{
/** A loopback server over four in-memory page files that records what reaches its handlers. */
class RecordingServer
{
public:
    explicit RecordingServer (bool bridgeEnabled = true);

    /** The files by request path, as the handler serves them. */
    static const std::map<std::string, LoopbackServer::Resource>& pageFiles();
    static std::string text (const LoopbackServer::Resource& resource);

    LoopbackServer& server() { return *loopback; }
    void stop() { loopback.reset(); }

    unsigned short port() const { return serverPort; }
    const std::string& tokenPath() const { return rootPath; }

    std::vector<std::string> requestedPaths() const;
    std::vector<std::string> receivedMessages() const;

    /** The first bytes of each message the server found over its size limit. */
    std::vector<std::string> oversizedHeads() const;

    /** How many page connections the server has announced. */
    int pagesConnected() const { return connectedPages.load(); }

    /** The next message not yet taken, waiting up to ten seconds for it. */
    std::optional<std::string> takeMessage();

    /** A page connection that the server has taken as its page: its first message has arrived. */
    std::unique_ptr<PageClient> connectPage();

private:
    mutable std::mutex mutex;
    std::condition_variable messageArrived;
    std::vector<std::string> paths;
    std::vector<std::string> messages;
    std::vector<std::string> heads;
    std::size_t messagesTaken = 0;
    std::atomic<int> connectedPages { 0 };
    std::unique_ptr<LoopbackServer> loopback;
    unsigned short serverPort = 0;
    std::string rootPath;
};
} // namespace orbel::test
