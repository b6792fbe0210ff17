#include "Vst3Presets.h"

#include "CommandLine.h"

namespace orbel::tool
{
namespace
{
void writeChunkId (juce::MemoryOutputStream& out, const char* id)
{
    out.write (id, 4);
}

juce::String xmlAttributeText (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;").replace (">", "&gt;");
}

juce::String metaInfo (const juce::String& name)
{
    juce::String xml ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n");
    const auto attribute = [&xml] (const char* id, const juce::String& value)
    {
        xml << "\t<Attr id=\"" << id << "\" value=\"" << xmlAttributeText (value) << "\" type=\"string\" flags=\"writeProtected\"></Attr>\n";
    };
    attribute ("MediaType", "VstPreset");
    attribute ("PlugInName", JucePlugin_Name);
    attribute ("PlugInCategory", JucePlugin_Vst3Category);
    attribute ("Name", name);
    return xml << "</MetaInfo>\n";
}
} // namespace

juce::String vst3ComponentClassId()
{
    const auto hex = [] (uint32_t word) { return juce::String::toHexString (static_cast<juce::int64> (word)).toUpperCase().paddedLeft ('0', 8); };
    return hex (0xABCDEF01u) + hex (0x9182FAEBu) + hex (JucePlugin_ManufacturerCode) + hex (JucePlugin_PluginCode);
}

juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state, const juce::String& name)
{
    // Layout of the format, all little-endian: "VST3", version 1, the class ID in 32 ASCII hex
    // digits and the offset of the chunk list; the chunks; the list of their ids, offsets, sizes.
    constexpr juce::int64 headerSize = 48;
    const auto info = metaInfo (name);
    const auto infoSize = static_cast<juce::int64> (info.getNumBytesAsUTF8());
    const auto stateSize = static_cast<juce::int64> (state.getSize());

    juce::MemoryOutputStream out;
    writeChunkId (out, "VST3");
    out.writeInt (1);
    out.write (vst3ComponentClassId().toRawUTF8(), 32);
    out.writeInt64 (headerSize + stateSize + infoSize);
    out.write (state.getData(), state.getSize());
    out.write (info.toRawUTF8(), static_cast<size_t> (infoSize));

    writeChunkId (out, "List");
    out.writeInt (2);
    writeChunkId (out, "Comp");
    out.writeInt64 (headerSize);
    out.writeInt64 (stateSize);
    writeChunkId (out, "Info");
    out.writeInt64 (headerSize + stateSize);
    out.writeInt64 (infoSize);
    return out.getMemoryBlock();
}

void writeVst3Presets (const std::vector<FactoryProgramme>& programmes,
                       const std::vector<juce::MemoryBlock>& states,
                       const juce::File& folder)
{
    for (size_t i = 0; i < programmes.size(); ++i)
    {
        const auto& programme = programmes[i];
        // Hosts list a preset by its file name; the name itself, which may hold anything, is
        // in the meta information, and the file name comes from plain ids and numbers.
        const auto file = folder.getChildFile (programme.familyId).getChildFile (programmeKey (programme) + ".vstpreset");
        const auto bytes = vst3PresetFile (states[i], presetLabel (programme));
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
            throw CommandError (("cannot write '" + file.getFullPathName() + "'").toStdString());
    }
}

} // namespace orbel::tool
