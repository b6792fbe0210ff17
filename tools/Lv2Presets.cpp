/*
 * Builds LV2 preset files as Turtle text from programmes and their saved states. Each programme
 * adds a full entry to its bank's file and a short one to the manifest, and both must name it by
 * the same URI for a host to get from one to the other. All text is gathered in memory first and
 * written at the end, the manifest last.
 */
#include "Lv2Presets.h"

#include "CommandLine.h"

#include <map>

namespace orbel::tool
{
namespace
{
// The plug-in's URI and the state key that JUCE's LV2 wrapper reads its whole state from.
const juce::String pluginUri (JucePlugin_LV2URI);
// Must stay below pluginUri: constants in one source file are initialised in the order they are
// defined.
const juce::String stateKey = pluginUri + ":StateString";

juce::String presetUri (const FactoryProgramme& programme)
{
    return pluginUri + "/presets/" + programmeKey (programme);
}

juce::String bankUri (const FactoryProgramme& programme)
{
    return pluginUri + "/banks/" + bankKey (programme);
}

juce::String bankFileName (const FactoryProgramme& programme)
{
    return "presets-" + bankKey (programme) + ".ttl";
}

// Writes plain LF line endings on every platform, with no UTF-16 and no byte order mark.
void writeFile (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        throw CommandError (("cannot write '" + file.getFullPathName() + "'").toStdString());
}
} // namespace

juce::String turtleString (const juce::String& text)
{
    juce::String out ("\"");
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // Reads a whole code point at a time, so a character beyond U+FFFF gets one eight-digit
        // escape and not a surrogate pair.
        const auto c = static_cast<uint32_t> (p.getAndAdvance());
        if (c == '"')
            out << "\\\"";
        else if (c == '\\')
            out << "\\\\";
        else if (c >= 0x20 && c < 0x7f)
            out << juce::String::charToString (static_cast<juce::juce_wchar> (c));
        else if (c <= 0xffff)
            out << "\\u" << juce::String::toHexString (static_cast<int> (c)).toUpperCase().paddedLeft ('0', 4);
        else
            out << "\\U" << juce::String::toHexString (static_cast<int> (c)).toUpperCase().paddedLeft ('0', 8);
    }
    return out << "\"";
}

// Expects states[i] to belong to programmes[i], so both lists need the same length and order.
void writeLv2Presets (const std::vector<FactoryProgramme>& programmes,
                      const std::vector<juce::MemoryBlock>& states,
                      const juce::File& folder)
{
    if (! folder.createDirectory())
        throw CommandError (("cannot create '" + folder.getFullPathName() + "'").toStdString());

    const juce::String prefixes =
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    std::map<juce::String, juce::String> bankFiles;
    // Full IRIs: the lines go after whatever prefixes JUCE's manifest declares.
    juce::String manifest ("# Factory programmes\n");
    for (size_t i = 0; i < programmes.size(); ++i)
    {
        const auto& programme = programmes[i];
        auto& bankText = bankFiles[bankFileName (programme)];
        // An empty text means this is the bank's first programme, so the prefixes and the bank's
        // own entry are written once. The key carries the family id, so a bank number used by two
        // families still gets two files.
        if (bankText.isEmpty())
            bankText << prefixes << "\n<" << bankUri (programme) << ">\n\ta pset:Bank ;\n"
                     << "\trdfs:label " << turtleString (bankLabel (programme)) << " .\n";

        bankText << "\n<" << presetUri (programme) << ">\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                 << "\trdfs:label " << turtleString (presetLabel (programme)) << " ;\n"
                 << "\tpset:bank <" << bankUri (programme) << "> ;\n"
                 << "\tstate:state [ <" << stateKey << "> " << turtleString (states[i].toBase64Encoding()) << " ] .\n";

        // The seeAlso target is a bare file name, which resolves against the manifest's own
        // location; the bank files therefore have to sit beside it.
        manifest << "\n<" << presetUri (programme) << ">\n"
                 << "\ta <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                 << "\t<http://lv2plug.in/ns/lv2core#appliesTo> <" << pluginUri << "> ;\n"
                 << "\t<http://www.w3.org/2000/01/rdf-schema#seeAlso> <" << bankFileName (programme) << "> .\n";
    }

    for (const auto& [name, text] : bankFiles)
        writeFile (folder.getChildFile (name), text);
    writeFile (folder.getChildFile ("presets-manifest.ttl"), manifest);
}

} // namespace orbel::tool
