#pragma once

#include <PluginProcessor.h>

#include <utility>
#include <vector>

namespace orbel::tool
{

/** One factory programme as the page pushes it: where it sits in the catalogue, its name, the
    plain values in push order and the UI context that shows it. */
struct FactoryProgramme
{
    juce::String familyId;
    juce::String familyName;
    int bankIndex = 0;
    int bankNumber = 0;
    juce::String bankName;
    int programmeIndex = 0;
    juce::String name;
    std::vector<std::pair<juce::String, double>> values;
    juce::var uiContext;
    /** Whether another family browses the same bank, so its programme names recur there. */
    bool bankShared = false;
};

/** Reads the page's programme export; a file that is not one is a CommandError. */
std::vector<FactoryProgramme> readFactoryProgrammes (const juce::File& file);

/** The saved state of a fresh processor after the programme's push: every pushed value set as
    the page's edits set it, everything else at its default, and the UI context that opens the
    page on the programme. */
juce::MemoryBlock factoryState (const FactoryProgramme& programme);

/** The name a host lists: bank and programme, and the family where two families share the bank. */
juce::String presetLabel (const FactoryProgramme& programme);

/** The bank as a host groups it: family, bank number and name. */
juce::String bankLabel (const FactoryProgramme& programme);

/** A file-name-safe key from the family id and the bank's number: "reverb-03". */
juce::String bankKey (const FactoryProgramme& programme);

/** The bank key and the programme's position: "reverb-03-10". */
juce::String programmeKey (const FactoryProgramme& programme);

} // namespace orbel::tool
