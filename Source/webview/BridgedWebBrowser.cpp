#include "BridgedWebBrowser.h"

#include "EventFrame.h"
#include "LoopbackServer.h"
#include "PageRelay.h"

namespace orbel
{
/** The native view, kept on the served page: a link, a redirect or a file dropped outside the
    page's drop zones would otherwise navigate the plug-in's only window away from its panel. */
class BridgedWebBrowser::PageOnlyBrowser : public juce::WebBrowserComponent
{
public:
    void allowPagesUnder (const juce::String& rootUrl)
    {
        allowedPrefix = rootUrl;
    }

    bool pageAboutToLoad (const juce::String& newURL) override
    {
        return newURL == "about:blank" || (allowedPrefix.isNotEmpty() && newURL.startsWith (allowedPrefix));
    }

private:
    juce::String allowedPrefix;
};

namespace
{
    /** JUCE 7's Linux view is an X11 embed: without a display its browser process dies at once,
        and the next command sent to it kills this process with SIGPIPE. Hosts and tools create
        editors without one (the LV2 build step does, to describe the plug-in's UI). */
    bool hasScreen()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }
} // namespace

//==============================================================================
BridgedWebBrowser::Options BridgedWebBrowser::Options::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

BridgedWebBrowser::Options BridgedWebBrowser::Options::withEventListener (const juce::Identifier& eventId, EventListener listener) const
{
    auto copy = *this;
    copy.eventListeners.emplace_back (eventId.toString(), std::move (listener));
    return copy;
}

BridgedWebBrowser::Options BridgedWebBrowser::Options::withResourceProvider (ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    return copy;
}

BridgedWebBrowser::Options BridgedWebBrowser::Options::withPageConnectedListener (PageListener listener) const
{
    auto copy = *this;
    copy.pageConnectedListener = std::move (listener);
    return copy;
}

BridgedWebBrowser::Options BridgedWebBrowser::Options::withOversizedEventListener (const juce::Identifier& eventId, PageListener listener) const
{
    auto copy = *this;
    copy.oversizedEventListeners.emplace_back (eventId.toString(), std::move (listener));
    return copy;
}

BridgedWebBrowser::Options BridgedWebBrowser::Options::withHeadless (bool headlessView) const
{
    auto copy = *this;
    copy.headless = headlessView;
    return copy;
}

BridgedWebBrowser::Options BridgedWebBrowser::Options::withPort (int portNumber) const
{
    auto copy = *this;
    copy.port = portNumber;
    return copy;
}

//==============================================================================
BridgedWebBrowser::BridgedWebBrowser (const Options& options)
    : relay (std::make_shared<PageRelay> (options.getResourceProvider(), options.getEventListeners(),
                                          options.getPageConnectedListener(), options.getOversizedEventListeners()))
{
    // On Linux the native view forks its browser process from this one: created first, it
    // inherits none of the server's sockets.
    if (! options.isHeadless() && hasScreen())
    {
        nativeView = std::make_unique<PageOnlyBrowser>();
        addAndMakeVisible (*nativeView);
    }

    LoopbackServer::Settings settings;
    settings.port = static_cast<unsigned short> (juce::jlimit (0, 65535, options.getPort()));
    settings.bridgeEnabled = options.isNativeIntegrationEnabled();
    settings.resources = [relay = relay] (const std::string& path) { return relay->fetchResource (path); };
    settings.messages = [relay = relay] (std::string text) { relay->receiveFrame (std::move (text)); };
    settings.pageConnected = [relay = relay] { relay->announcePageConnected(); };
    settings.oversized = [relay = relay] (std::string head) { relay->receiveOversizedFrame (head); };

    try
    {
        server = std::make_unique<LoopbackServer> (std::move (settings));
    }
    catch (const std::exception&)
    {
        // No port: the view stays empty, getPort() reports 0 and every event is dropped.
    }

    if (nativeView != nullptr)
        nativeView->allowPagesUnder (getResourceProviderRoot());
}

BridgedWebBrowser::~BridgedWebBrowser()
{
    // In this order: the server thread may be waiting for the message thread (this one) to
    // answer a resource request; closing the relay releases it before the join.
    relay->close();
    server.reset();
    nativeView.reset();
}

juce::String BridgedWebBrowser::getResourceProviderRoot() const
{
    return server != nullptr ? juce::String (server->getRootUrl()) : juce::String();
}

int BridgedWebBrowser::getPort() const noexcept
{
    return server != nullptr ? server->getPort() : 0;
}

void BridgedWebBrowser::goToURL (const juce::String& url)
{
    if (nativeView != nullptr)
        nativeView->goToURL (url);
}

void BridgedWebBrowser::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    if (! isVisible() || server == nullptr)
        return;

    server->sendToPage (encodeEventFrame (eventId.toString(), payload).toStdString());
}

void BridgedWebBrowser::resized()
{
    if (nativeView != nullptr)
        nativeView->setBounds (getLocalBounds());
}
} // namespace orbel
