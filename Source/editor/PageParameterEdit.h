#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orbel
{

/** Sets a parameter from a plain value the page sent, as one host-recorded gesture. The value
    crosses as the single-precision plain value through the parameter's own range; a change
    too small to tell from the held value is no edit. The factory presets go through here too,
    so a preset restores exactly what choosing its programme in the page sets. */
void applyPageValue (juce::RangedAudioParameter& parameter, double plainValue);

} // namespace orbel
