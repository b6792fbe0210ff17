#pragma once

#include "CommandLine.h"

#include <PluginProcessor.h>

namespace orbel::tool
{

/** The parameter with this id; an unknown id is a CommandError. */
juce::RangedAudioParameter& findParameter (PellavoxAudioProcessor& processor, const juce::String& id);

/** Sets a parameter from its plain value as a host would, through the parameter's own
    range (so out-of-range values are clamped). Unknown ids are a CommandError. */
void applySetting (PellavoxAudioProcessor& processor, const ParameterSetting& setting);

/** Restores a state file; a state that the processor rejects is a CommandError. */
void loadState (PellavoxAudioProcessor& processor, const juce::File& file);

void saveState (PellavoxAudioProcessor& processor, const juce::File& file);

} // namespace orbel::tool
