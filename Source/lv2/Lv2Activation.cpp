/* JUCE's LV2 wrapper leaves activate() empty, so a host that restarts the plug-in — deactivate
   and activate, as Ardour does to flush it before an export or after a relocation — would hear
   the old tails and delay lines afterwards. This file is the bundle's lv2_descriptor: it hands
   out JUCE's descriptor (whose own entry point is renamed at compile time) with each activation
   after the first turned into a request to clear the machines at the next block. The first one
   finds the processor fresh, and its first block must sound as any other host's first block.
   Instantiation and activation are not on the audio thread, so a lock may guard the map. */
#include "PluginProcessor.h"
#include "lv2/CreatedProcessor.h"

#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/core/lv2.h>

#include <map>
#include <mutex>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
struct Instance
{
    PellavoxAudioProcessor* processor = nullptr;
    bool activatedBefore = false;
};

struct Instances
{
    std::mutex mutex;
    std::map<LV2_Handle, Instance> byHandle;
};

Instances& instances()
{
    static Instances all;
    return all;
}

const LV2_Descriptor& juceDescriptor()
{
    return *juceLv2Descriptor (0);
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    orbel::processorCreatedOnThisThread() = nullptr;
    const auto handle = juceDescriptor().instantiate (descriptor, sampleRate, bundlePath, features);
    if (handle != nullptr)
    {
        const std::lock_guard<std::mutex> lock (instances().mutex);
        instances().byHandle[handle].processor = dynamic_cast<PellavoxAudioProcessor*> (orbel::processorCreatedOnThisThread());
    }
    orbel::processorCreatedOnThisThread() = nullptr;
    return handle;
}

void activate (LV2_Handle handle)
{
    juceDescriptor().activate (handle);
    const std::lock_guard<std::mutex> lock (instances().mutex);
    const auto found = instances().byHandle.find (handle);
    if (found == instances().byHandle.end() || found->second.processor == nullptr)
        return;
    if (found->second.activatedBefore)
        found->second.processor->clearRequested.store (true, std::memory_order_release);
    found->second.activatedBefore = true;
}

void cleanup (LV2_Handle handle)
{
    {
        const std::lock_guard<std::mutex> lock (instances().mutex);
        instances().byHandle.erase (handle);
    }
    juceDescriptor().cleanup (handle);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* juce = juceLv2Descriptor (index);
    if (juce == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { juce->URI, instantiate, juce->connect_port, activate, juce->run,
                                             juce->deactivate, cleanup, juce->extension_data };
    return &descriptor;
}
