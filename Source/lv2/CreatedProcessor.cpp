/*
 * Holds one processor pointer per thread, returned by reference for callers to set.
 */
#include "CreatedProcessor.h"

namespace orbel
{
juce::AudioProcessor*& processorCreatedOnThisThread()
{
    thread_local juce::AudioProcessor* created = nullptr;
    return created;
}
} // namespace orbel
