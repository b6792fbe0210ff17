/*
 * Turns a programme export into presets in up to three forms: LV2 files, VST3 files and raw state
 * files. The export is read and a state built for every programme before anything is written, so a
 * bad entry or an unknown parameter id leaves no partial output. With no output option the command
 * still does those checks and prints the count.
 */
#include "Commands.h"
#include "FactoryProgrammes.h"
#include "Lv2Presets.h"
#include "Vst3Presets.h"

#include <iostream>

namespace orbel::tool
{

int runPresets (ArgumentReader& arguments)
{
    juce::File exportFile, lv2Folder, vst3Folder, stateFolder;
    const auto here = juce::File::getCurrentWorkingDirectory();
    while (! arguments.atEnd())
    {
        const auto option = arguments.next();
        if (option == "--lv2")
            lv2Folder = here.getChildFile (arguments.valueFor (option));
        else if (option == "--vst3")
            vst3Folder = here.getChildFile (arguments.valueFor (option));
        else if (option == "--states")
            stateFolder = here.getChildFile (arguments.valueFor (option));
        else if (option.startsWith ("--") || exportFile != juce::File())
            throw CommandError (("unknown option for presets: '" + option + "'").toStdString());
        else
            exportFile = here.getChildFile (option);
    }
    if (exportFile == juce::File())
        throw CommandError ("presets needs the page's programme export (PROGRAMMES.json)");

    const auto programmes = readFactoryProgrammes (exportFile);
    // Stays parallel to programmes: the writers and the loop below pair the two lists by index.
    std::vector<juce::MemoryBlock> states;
    states.reserve (programmes.size());
    for (const auto& programme : programmes)
        states.push_back (factoryState (programme));

    if (lv2Folder != juce::File())
        writeLv2Presets (programmes, states, lv2Folder);
    if (vst3Folder != juce::File())
        writeVst3Presets (programmes, states, vst3Folder);
    if (stateFolder != juce::File())
    {
        for (size_t i = 0; i < programmes.size(); ++i)
        {
            const auto file = stateFolder.getChildFile (programmeKey (programmes[i]) + ".state");
            // Creating a folder that already exists counts as success, so repeating this for each
            // programme is harmless.
            if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (states[i].getData(), states[i].getSize()))
                throw CommandError (("cannot write '" + file.getFullPathName() + "'").toStdString());
        }
    }
    std::cout << programmes.size() << " programmes\n";
    return 0;
}

} // namespace orbel::tool
