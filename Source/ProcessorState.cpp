#include "PluginProcessor.h"

#include "NestingDepth.h"

#include <cstring>
#include <string_view>

using orbel::Param;

namespace
{
const juce::Identifier uiContextProperty ("drovenaUiContext");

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
