#pragma once

#include "BridgedWebBrowser.h"
#include "LoopbackServer.h"

#include <array>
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
               BridgedWebBrowser::PageListener pageConnectedListener,
               std::vector<std::pair<juce::String, BridgedWebBrowser::PageListener>> oversizedListeners = {});

    /** Server thread: asks the provider on the message thread and waits for its answer, at most
        resourceTimeout; nothing once closed, after the timeout or without a message thread. */
    std::optional<LoopbackServer::Resource> fetchResource (const std::string& path);

    /** Server thread: decodes an event frame on the message thread and calls its listeners.
        A frame nested deeper than maxNestingDepth, or one that would take the frames waiting
        for the message thread beyond maxPendingBytes, is ignored and counted by its reason
        (the plug-in writes no log). */
    void receiveFrame (std::string text);

    /** Server thread: the page sent a message over the server's size limit, of which `head`
        is the start; the oversized-event listener of its event runs on the message thread. */
    void receiveOversizedFrame (const std::string& head);

    /** Server thread: tells the page-connected listener on the message thread. */
    void announcePageConnected();

    /** Message thread: from now on no provider or listener runs, and a waiting fetch returns
        at once, so the server thread can be joined without waiting on the message thread. */
    void close();

    enum class IgnoredFrame
    {
        nestedTooDeep,
        noRoomToWait,
        oversized
    };

    /** How many frames from the page were ignored for this reason. */
    int getIgnoredFrameCount (IgnoredFrame reason) const noexcept { return ignoredFrames[static_cast<size_t> (reason)].load(); }

    static constexpr auto resourceTimeout = std::chrono::seconds (10);

    /** Two of the largest messages: a page flooding the bridge while the message thread is busy
        cannot grow the process beyond this, and one report save still fits beside the small
        events behind it. */
    static constexpr std::size_t maxPendingBytes = 2 * LoopbackServer::maxMessageBytes;

private:
    struct ResourceRequest
    {
        std::optional<LoopbackServer::Resource> answer;
        bool answered = false;
        bool abandoned = false;
    };

    void answerRequest (ResourceRequest& request, const std::string& path);
    void dispatchFrame (const std::string& text);
    void ignoreFrame (IgnoredFrame reason) noexcept;

    const BridgedWebBrowser::ResourceProvider provider;
    const std::vector<std::pair<juce::String, BridgedWebBrowser::EventListener>> listeners;
    const BridgedWebBrowser::PageListener pageConnectedListener;
    const std::vector<std::pair<juce::String, BridgedWebBrowser::PageListener>> oversizedListeners;

    std::mutex mutex;
    std::condition_variable requestAnswered;
    std::atomic<bool> closed { false };
    std::atomic<std::size_t> pendingBytes { 0 };
    std::array<std::atomic<int>, 3> ignoredFrames {};
};
} // namespace orbel
