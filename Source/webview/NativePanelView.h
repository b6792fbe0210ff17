#pragma once

#include "PanelHostProcess.h"
#include "PanelUnavailableView.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace orbel
{
/** The page's window on Linux: the panel host (orbel-webview, beside the plug-in's binary)
    shows the page in WebKitGTK 4.1 and this component embeds its window by XEmbed. Starting,
    embedding and closing never wait on the host; when it cannot run or ends, a native message
    takes its place. */
class NativePanelView : public juce::Component,
                        private juce::Timer
{
public:
    explicit NativePanelView (juce::String panelUrl);
    ~NativePanelView() override;

    void resized() override;
    void parentHierarchyChanged() override;

    /** Where the panel host is looked for: beside this plug-in's own binary. */
    static juce::File findPanelHost();

    bool isShowingPanel() const noexcept { return embedded != nullptr; }

private:
    void timerCallback() override;
    void showUnavailable (PanelUnavailableView::Reason reason);
    void followScale();

    juce::String panelUrl;
    double scale = 1.0;
    std::unique_ptr<PanelHostProcess> host;
    std::unique_ptr<juce::XEmbedComponent> embedded;
    std::unique_ptr<PanelUnavailableView> unavailable;
};
} // namespace orbel
