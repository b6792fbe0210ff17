#include "HostedPlugin.h"

#include <Parameters.h>

namespace
{
using namespace orbel::host;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

const juce::File presetsFolder (ORBEL_FACTORY_PRESETS_DIR);

struct Programme
{
    juce::String family;
    int bankNumber;
    int position; // 1..10
    juce::var values;

    juce::String key() const
    {
        return family + "-" + juce::String (bankNumber).paddedLeft ('0', 2) + "-" + juce::String (position).paddedLeft ('0', 2);
    }
};

/** One programme of every bank under every family that browses it, each at another position,
    from the page's own export of the programmes. */
std::vector<Programme> programmeTable()
{
    const auto exported = juce::JSON::parse (presetsFolder.getChildFile ("programmes.json"));
    std::vector<Programme> table;
    juce::StringArray banksSeen;
    if (const auto* programmes = exported["programmes"].getArray())
    {
        for (const auto& entry : *programmes)
        {
            const Programme programme { entry["family"].toString(), static_cast<int> (entry["bankNumber"]),
                                        static_cast<int> (entry["programme"]) + 1, entry["values"] };
            const auto bank = programme.family + "-" + juce::String (programme.bankNumber);
            if (! banksSeen.contains (bank) && programme.position == 1 + static_cast<int> (banksSeen.size() * 3 % 10))
            {
                banksSeen.add (bank);
                table.push_back (programme);
            }
        }
    }
    return table;
}

struct PresetLoader : juce::ExtensionsVisitor
{
    explicit PresetLoader (const juce::MemoryBlock& file) : presetFile (file) {}
    void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (presetFile); }

    const juce::MemoryBlock& presetFile;
    bool loaded = false;
};

/** The processor's own state as the hosted component saves it (the wrapper appends its own
    data after it). */
juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    juce::MemoryBlock component;
    if (xml != nullptr && xml->getChildByName ("IComponent") != nullptr)
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    return component;
}

TEST (HostedFactoryPreset, EveryBankLoadsThroughTheVst3PresetFileAsThePagePushesIt)
{
    const auto table = programmeTable();
    // 21 banks; the shared ones once under each family that browses them.
    ASSERT_EQ (table.size(), 29u) << "no programme export in " << presetsFolder.getFullPathName();

    for (const auto& programme : table)
    {
        SCOPED_TRACE (programme.key().toStdString());
        juce::MemoryBlock presetFile, state;
        ASSERT_TRUE (presetsFolder.getChildFile ("vst3").getChildFile (programme.family)
                         .getChildFile (programme.key() + ".vstpreset").loadFileAsData (presetFile));
        ASSERT_TRUE (presetsFolder.getChildFile ("states").getChildFile (programme.key() + ".state").loadFileAsData (state));

        const auto instance = loadBuiltPlugin (Format::vst3, sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        PresetLoader loader (presetFile);
        instance->getExtensions (loader);
        ASSERT_TRUE (loader.loaded) << "the host's preset loader refused the file";

        // The plug-in holds and saves again exactly the state the preset carries: the values
        // and the page's view.
        const auto saved = componentState (*instance);
        ASSERT_GE (saved.getSize(), state.getSize());
        EXPECT_EQ (std::memcmp (saved.getData(), state.getData(), state.getSize()), 0);

        // And the host sees the pushed values, each through its parameter's range.
        const auto parameters = productParameters (*instance);
        for (const auto& pair : *programme.values.getArray())
        {
            const auto id = pair[0].toString();
            const auto plain = static_cast<float> (static_cast<double> (pair[1]));
            for (size_t index = 0; index < parameters.size(); ++index)
            {
                const auto& info = orbel::parameterTable()[index];
                if (id == info.id)
                {
                    const float expected = juce::jlimit (0.0f, 1.0f, (plain - info.minimum) / (info.maximum - info.minimum));
                    EXPECT_NEAR (parameters[index]->getValue(), expected, 1.0e-6f) << id;
                }
            }
        }
    }
}
} // namespace
