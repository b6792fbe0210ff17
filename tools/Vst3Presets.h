#pragma once

#include "FactoryProgrammes.h"

namespace orbel::tool
{

/** The VST3 class ID of the plug-in's processor component as a preset file names it: JUCE's
    fixed prefix for components, then the maker's and the plug-in's four-character codes. */
juce::String vst3ComponentClassId();

/** A .vstpreset file: the header, the component state as the plug-in's getState writes it, the
    preset's name as meta information, and the chunk list. */
juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state, const juce::String& name);

/** Writes one "<family>/<bank>-<programme>.vstpreset" per programme into folder. */
void writeVst3Presets (const std::vector<FactoryProgramme>& programmes,
                       const std::vector<juce::MemoryBlock>& states,
                       const juce::File& folder);

} // namespace orbel::tool
