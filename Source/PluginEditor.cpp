#include "PluginEditor.h"

PellavoxAudioProcessorEditor::PellavoxAudioProcessorEditor (PellavoxAudioProcessor& processor)
    : AudioProcessorEditor (processor), audioProcessor (processor)
{
    setSize (1420, 860);
}

void PellavoxAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff070a0c));
}
