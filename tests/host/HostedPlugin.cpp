/*
 * Loads the built plug-in as a host would, through JUCE's VST3 or LV2 format, and gives the tests
 * what they need to drive it and inspect its output. loadBuiltPlugin scans for a description,
 * creates an instance from it and prepares that instance; both steps go through formatFor, which
 * shares one lazily built format manager until releaseFormats drops it. Problems in scanning or
 * loading are recorded as test failures and do not stop the caller, so a test must still check the
 * returned instance for null.
 */
#include "HostedPlugin.h"

#include <Parameters.h>

namespace orbel::host
{
namespace
{
std::unique_ptr<juce::AudioPluginFormatManager>& managerSlot()
{
    // Created empty on the first call and filled by formatFor. Without releaseFormats it would
    // live until static destruction at program exit.
    static std::unique_ptr<juce::AudioPluginFormatManager> manager;
    return manager;
}

juce::AudioPluginFormat& formatFor (Format format)
{
    // One manager for the whole run: the LV2 host builds its plug-in world once.
    auto& manager = managerSlot();
    if (manager == nullptr)
    {
        manager = std::make_unique<juce::AudioPluginFormatManager>();
        // The manager takes ownership of both formats, so the references formatFor returns die
        // with it.
        manager->addFormat (new juce::VST3PluginFormat());
        manager->addFormat (new juce::LV2PluginFormat());
    }

    const juce::String name = format == Format::vst3 ? juce::VST3PluginFormat::getFormatName()
                                                     : juce::LV2PluginFormat::getFormatName();
    for (auto* candidate : manager->getFormats())
        if (candidate->getName() == name)
            return *candidate;
    std::abort(); // both formats were added above
}
} // namespace

const char* formatName (Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

// A later formatFor call finds the slot empty and builds a new manager.
void releaseFormats() { managerSlot().reset(); }

juce::PluginDescription describeBuiltPlugin (Format format)
{
    auto& pluginFormat = formatFor (format);
    juce::OwnedArray<juce::PluginDescription> found;

    if (format == Format::vst3)
    {
        // A VST3 plug-in is looked up by the path of its bundle, an LV2 plug-in by its URI.
        pluginFormat.findAllTypesForFile (found, ORBEL_VST3_BUNDLE);
    }
    else
    {
        const juce::File bundle (ORBEL_LV2_BUNDLE);
        // An LV2 search path names folders that hold bundles, hence the parent directory. This has
        // to come before the lookup by URI, which can only find bundles the host has already read.
        pluginFormat.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
        pluginFormat.findAllTypesForFile (found, ORBEL_LV2_URI);

        // The LV2 host also reads the system folders; an installed copy with the same URI
        // would be loaded in place of this build.
        if (found.size() == 1)
        {
            EXPECT_EQ (found[0]->lastFileModTime, bundle.getLastModificationTime())
                << "the LV2 URI resolves to another bundle than " << ORBEL_LV2_BUNDLE;
        }
    }

    EXPECT_EQ (found.size(), 1) << formatName (format) << " plug-in not found in the build";
    // Returned by value because the array deletes its descriptions on leaving this function. With
    // nothing found, the caller gets an empty description along with the recorded failure.
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (Format format, double sampleRate, int maximumBlockSize)
{
    const auto description = describeBuiltPlugin (format);
    juce::String error;
    auto instance = formatFor (format).createInstanceFromDescription (description, sampleRate, maximumBlockSize, error);
    EXPECT_NE (instance, nullptr) << formatName (format) << ": " << error;
    if (instance != nullptr)
    {
        instance->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        instance->prepareToPlay (sampleRate, maximumBlockSize);
    }
    return instance;
}

std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter())
            result.push_back (parameter);
    return result;
}

void setPlain (juce::AudioPluginInstance& instance, const char* id, float plainValue)
{
    const auto parameters = productParameters (instance);
    for (size_t index = 0; index < parameters.size(); ++index)
    {
        const auto& info = orbel::parameterTable()[index];
        if (juce::String (info.id) == id)
        {
            // A linear map to the host's 0 to 1 scale: in a range from 0 to 4, a plain 1 becomes
            // 0.25.
            parameters[index]->setValueNotifyingHost ((plainValue - info.minimum) / (info.maximum - info.minimum));
            return;
        }
    }
    ADD_FAILURE() << "the host sees no parameter " << id;
}

void render (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, const std::vector<int>& blockLengths)
{
    juce::MidiBuffer midi;
    int start = 0;
    for (const int length : blockLengths)
    {
        // This buffer only refers to the caller's memory, which is how the result lands in place.
        // The lengths must not add up to more than the samples in audio, since nothing here checks
        // them.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        instance.processBlock (block, midi);
        // Whatever events the plug-in wrote would otherwise be handed back to it with the next
        // block.
        midi.clear();
        start += length;
    }
}

juce::AudioBuffer<float> noise (int numSamples, float level, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    // The left channel takes the first numSamples draws and the right the next, so the right
    // channel depends on the length as well as the seed. Values lie from -level up to level: at
    // level 0.5, a draw of 0.75 gives 0.25.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

int firstUncleanSample (const juce::AudioBuffer<float>& audio)
{
    // Time is the outer loop, so the result is the earliest bad sample on any channel.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            if (! isCleanSample (audio.getSample (channel, i)))
                return i;
    return -1;
}

std::string writeCsv (const std::string& fileName, const juce::AudioBuffer<float>& audio)
{
    const auto file = juce::File (ORBEL_TEST_OUTPUT_DIR).getChildFile (fileName);
    juce::String csv ("sample,left,right\n");
    // A mono buffer fills both columns with its single channel.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        csv << i << "," << juce::String (audio.getSample (0, i), 9) << ","
            << juce::String (audio.getSample (audio.getNumChannels() - 1, i), 9) << "\n";
    file.replaceWithText (csv);
    return file.getFullPathName().toStdString();
}

} // namespace orbel::host
