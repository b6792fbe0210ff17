#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orbel
{
/** The processor the plug-in's factory made last on this thread: a wrapper that creates one
    through code of JUCE's can tell afterwards which processor its instance holds. */
juce::AudioProcessor*& processorCreatedOnThisThread();
} // namespace orbel
