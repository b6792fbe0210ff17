#include "PluginProcessor.h"

using orbel::Param;

namespace
{
const juce::Identifier uiContextProperty ("drovenaUiContext");

/** Feedback passes until a repeat has fallen by 60 dB, plus the first one. */
double repeatsToSilence (float feedback)
{
    return feedback > 0.01f ? 1.0 - 3.0 / std::log10 (static_cast<double> (feedback)) : 2.0;
}
} // namespace

void PellavoxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    juce::var context;
    {
        const juce::ScopedLock lock (uiContextLock);
        context = uiContext;
    }
    state.setProperty (uiContextProperty, juce::JSON::toString (context), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PellavoxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    suspendProcessing (true);

    if (auto xml = getXmlFromBinary (data, sizeInBytes))
    {
        auto tree = juce::ValueTree::fromXml (*xml);
        if (tree.isValid() && tree.hasType (parameters.state.getType()))
        {
            juce::var context;
            if (! juce::JSON::parse (tree.getProperty (uiContextProperty).toString(), context).wasOk())
                context = juce::var();

            {
                const juce::ScopedLock lock (uiContextLock);
                uiContext = std::move (context);
            }
            parameters.replaceState (tree);
            ++uiRevision;
        }
    }

    recordSwitchSeen = false;
    suspendProcessing (false);
}

double PellavoxAudioProcessor::getTailLengthSeconds() const
{
    const auto read = [this] (Param p) { return static_cast<double> (readParameter (p)); };
    const double reverbRing = read (Param::reverbRtMid) * std::max (read (Param::reverbBassMult), 1.0);

    double machineB = 0.0;
    switch (readIndex (Param::engineB))
    {
        case 0: break;
        case 1: machineB = juce::jlimit (0.5, 64.0, reverbRing + 0.5); break;
        case 2: machineB = 0.5; break;
        case 3: machineB = 8.0; break;
        case 4: machineB = 2.0; break;
        case 5: machineB = 0.5; break;
        case 6: machineB = 0.5; break;
        default: machineB = readIndex (Param::engineB) < 0 ? 0.0 : 8.0; break;
    }

    switch (juce::jlimit (0, 6, readIndex (Param::engine)))
    {
        case Reverb:
            return juce::jlimit (0.5, 64.0, machineB + reverbRing + read (Param::reverbPreDelay) / 1000.0 + 0.5);
        case Space:
            return machineB + 0.5;
        case Time:
        {
            const double delaySeconds = std::max (read (Param::timeDelayA), read (Param::timeDelayB)) / 1000.0;
            const float feedback = juce::jlimit (0.0f, 0.955f, std::max (readParameter (Param::timeFeedbackA), readParameter (Param::timeFeedbackB))
                                                                   + readParameter (Param::timeXFeedback));
            return juce::jlimit (0.5, 64.0, machineB + 0.25 + delaySeconds * repeatsToSilence (feedback));
        }
        case Pitch:
        {
            const float feedback = juce::jlimit (0.0f, 0.9f, readParameter (Param::pitchFeedback));
            return juce::jlimit (0.5, 24.0, machineB + 0.25 + 0.06 * repeatsToSilence (feedback));
        }
        case Mastering:
        case Dynamics:
            return machineB + 0.1;
        case Classic:
        default:
        {
            const double delaySeconds = std::max (read (Param::classicDelayA), read (Param::classicDelayB)) / 1000.0;
            const float feedback = juce::jlimit (0.0f, 0.93f, readParameter (Param::classicFeedback));
            return juce::jlimit (0.5, 64.0, machineB + 0.25 + delaySeconds * repeatsToSilence (feedback));
        }
    }
}
