#include "HostedPlugin.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Hosting runs plug-in creation and state calls on the message thread, as a real host does.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    orbel::host::releaseFormats();
    return result;
}
