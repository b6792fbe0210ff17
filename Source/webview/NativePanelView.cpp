/*
 * Runs a web page in a separate host process and embeds that process's window in this component.
 * The constructor starts the host and a timer; the timer polls for the window id, embeds the
 * window when it arrives, then goes on checking that the host is alive. Scale changes are passed
 * to the host as they are noticed. A failure at any of these stages ends in showUnavailable, which
 * swaps the window for a message and stops the timer.
 */
#include "NativePanelView.h"
#include "WindowTicks.h"

namespace orbel
{
namespace
{
    constexpr auto panelHostName = "orbel-webview";
    constexpr int startingPollMs = 20;  // until the host's window is there
    constexpr int runningPollMs = 250;  // whether it still runs

    PanelUnavailableView::Reason reasonFor (PanelHostProcess::Status status)
    {
        switch (status)
        {
            case PanelHostProcess::Status::missingHost:      return PanelUnavailableView::Reason::missingHost;
            case PanelHostProcess::Status::missingLibraries: return PanelUnavailableView::Reason::missingRuntime;
            case PanelHostProcess::Status::noDisplay:        return PanelUnavailableView::Reason::noDisplay;
            case PanelHostProcess::Status::running:
            case PanelHostProcess::Status::ended:            break;
        }

        // Only ended is expected here: timerCallback asks for a reason just when the status is not
        // running.
        return PanelUnavailableView::Reason::stopped;
    }
} // namespace

juce::File NativePanelView::findPanelHost()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (panelHostName);
}

NativePanelView::NativePanelView (juce::String url)
    : panelUrl (std::move (url))
{
    holdWindowTicks();
    setOpaque (true);
    scale = juce::Component::getApproximateScaleFactorForComponent (this);

    if (panelUrl.isEmpty())
    {
        showUnavailable (PanelUnavailableView::Reason::noPage);
        return;
    }

    const auto executable = findPanelHost();
    if (! executable.existsAsFile())
    {
        showUnavailable (PanelUnavailableView::Reason::missingHost);
        return;
    }

    PanelHostProcess::Launch launch;
    launch.executable = executable.getFullPathName().toStdString();
    launch.url = panelUrl.toStdString();
    // The host gets physical pixels, so the logical size is multiplied by the scale: at 1.5 it is
    // 2130 by 1290.
    launch.width = juce::roundToInt (1420 * scale);
    launch.height = juce::roundToInt (860 * scale);
    launch.scale = scale;
    host = std::make_unique<PanelHostProcess> (launch);
    startTimer (startingPollMs);
}

NativePanelView::~NativePanelView()
{
    stopTimer();
    // The embedded window goes with its host: let the XEmbed side let go of it first.
    embedded.reset();
    host.reset();
}

void NativePanelView::resized()
{
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());

    followScale();
}

void NativePanelView::parentHierarchyChanged()
{
    followScale();
}

void NativePanelView::followScale()
{
    const auto current = juce::Component::getApproximateScaleFactorForComponent (this);

    // Differences up to 0.01 count as noise: 1.0 to 1.005 sends nothing, 1.0 to 1.25 does.
    // Comparing with the last scale sent keeps the repeated timer calls from writing a command
    // each tick.
    if (host != nullptr && current > 0.0 && std::abs (current - scale) > 0.01)
    {
        scale = current;
        host->sendScale (scale);
    }
}

void NativePanelView::timerCallback()
{
    if (host == nullptr)
        return;

    holdWindowTicks();

    // A host's scale factor reaches the editor as a transform, which tells its children nothing.
    followScale();

    if (embedded == nullptr)
    {
        if (const auto windowId = host->readWindowId())
        {
            // The true lets the embedded window take keyboard focus; the false keeps it from
            // resizing this component, whose bounds decide the size.
            embedded = std::make_unique<juce::XEmbedComponent> (*windowId, true, false);
            addAndMakeVisible (*embedded);
            embedded->setBounds (getLocalBounds());
            startTimer (runningPollMs);
        }
    }

    // Polled on each tick, also before a window id has come, so a host that quits during startup
    // is reported too.
    const auto status = host->poll();
    if (status != PanelHostProcess::Status::running)
        showUnavailable (reasonFor (status));
}

void NativePanelView::showUnavailable (PanelUnavailableView::Reason reason)
{
    // Also reached from the constructor, when there is no timer, window or host yet and these
    // calls do nothing. Otherwise the embedded window must go before its host, as in the
    // destructor.
    stopTimer();
    embedded.reset();
    host.reset();

    unavailable = std::make_unique<PanelUnavailableView> (reason, panelUrl);
    addAndMakeVisible (*unavailable);
    unavailable->setBounds (getLocalBounds());
}
} // namespace orbel
