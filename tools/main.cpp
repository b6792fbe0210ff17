/*
 * Turns the command line into one call of a command function and its result into the exit status.
 * The first argument selects the command, and the rest go to it through an ArgumentReader. Usage
 * mistakes found here return 2, a CommandError returns 1, and otherwise the command's own return
 * value is passed on.
 */
#include "Commands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// Nothing ties this text to the comparisons in main, so a new command has to be added in both
// places.
const char* const usage =
    "usage: orbel <command> [options]\n"
    "\n"
    "  params                      list every parameter: index, id, name, kind, min, max, default, default text\n"
    "  info [--set ID=VALUE]... [--state FILE]\n"
    "                              name, tail length, latency and channel counts after the settings\n"
    "  render [--set ID=VALUE]... [--at SECONDS ID=VALUE]... [--state FILE] [--save-state FILE]\n"
    "         [--block N] [--rate HZ] [--tail auto|SECONDS] (--impulse SECONDS | IN.wav) OUT.wav\n"
    "                              process a WAV file (or a unit impulse) as a host would and write\n"
    "                              32-bit float stereo WAV; values are plain, in the parameter's unit;\n"
    "                              --state is restored first, then every --set\n"
    "  panel [--port N] [--state FILE] [--save-state FILE]\n"
    "                              run the plug-in with its panel served on 127.0.0.1 (no audio device);\n"
    "                              prints the panel's address with its access token; Ctrl-C stops\n"
    "                              (--state restores a state first; --save-state saves one on stopping)\n"
    "  presets PROGRAMMES.json [--lv2 DIR] [--vst3 DIR] [--states DIR]\n"
    "                              the page's factory programmes (its export) as saved states: LV2\n"
    "                              preset files, .vstpreset files, raw state files\n";
} // namespace

int main (int argc, char* argv[])
{
    // The count is tested first, so argv[1] is not read when it is absent. Help is answered before
    // JUCE starts.
    if (argc < 2 || juce::String (argv[1]) == "--help" || juce::String (argv[1]) == "-h")
    {
        (argc < 2 ? std::cerr : std::cout) << usage;
        return argc < 2 ? 2 : 0;
    }

    // Declared before the reader and the commands run, so JUCE stays initialised until main
    // returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String command (argv[1]);
    std::vector<juce::String> arguments;
    // Skips the program and command names: "orbel info --state a.bin" passes on two arguments.
    // Decoding as UTF-8 keeps file names beyond ASCII intact.
    for (int i = 2; i < argc; ++i)
        arguments.emplace_back (juce::CharPointer_UTF8 (argv[i]));
    orbel::tool::ArgumentReader reader (std::move (arguments));

    try
    {
        // The match is exact, so "Params" ends up as an unknown command.
        if (command == "params")
            return orbel::tool::runParams (reader);
        if (command == "info")
            return orbel::tool::runInfo (reader);
        if (command == "render")
            return orbel::tool::runRender (reader);
        if (command == "panel")
            return orbel::tool::runPanel (reader);
        if (command == "presets")
            return orbel::tool::runPresets (reader);
        std::cerr << "orbel: unknown command '" << command << "'\n" << usage;
        return 2;
    }
    catch (const orbel::tool::CommandError& error)
    {
        std::cerr << "orbel: " << error.what() << '\n';
        return 1;
    }
}
