#include "PluginProcessor.h"

#include "NestingDepth.h"

#include <cmath>
#include <cstring>
#include <string_view>

using orbel::Param;

namespace
{
const juce::Identifier uiContextProperty ("drovenaUiContext");
const juce::Identifier parameterValueProperty ("value");

/** The framework's XML reader has two traps for damaged text, and a damaged project hung its
    restore in each: a broken UTF-8 sequence at the end steps it over the terminating zero and on
    through memory, and a processing instruction followed by text inside an element sends it
    round forever. A saved state is UTF-8 whose only processing instruction is the leading XML
    declaration; a block holding anything else counts as one that does not unwrap, as does one
    nested deeper than the reader's recursion can safely follow. */
bool isParseableStateText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8; // magic number, text length
    if (sizeInBytes <= headerBytes)
        return true;

    const auto declaredBytes = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto textBytes = juce::jmin (sizeInBytes - headerBytes, declaredBytes);
    if (textBytes <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + headerBytes;
    if (! juce::CharPointer_UTF8::isValidString (text, textBytes))
        return false;

    // The reader stops at the first zero byte.
    const std::string_view xml (text, ::strnlen (text, static_cast<size_t> (textBytes)));
    auto bodyStart = std::min (xml.find_first_not_of (" \t\r\n"), xml.size());
    if (xml.compare (bodyStart, 2, "<?") == 0)
        bodyStart = xml.find ("?>", bodyStart + 2);

    return (bodyStart == std::string_view::npos || xml.find ("<?", bodyStart) == std::string_view::npos)
        && orbel::xmlNestsWithin (xml);
}

/** A damaged project's "nan" reads as a number that the parameters' range clamp lets through
    unchanged; a value that is not a finite number restores the parameter's default, as a
    missing value does. */
void dropNonFiniteValues (juce::ValueTree& tree)
{
    for (auto parameter : tree)
        if (parameter.hasProperty (parameterValueProperty) && ! std::isfinite (static_cast<double> (parameter[parameterValueProperty])))
            parameter.removeProperty (parameterValueProperty, nullptr);
}

/** Feedback passes until a repeat has fallen by 60 dB, plus the first one. */
double repeatsToSilence (float feedback)
{
    return feedback > 0.01f ? 1.0 - 3.0 / std::log10 (static_cast<double> (feedback)) : 2.0;
}

/** The loop gain per pass a delay core allows over its longest loop: 60 dB in 30 s, and
    never more than its ceiling. A long delay reaches it well below the panel's feedback. */
float loopGainLimit (double longestLoopSeconds, float ceiling)
{
    const double limit = std::pow (10.0, -3.0 * std::max (longestLoopSeconds, 0.001) / 30.0);
    return std::min (static_cast<float> (limit), ceiling);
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

    if (auto xml = isParseableStateText (data, sizeInBytes) ? getXmlFromBinary (data, sizeInBytes) : nullptr)
    {
        auto tree = juce::ValueTree::fromXml (*xml);
        const auto contextText = tree.getProperty (uiContextProperty).toString();
        if (tree.isValid() && tree.hasType (parameters.state.getType())
            && orbel::jsonNestsWithin ({ contextText.toRawUTF8(), contextText.getNumBytesAsUTF8() }))
        {
            juce::var context;
            if (! juce::JSON::parse (contextText, context).wasOk())
                context = juce::var();

            {
                const juce::ScopedLock lock (uiContextLock);
                uiContext = std::move (context);
            }
            dropNonFiniteValues (tree);
            parameters.replaceState (tree);
            ++uiRevision;
        }
    }

    recordSwitchSeen = false;
    suspendProcessing (false);
}

/* Both machines run the same settings, so each family's ring is one formula whichever
   machine runs it; machine A's result is clamped with machine B's part inside it. */
double PellavoxAudioProcessor::getTailLengthSeconds() const
{
    const auto read = [this] (Param p) { return static_cast<double> (readParameter (p)); };
    const double reverbRing = read (Param::reverbRtMid) * std::max (read (Param::reverbBassMult), 1.0);

    const auto timeRing = [&]
    {
        const double delaySeconds = std::max (read (Param::timeDelayA), read (Param::timeDelayB)) / 1000.0;
        const float feedback = juce::jlimit (0.0f, 0.955f, std::max (readParameter (Param::timeFeedbackA), readParameter (Param::timeFeedbackB))
                                                               + readParameter (Param::timeXFeedback));
        // The core scales its gains down until the worst row sum meets the limit.
        return 0.25 + delaySeconds * repeatsToSilence (std::min (feedback, loopGainLimit (delaySeconds, 0.96f)));
    };
    const auto classicRing = [&]
    {
        // The core scales the feedback down until feedback x (1 + half the crossfeed) meets
        // the limit of its longest loop, the highest band's line at 1.13 times the delay;
        // a sound in both channels alike still passes the whole feedback, crossfeed or not.
        const double delaySeconds = std::max (read (Param::classicDelayA), read (Param::classicDelayB)) / 1000.0;
        const float feedback = juce::jlimit (0.0f, 0.93f, readParameter (Param::classicFeedback));
        const float crossfeedShare = 1.0f + 0.5f * juce::jlimit (0.0f, 1.0f, readParameter (Param::classicCrossfeed));
        const float limit = loopGainLimit (delaySeconds * 1.13, 0.94f);
        const float passGain = feedback * crossfeedShare > limit ? limit / crossfeedShare : feedback;
        return 0.25 + delaySeconds * repeatsToSilence (passGain);
    };
    const auto pitchRing = [&]
    {
        const float feedback = juce::jlimit (0.0f, 0.9f, readParameter (Param::pitchFeedback));
        return 0.25 + 0.06 * repeatsToSilence (feedback);
    };
    const auto spaceRing = [&]
    {
        // The late lines lose 60 dB over the decay time; they start well below the
        // reflections, so the output falls 60 dB below its peak after about 60 % of it.
        const double depth = juce::jlimit (0.0, 1.0, read (Param::spaceDepth));
        const double gate = juce::jlimit (0.0, 1.0, read (Param::spaceGate));
        const double decaySeconds = std::max ((0.244 + 3.096 * depth) * (1.0 - 0.92 * gate), 0.08);
        return 0.25 + 0.6 * decaySeconds;
    };

    double machineB = 0.0;
    switch (readIndex (Param::engineB))
    {
        case 0: break;
        case 1: machineB = juce::jlimit (0.5, 64.0, reverbRing + 0.5); break;
        case 2: machineB = spaceRing(); break;
        case 3: machineB = juce::jlimit (0.5, 64.0, timeRing()); break;
        case 4: machineB = juce::jlimit (0.5, 24.0, pitchRing()); break;
        case 5:
        case 6: machineB = 0.1; break;
        default: machineB = readIndex (Param::engineB) < 0 ? 0.0 : juce::jlimit (0.5, 64.0, classicRing()); break;
    }

    // In series machine B rings on after A has; side by side the longer of the two decides.
    const auto machineA = [&] (double afterA)
    {
        switch (juce::jlimit (0, 6, readIndex (Param::engine)))
        {
            case Reverb: return juce::jlimit (0.5, 64.0, afterA + reverbRing + read (Param::reverbPreDelay) / 1000.0 + 0.5);
            case Space: return juce::jlimit (0.5, 64.0, afterA + spaceRing());
            case Time: return juce::jlimit (0.5, 64.0, afterA + timeRing());
            case Pitch: return juce::jlimit (0.5, 24.0, afterA + pitchRing());
            case Mastering:
            case Dynamics: return afterA + 0.1;
            case Classic:
            default: return juce::jlimit (0.5, 64.0, afterA + classicRing());
        }
    };
    if (machineB > 0.0 && readIndex (Param::machineRouting) == 1)
        return std::max (machineA (0.0), machineB);
    return machineA (machineB);
}
