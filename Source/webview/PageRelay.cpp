/*
 * Carries calls from the server thread to the message thread. Resource requests block the server
 * thread until the provider has answered, the timeout passes or the relay closes; frames and
 * connection notices are posted and not waited for. Each posted call holds a shared pointer to the
 * relay, so it can run after the owner has let go, and checks the closed flag before it calls out.
 * The relay must therefore be owned by a shared_ptr before any of these methods is used.
 */
#include "PageRelay.h"

#include "EventFrame.h"
#include "NestingDepth.h"

namespace orbel
{
PageRelay::PageRelay (BridgedWebBrowser::ResourceProvider providerToUse,
                      std::vector<std::pair<juce::String, BridgedWebBrowser::EventListener>> listenersToUse,
                      BridgedWebBrowser::PageListener pageListenerToUse,
                      std::vector<std::pair<juce::String, BridgedWebBrowser::PageListener>> oversizedListenersToUse)
    : provider (std::move (providerToUse)),
      listeners (std::move (listenersToUse)),
      pageConnectedListener (std::move (pageListenerToUse)),
      oversizedListeners (std::move (oversizedListenersToUse))
{
}

std::optional<LoopbackServer::Resource> PageRelay::fetchResource (const std::string& path)
{
    if (closed.load() || ! provider)
        return std::nullopt;

    // Shared with the posted call, which may run after this function has timed out and returned.
    auto request = std::make_shared<ResourceRequest>();
    const auto posted = juce::MessageManager::callAsync ([self = shared_from_this(), request, path]
                                                         { self->answerRequest (*request, path); });

    if (! posted)
        return std::nullopt;

    std::unique_lock lock (mutex);
    // The predicate also covers an answer that arrives before the wait begins, and lets close()
    // end the wait early.
    requestAnswered.wait_for (lock, resourceTimeout, [&] { return request->answered || closed.load(); });
    // Set while the lock is held again, so a late answerRequest either skips the provider or drops
    // its result instead of writing to an answer already moved out.
    request->abandoned = true;
    return std::move (request->answer);
}

void PageRelay::answerRequest (ResourceRequest& request, const std::string& path)
{
    {
        std::scoped_lock lock (mutex);

        if (closed.load() || request.abandoned)
            return;
    }

    // The provider runs without the lock: a slow one must not hold up close().
    std::optional<LoopbackServer::Resource> answer;

    if (auto resource = provider (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()))))
        answer = LoopbackServer::Resource { std::move (resource->data), resource->mimeType.toStdString() };

    std::scoped_lock lock (mutex);

    // Checked a second time because the fetch may have timed out while the provider was running
    // unlocked.
    if (request.abandoned)
        return;

    request.answer = std::move (answer);
    request.answered = true;
    requestAnswered.notify_all();
}

void PageRelay::receiveFrame (std::string text)
{
    if (closed.load())
        return;

    // Measured here on the server thread, so such a frame never reaches JUCE's reader, nor waits
    // for the message thread.
    if (! jsonNestsWithin (text))
        return ignoreFrame (IgnoredFrame::nestedTooDeep);

    // Only the server thread adds, so the check and the addition cannot interleave with another.
    const auto size = text.size();

    // A frame that exactly fills the limit still passes: with 10 bytes of room left, 10 are
    // accepted and 11 are ignored.
    if (pendingBytes.load() + size > maxPendingBytes)
        return ignoreFrame (IgnoredFrame::noRoomToWait);

    // Added before posting, since the message thread could otherwise subtract first and wrap the
    // unsigned counter. The size was taken earlier because the text is moved into the lambda.
    pendingBytes += size;
    const auto posted = juce::MessageManager::callAsync ([self = shared_from_this(), text = std::move (text)]
                                                         {
                                                             self->dispatchFrame (text);
                                                             // Subtracted after the listeners have run, so a
                                                             // frame counts as pending while it is being handled.
                                                             self->pendingBytes -= text.size();
                                                         });
    if (! posted)
        pendingBytes -= size;
}

void PageRelay::receiveOversizedFrame (const std::string& head)
{
    // Counted even when the relay is closed or the head yields no event id.
    ignoreFrame (IgnoredFrame::oversized);

    const auto eventId = eventIdAtStartOf (head);

    if (closed.load() || ! eventId)
        return;

    juce::MessageManager::callAsync ([self = shared_from_this(), eventId = *eventId]
                                     {
                                         for (const auto& [id, listener] : self->oversizedListeners)
                                         {
                                             // Checked before each listener, as the previous one
                                             // may have closed the relay.
                                             if (self->closed.load())
                                                 return;

                                             if (id == eventId)
                                                 listener();
                                         }
                                     });
}

void PageRelay::ignoreFrame (IgnoredFrame reason) noexcept
{
    // The reason is the array index, so a new IgnoredFrame value needs another slot in
    // ignoredFrames.
    ++ignoredFrames[static_cast<size_t> (reason)];
}

void PageRelay::announcePageConnected()
{
    if (closed.load() || ! pageConnectedListener)
        return;

    juce::MessageManager::callAsync ([self = shared_from_this()]
                                     {
                                         if (! self->closed.load())
                                             self->pageConnectedListener();
                                     });
}

void PageRelay::dispatchFrame (const std::string& text)
{
    const auto frame = decodeEventFrame (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));

    if (! frame)
        return;

    // A listener may close the editor, and with it this relay.
    for (const auto& [eventId, listener] : listeners)
    {
        if (closed.load())
            return;

        // No break after a match: several listeners for one event all run, in the order they were
        // given.
        if (eventId == frame->eventId)
            listener (frame->payload);
    }
}

void PageRelay::close()
{
    {
        // The flag is atomic, yet it is set under the mutex: otherwise it could change between a
        // waiting fetch's test and its sleep, and the notification would be missed until the
        // timeout.
        std::scoped_lock lock (mutex);
        closed.store (true);
    }

    requestAnswered.notify_all();
}
} // namespace orbel
