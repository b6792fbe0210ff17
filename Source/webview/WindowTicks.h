#pragma once

namespace orbel
{
/** JUCE 7 ticks each of its windows at its display's refresh rate — 100 Hz where the display
    reports none, as virtual and remote screens do — whether anything in it moves or not. The
    window of the Linux panel holds only the panel host's embedded window (or a still message);
    the page animates in processes of its own. Its ticks are held to this rate, the editor's
    own timer rate: an open editor then costs about 1 % of a core idle instead of 2 to 3 %. */
constexpr double windowTicksPerSecond = 30.0;

/** Holds the display rates JUCE reads for its windows to windowTicksPerSecond. A window reads
    its rate when it is made and whenever the X server says it was configured; JUCE reads its
    displays afresh when the desktop's settings change, with the rates uncapped. So this is
    called before the editor's window exists and again while it shows, and when it finds a rate
    to cap it has every window of the plug-in read its rate again. Message thread only. */
void holdWindowTicks();
} // namespace orbel
