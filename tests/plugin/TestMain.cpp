#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The processor and editor code expect a message manager to exist, as it does in a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
