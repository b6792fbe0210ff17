/*
 * Builds the text and the button shown in place of the panel. The constructor turns the reason
 * into its explanation once, through describe, and keeps the page's address for the button; paint
 * then only draws the stored text. paint and resized share the layout constants, so the button
 * stays below the text only while both use the same ones.
 */
#include "PanelUnavailableView.h"

namespace orbel
{
namespace
{
    const juce::Colour background { 0xff070a0c };
    const juce::Colour heading { 0xffd9b45a };
    const juce::Colour body { 0xffc8ccd0 };
    constexpr int margin = 48;
    constexpr int headingHeight = 40;
    constexpr int bodyHeight = 120;
    constexpr int buttonWidth = 320;
    constexpr int buttonHeight = 36;

    /** Also written in the user guide and in the package's dependencies. */
    constexpr auto runtimePackage = "libwebkit2gtk-4.1-0";
} // namespace

juce::String PanelUnavailableView::describe (Reason reason)
{
    // Shared by the two reasons that installing the package can cure; the others leave it out.
    const auto install = juce::String ("Install the package ") + runtimePackage
                       + " (webkit2gtk4.1 on Fedora) and open this window again. Meanwhile the panel works in your web browser.";

    switch (reason)
    {
        case Reason::missingRuntime:
            return "The panel is shown by WebKitGTK 4.1, which is not installed on this computer. " + install;
        case Reason::missingHost:
            return "The panel's helper program orbel-webview is missing beside the plug-in: reinstall Tovarel Orbel. "
                   "It also needs WebKitGTK 4.1: " + install;
        case Reason::noDisplay:
            return "The panel's web view could not open a window on this display. Meanwhile the panel works in your web browser.";
        case Reason::noPage:
            return "The panel's page could not be served: no local port was free for it.";
        // Leaves the switch for the return below, which also gives any value without a case a
        // message.
        case Reason::stopped:
            break;
    }

    return "The panel's web view stopped. Close this window and open it again to restart it; it needs WebKitGTK 4.1 "
           "(the package " + juce::String (runtimePackage) + "). Meanwhile the panel works in your web browser.";
}

PanelUnavailableView::PanelUnavailableView (Reason reason, juce::String url)
    : explanation (describe (reason)), panelUrl (std::move (url))
{
    // Reads panelUrl at the moment of the click; the button is a member, so its handler can hold
    // this.
    openInBrowser.onClick = [this] { juce::URL (panelUrl).launchInDefaultBrowser(); };
    // Without an address there is nothing to open, so the button stays visible but disabled.
    openInBrowser.setEnabled (panelUrl.isNotEmpty());
    addAndMakeVisible (openInBrowser);
}

void PanelUnavailableView::paint (juce::Graphics& g)
{
    g.fillAll (background);

    auto area = getLocalBounds().reduced (margin);
    g.setColour (heading);
    g.setFont (juce::Font (24.0f, juce::Font::bold));
    g.drawText ("Tovarel Orbel: the panel cannot be shown here", area.removeFromTop (headingHeight), juce::Justification::centredLeft);

    g.setColour (body);
    g.setFont (juce::Font (17.0f));
    // Wraps to at most five lines within the 120 pixels that bodyHeight reserves.
    g.drawFittedText (explanation, area.removeFromTop (bodyHeight), juce::Justification::topLeft, 5);
}

void PanelUnavailableView::resized()
{
    // Repeats paint's stacking: 48 + 40 + 120 + 12 puts the top edge at 220, 12 pixels below the
    // text area.
    openInBrowser.setBounds (margin, margin + headingHeight + bodyHeight + 12, buttonWidth, buttonHeight);
}
} // namespace orbel
