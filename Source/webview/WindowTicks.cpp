#include "WindowTicks.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace orbel
{
namespace
{
    /** True when a rate was above the cap: the list is new, read afresh from the X server. */
    bool capDisplayRates()
    {
        // The display list is JUCE's own object, handed out read-only; JUCE's windows read the
        // rate from it and nothing else uses the field.
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
        bool capped = false;

        for (auto& display : displays.displays)
        {
            if (display.verticalFrequencyHz.value_or (0.0) == 0.0 || *display.verticalFrequencyHz > windowTicksPerSecond)
            {
                display.verticalFrequencyHz = windowTicksPerSecond;
                capped = true;
            }
        }

        return capped;
    }

    /** A window re-reads its display's rate only when the X server says it was configured; a
        synthetic ConfigureNotify says so without moving it. */
    void askWindowsToRereadRates()
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display == nullptr)
            return;

        auto* x11 = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;

        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            const auto window = reinterpret_cast<::Window> (juce::ComponentPeer::getPeer (i)->getNativeHandle());
            XEvent event {};
            event.xconfigure.type = ConfigureNotify;
            event.xconfigure.display = display;
            event.xconfigure.event = window;
            event.xconfigure.window = window;
            x11->xSendEvent (display, window, False, StructureNotifyMask, &event);
        }

        x11->xFlush (display);
    }
} // namespace

void holdWindowTicks()
{
    if (capDisplayRates())
        askWindowsToRereadRates();
}
} // namespace orbel
