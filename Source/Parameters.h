#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace orbel
{

/** Every automatable parameter, in the order the host sees them. The enumerator is the
    row of `parameterTable`; the id string is spelled only there. */
enum class Param : int
{
    reverbRtMid, reverbSize, reverbShape, reverbSpread, reverbPreDelay, reverbDiffusion,
    reverbBassMult, reverbHighCut, reverbChorus, reverbRandom, reverbMix,
    engine, engineB, machineRouting,
    spaceRoomMap, spaceEarlyLevel, spaceWidth, spaceDepth, spaceWallTone, spaceGate, spaceMotion, spaceWetMix,
    timeDelayA, timeDelayB, timeFeedbackA, timeFeedbackB, timeXFeedback, timePanMotion, timeDiffusion, timeMix,
    pitchPitch, pitchFine, pitchChorusDepth, pitchDopplerSpeed, pitchDistance, pitchTraceWidth, pitchFeedback, pitchMix,
    masteringInputTrim, masteringWidth, masteringMSBalance, masteringLRSwap, masteringEqFreq, masteringEqGain,
    masteringEqQ, masteringOutput,
    dynamicsThreshold, dynamicsRatio, dynamicsAttack, dynamicsRelease, dynamicsKnee, dynamicsGate,
    dynamicsSidechain, dynamicsMakeup,
    classicBandSplit1, classicBandSplit2, classicBandSplit3, classicDelayA, classicDelayB, classicFeedback,
    classicCrossfeed, classicMix,
    samplerEnable, samplerPosition, samplerChannels, samplerLength, samplerTrigger, samplerThreshold,
    samplerMark, samplerRate, samplerFade, samplerRecord, samplerPlay, samplerMix,
    legacyMix, legacyPredelay, legacyDecay, legacyLowDamp, legacyHighDamp,
    inputGain, outputGain, lrSwap, invertLeft, invertRight,
    diagnosticMode, diagnosticFrequency, diagnosticLevel,
    count
};

constexpr int parameterCount = static_cast<int> (Param::count);
static_assert (parameterCount == 87);

enum class ParameterKind { floating, choice, boolean };

struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum;
    float maximum;
    float defaultValue;
    const char* const* choices; // null unless kind is choice; null-terminated
};

/** The one table of the plug-in's parameters, in creation order. */
const std::array<ParameterInfo, parameterCount>& parameterTable();

inline const ParameterInfo& infoFor (Param p) { return parameterTable()[static_cast<size_t> (p)]; }

/** Unit suffix and decimals of a float parameter's text, chosen from its id. */
struct TextForm
{
    juce::String suffix;
    int decimals = 2;
};

TextForm textFormForId (const juce::String& id);

/** Value-to-text and text-to-value as hosts and the page show them. */
juce::String valueToText (float value, const TextForm& form);
float textToValue (const juce::String& text, float minimum, float maximum);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace orbel
