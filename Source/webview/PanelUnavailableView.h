#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbel
{
/** Stands in for the panel when its web view cannot run: says why, names what to install,
    and opens the same page in the user's default browser instead. */
class PanelUnavailableView : public juce::Component
{
public:
    enum class Reason
    {
        missingRuntime,  // WebKitGTK 4.1 is not installed
        missingHost,     // the panel host is not beside the plug-in
        noDisplay,
        noPage,          // the editor's own page server could not start
        stopped          // the panel host ended while the window was open
    };

    PanelUnavailableView (Reason reason, juce::String panelUrl);

    void paint (juce::Graphics& g) override;
    void resized() override;

    static juce::String describe (Reason reason);

private:
    juce::String explanation;
    juce::String panelUrl;
    juce::TextButton openInBrowser { "Open the panel in your web browser" };
};
} // namespace orbel
