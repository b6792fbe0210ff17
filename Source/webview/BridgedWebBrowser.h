#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orbel
{
class LoopbackServer;
class PageRelay;

/** The plug-in's web view with native integration: shows a page served from the resource
    provider and carries named events between that page's window.__JUCE__.backend and the
    listeners given in the options.

    Behind it runs a private loopback server with a random access token in every URL (see
    LoopbackServer); without headless mode, and where there is a screen, a native view fills
    this component and shows the page: on Linux the panel host process embedded by XEmbed
    (NativePanelView), elsewhere JUCE's WebBrowserComponent. Listeners and the
    resource provider are called on the message thread. */
class BridgedWebBrowser : public juce::Component
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    /** Takes the request path ("/" for the document, "/styles.css", "/assets/logo.png"). */
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;
    using EventListener = std::function<void (const juce::var& payload)>;
    using PageListener = std::function<void()>;

    class Options
    {
    public:
        [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const;
        [[nodiscard]] Options withEventListener (const juce::Identifier& eventId, EventListener listener) const;
        [[nodiscard]] Options withResourceProvider (ResourceProvider provider) const;
        /** Called on the message thread whenever a page connects (first load, reload, a new
            browser): events sent before it reached no page, so the owner sends its state again. */
        [[nodiscard]] Options withPageConnectedListener (PageListener listener) const;
        /** Called on the message thread when the page sent eventId in a message over the bridge's
            size limit (LoopbackServer::maxMessageBytes), which is not read: the owner can answer it. */
        [[nodiscard]] Options withOversizedEventListener (const juce::Identifier& eventId, PageListener listener) const;
        /** No native view: the page is opened by another browser (tests, the orbel tool). */
        [[nodiscard]] Options withHeadless (bool headless = true) const;
        /** A fixed port instead of one the system picks. */
        [[nodiscard]] Options withPort (int port) const;

        bool isNativeIntegrationEnabled() const noexcept { return nativeIntegration; }
        bool isHeadless() const noexcept { return headless; }
        int getPort() const noexcept { return port; }
        const ResourceProvider& getResourceProvider() const noexcept { return resourceProvider; }
        const std::vector<std::pair<juce::String, EventListener>>& getEventListeners() const noexcept { return eventListeners; }
        const PageListener& getPageConnectedListener() const noexcept { return pageConnectedListener; }
        const std::vector<std::pair<juce::String, PageListener>>& getOversizedEventListeners() const noexcept { return oversizedEventListeners; }

    private:
        bool nativeIntegration = false;
        bool headless = false;
        int port = 0;
        ResourceProvider resourceProvider;
        PageListener pageConnectedListener;
        std::vector<std::pair<juce::String, EventListener>> eventListeners;
        std::vector<std::pair<juce::String, PageListener>> oversizedEventListeners;
    };

    explicit BridgedWebBrowser (const Options& options);
    ~BridgedWebBrowser() override;

    /** "http://127.0.0.1:<port>/<token>/", the document of the resource provider; empty when the
        server could not start. */
    juce::String getResourceProviderRoot() const;

    /** The port of the loopback server, 0 when it could not start. */
    int getPort() const noexcept;

    /** Shows url, a page of this browser's own server, in the native view; nothing in headless
        mode or without a screen. */
    void goToURL (const juce::String& url);

    /** Sends an event to the page if this component's own visible flag is set; otherwise, and
        while no page is connected, the event is dropped, never queued. Message thread only. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    void resized() override;

private:
    class NativeView;

    std::shared_ptr<PageRelay> relay;
    const bool showsNativeView;
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<NativeView> nativeView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgedWebBrowser)
};
} // namespace orbel
