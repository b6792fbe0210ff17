#pragma once

#include "FactoryProgrammes.h"

namespace orbel::tool
{

/** A Turtle string literal of the text: quotes, backslashes, control and non-ASCII characters
    escaped, so any name reads back exactly whatever the file's reader assumes of encodings. */
juce::String turtleString (const juce::String& text);

/** Writes one Turtle file per bank ("presets-reverb-03.ttl") into folder, each programme a
    pset:Preset grouped by pset:bank and holding the state JUCE's LV2 wrapper restores, and
    "presets-manifest.ttl": the lines the bundle's manifest.ttl needs to list them. */
void writeLv2Presets (const std::vector<FactoryProgramme>& programmes,
                      const std::vector<juce::MemoryBlock>& states,
                      const juce::File& folder);

} // namespace orbel::tool
