/*
 * Prints a processor's name, tail, latency and channel counts as key=value lines, after applying
 * any state files and settings given. The processor is never prepared for playback here, so the
 * figures are those it reports without that step.
 */
#include "Commands.h"
#include "ProcessorSetup.h"

#include <iomanip>
#include <iostream>

namespace orbel::tool
{

int runInfo (ArgumentReader& arguments)
{
    PellavoxAudioProcessor processor;
    std::vector<ParameterSetting> settings;

    while (! arguments.atEnd())
    {
        const auto option = arguments.next();
        if (option == "--set")
            settings.push_back (parseSetting (arguments.valueFor (option)));
        else if (option == "--state")
            loadState (processor, juce::File::getCurrentWorkingDirectory().getChildFile (arguments.valueFor (option)));
        else
            throw CommandError (("unknown option for info: '" + option + "'").toStdString());
    }
    // Settings wait until every option is read, so they override a loaded state even when --set
    // comes before --state on the command line.
    for (const auto& setting : settings)
        applySetting (processor, setting);

    std::cout << "name=" << processor.getName() << '\n'
              << "tail_seconds=" << std::setprecision (9) << processor.getTailLengthSeconds() << '\n'
              << "latency_samples=" << processor.getLatencySamples() << '\n'
              << "inputs=" << processor.getTotalNumInputChannels() << '\n'
              << "outputs=" << processor.getTotalNumOutputChannels() << '\n';
    return 0;
}

} // namespace orbel::tool
