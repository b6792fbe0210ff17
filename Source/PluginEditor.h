#pragma once

#include "PluginProcessor.h"

class PellavoxAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit PellavoxAudioProcessorEditor (PellavoxAudioProcessor& processor);
    void paint (juce::Graphics& g) override;

private:
    PellavoxAudioProcessor& audioProcessor;
};
