#pragma once

#include "BridgedWebBrowser.h"
#include "LoopbackServer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace orbel
{
/** Moves the loopback server's calls from its own thread onto the message thread, where the
    resource provider and the event listeners live, and keeps them from running once the
    browser component that owns them is going away. */
class PageRelay : public std::enable_shared_from_this<PageRelay>
{
public:
    PageRelay (BridgedWebBrowser::ResourceProvider provider,
               std::vector<std::pair<juce::String, BridgedWebBrowser::EventListener>> listeners,
               BridgedWebBrowser::PageListener pageConnectedListener);

    /** Server thread: asks the provider on the message thread and waits for its answer, at most
        resourceTimeout; nothing once closed, after the timeout or without a message thread. */
    std::optional<LoopbackServer::Resource> fetchResource (const std::string& path);

    /** Server thread: decodes an event frame on the message thread and calls its listeners. */
    void receiveFrame (std::string text);

    /** Server thread: tells the page-connected listener on the message thread. */
    void announcePageConnected();

    /** Message thread: from now on no provider or listener runs, and a waiting fetch returns
        at once, so the server thread can be joined without waiting on the message thread. */
    void close();

    static constexpr auto resourceTimeout = std::chrono::seconds (10);

private:
    struct ResourceRequest
    {
        std::optional<LoopbackServer::Resource> answer;
        bool answered = false;
        bool abandoned = false;
    };

    void answerRequest (ResourceRequest& request, const std::string& path);
    void dispatchFrame (const std::string& text);

    const BridgedWebBrowser::ResourceProvider provider;
    const std::vector<std::pair<juce::String, BridgedWebBrowser::EventListener>> listeners;
    const BridgedWebBrowser::PageListener pageConnectedListener;

    std::mutex mutex;
    std::condition_variable requestAnswered;
    std::atomic<bool> closed { false };
};
} // namespace orbel
