#include "BridgedWebBrowser.h"

#include "EventFrame.h"
#include "LoopbackServer.h"
#include "PageRelay.h"

#if JUCE_LINUX
 #include "NativePanelView.h"
#endif

namespace orbel
{
#if JUCE_LINUX
/** On Linux the page is shown by a panel host process of ours, embedded by XEmbed. */
class BridgedWebBrowser::NativeView : public NativePanelView
{
public:
    using NativePanelView::NativePanelView;
};
#else
/** The system web view, kept on the served page: a link, a redirect or a file dropped outside
    the page's drop zones would otherwise navigate the plug-in's only window away from its panel. */
class BridgedWebBrowser::NativeView : public juce::WebBrowserComponent
{
public:
    explicit NativeView (const juce::String& pageUrl)
        : allowedPrefix (pageUrl.upToLastOccurrenceOf ("/", true, false))
    {
        goToURL (pageUrl);
    }

    bool pageAboutToLoad (const juce::String& newURL) override
    {
        return newURL == "about:blank" || (allowedPrefix.isNotEmpty() && newURL.startsWith (allowedPrefix));
    }

private:
    juce::String allowedPrefix;
};
#endif

namespace
{
    /** Hosts and tools create editors without a screen (the LV2 build step does, to describe the
        plug-in's UI): there the page is only served. */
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
                                          options.getPageConnectedListener(), options.getOversizedEventListeners())),
      showsNativeView (! options.isHeadless() && hasScreen())
{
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
        // No port: getPort() reports 0, every event is dropped and the view says it has no page.
    }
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
    if (! showsNativeView)
        return;

    // Only this server's pages are ever shown; the view is made anew for each.
    nativeView.reset();
    nativeView = std::make_unique<NativeView> (url.startsWith (getResourceProviderRoot()) ? url : juce::String());
    addAndMakeVisible (*nativeView);
    nativeView->setBounds (getLocalBounds());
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
