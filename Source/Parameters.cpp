/*
 * Defines the plug-in's parameters in one constant table and builds JUCE's parameter layout from
 * it. createParameterLayout walks the rows in order and makes a float, choice or boolean parameter
 * according to each row's kind. Float parameters also get two text callbacks: valueToText writes a
 * value with the unit and decimals that textFormForId picked from the ID when the parameter was
 * made, and textToValue reads typed text back and clamps it to the row's range. The table holds
 * defaults and limits, not current values.
 */
#include "Parameters.h"

#include <charconv>

namespace orbel
{
namespace
{
using K = ParameterKind;

// A name's position is the parameter's value, and the machine stage uses that index as the engine
// number, so a new order would change what saved settings mean. The nullptr ends the list for
// choiceNames.
const char* const engineChoices[] = { "Reverb", "Space", "Time", "Pitch", "Mastering", "Dynamics", "Classic", nullptr };
// The engine list moved up by one to make room for Off, which is why the stage subtracts 1:
// Dynamics is 5 above and 6 here. The two lists have to be changed together.
const char* const engineBChoices[] = { "Off", "Reverb", "Space", "Time", "Pitch", "Mastering", "Dynamics", "Classic", nullptr };
const char* const routingChoices[] = { "Serial", "Parallel", nullptr };
const char* const samplerPositionChoices[] = { "Pre Engines", "Post Engines", nullptr };
const char* const samplerChannelChoices[] = { "Mono 21.8s", "Stereo 10.9s", nullptr };
// The stage tests this choice for index 2, Transport, and the routing, position and channel
// choices above for index 1, their second name.
const char* const samplerTriggerChoices[] = { "Manual", "Level", "Transport", nullptr };
const char* const diagnosticModeChoices[] = { "Normal", "Tone", "Sweep", "Noise", "Impulse", nullptr };

// Each row gives ID, shown name, kind, minimum, maximum, default and, for a choice, its names.
// JUCE stores saved values under the ID, so renaming one loses the values saved with it. A
// choice's maximum is the number of its names less one, such as 6 for the seven engines. More rows
// than parameterCount do not compile, but with fewer the rest of the array would be filled with
// empty rows.
constexpr std::array<ParameterInfo, parameterCount> table { {
    { "reverb_rt_mid", "Reverb RT Mid", K::floating, 0.2f, 24.0f, 5.8f, nullptr },
    { "reverb_size", "Reverb Size", K::floating, 0.3f, 1.9f, 1.18f, nullptr },
    { "reverb_shape", "Reverb Shape", K::floating, 0.0f, 1.0f, 0.62f, nullptr },
    { "reverb_spread", "Reverb Spread", K::floating, 0.0f, 1.0f, 0.78f, nullptr },
    { "reverb_pre_delay", "Reverb Pre Delay", K::floating, 0.0f, 180.0f, 32.0f, nullptr },
    { "reverb_diffusion", "Reverb Diffusion", K::floating, 0.0f, 1.0f, 0.82f, nullptr },
    { "reverb_bass_mult", "Reverb Bass Mult", K::floating, 0.4f, 2.4f, 1.32f, nullptr },
    { "reverb_high_cut", "Reverb High Cut", K::floating, 800.0f, 15000.0f, 6600.0f, nullptr },
    { "reverb_chorus", "Reverb Chorus", K::floating, 0.0f, 1.0f, 0.2f, nullptr },
    { "reverb_random", "Reverb Random", K::floating, 0.0f, 1.0f, 0.0f, nullptr },
    { "reverb_mix", "Reverb Mix", K::floating, 0.0f, 1.0f, 0.36f, nullptr },
    { "engine", "Engine", K::choice, 0.0f, 6.0f, 0.0f, engineChoices },
    { "engine_b", "Machine B Engine", K::choice, 0.0f, 7.0f, 0.0f, engineBChoices },
    { "machine_routing", "Machine Routing", K::choice, 0.0f, 1.0f, 0.0f, routingChoices },
    { "space_room_map", "Space Room Map", K::floating, 0.0f, 1.0f, 0.54f, nullptr },
    { "space_early_level", "Space Early Level", K::floating, 0.0f, 1.0f, 0.66f, nullptr },
    { "space_width", "Space Width", K::floating, 0.0f, 1.0f, 0.88f, nullptr },
    { "space_depth", "Space Depth", K::floating, 0.0f, 1.0f, 0.72f, nullptr },
    { "space_wall_tone", "Space Wall Tone", K::floating, 0.0f, 1.0f, 0.46f, nullptr },
    { "space_gate", "Space Gate", K::floating, 0.0f, 1.0f, 0.24f, nullptr },
    { "space_motion", "Space Motion", K::floating, 0.0f, 1.0f, 0.38f, nullptr },
    { "space_wet_mix", "Space Wet Mix", K::floating, 0.0f, 1.0f, 0.34f, nullptr },
    { "time_delay_a", "Time Delay A", K::floating, 0.0f, 2000.0f, 120.0f, nullptr },
    { "time_delay_b", "Time Delay B", K::floating, 0.0f, 2000.0f, 248.0f, nullptr },
    { "time_feedback_a", "Time Feedback A", K::floating, 0.0f, 0.96f, 0.34f, nullptr },
    { "time_feedback_b", "Time Feedback B", K::floating, 0.0f, 0.96f, 0.28f, nullptr },
    { "time_x_feedback", "Time X-Feedback", K::floating, 0.0f, 0.9f, 0.18f, nullptr },
    { "time_pan_motion", "Time Pan Motion", K::floating, 0.0f, 1.0f, 0.42f, nullptr },
    { "time_diffusion", "Time Diffusion", K::floating, 0.0f, 1.0f, 0.24f, nullptr },
    { "time_mix", "Time Mix", K::floating, 0.0f, 1.0f, 0.38f, nullptr },
    { "pitch_pitch", "Pitch", K::floating, -12.0f, 12.0f, 0.0f, nullptr },
    { "pitch_fine", "Pitch Fine", K::floating, -100.0f, 100.0f, 0.0f, nullptr },
    { "pitch_chorus_depth", "Pitch Chorus Depth", K::floating, 0.0f, 1.0f, 0.44f, nullptr },
    { "pitch_doppler_speed", "Pitch Doppler Speed", K::floating, 0.0f, 1.0f, 0.52f, nullptr },
    { "pitch_distance", "Pitch Distance", K::floating, 0.0f, 1.0f, 0.66f, nullptr },
    { "pitch_trace_width", "Pitch Trace Width", K::floating, 0.0f, 1.0f, 0.72f, nullptr },
    { "pitch_feedback", "Pitch Feedback", K::floating, 0.0f, 0.9f, 0.18f, nullptr },
    { "pitch_mix", "Pitch Mix", K::floating, 0.0f, 1.0f, 0.36f, nullptr },
    { "mastering_input_trim", "Mastering Input Trim", K::floating, -24.0f, 12.0f, 0.0f, nullptr },
    { "mastering_width", "Mastering Width", K::floating, 0.0f, 2.0f, 1.0f, nullptr },
    { "mastering_m_s_balance", "Mastering M/S Balance", K::floating, -1.0f, 1.0f, 0.0f, nullptr },
    { "mastering_l_r_swap", "Mastering L/R Swap", K::floating, 0.0f, 1.0f, 0.0f, nullptr },
    { "mastering_eq_freq", "Mastering EQ Freq", K::floating, 20.0f, 20000.0f, 1000.0f, nullptr },
    { "mastering_eq_gain", "Mastering EQ Gain", K::floating, -18.0f, 18.0f, 0.0f, nullptr },
    { "mastering_eq_q", "Mastering EQ Q", K::floating, 0.2f, 12.0f, 1.2f, nullptr },
    { "mastering_output", "Mastering Output", K::floating, -24.0f, 12.0f, 0.0f, nullptr },
    { "dynamics_threshold", "Dynamics Threshold", K::floating, -60.0f, 0.0f, -18.0f, nullptr },
    { "dynamics_ratio", "Dynamics Ratio", K::floating, 1.0f, 20.0f, 4.0f, nullptr },
    { "dynamics_attack", "Dynamics Attack", K::floating, 0.1f, 120.0f, 18.0f, nullptr },
    { "dynamics_release", "Dynamics Release", K::floating, 20.0f, 1800.0f, 240.0f, nullptr },
    { "dynamics_knee", "Dynamics Knee", K::floating, 0.0f, 1.0f, 0.42f, nullptr },
    { "dynamics_gate", "Dynamics Gate", K::floating, -80.0f, -12.0f, -54.0f, nullptr },
    { "dynamics_sidechain", "Dynamics Sidechain", K::floating, 20.0f, 4000.0f, 120.0f, nullptr },
    { "dynamics_makeup", "Dynamics Makeup", K::floating, -12.0f, 18.0f, 3.0f, nullptr },
    { "classic_band_split_1", "Classic Band Split 1", K::floating, 40.0f, 600.0f, 140.0f, nullptr },
    { "classic_band_split_2", "Classic Band Split 2", K::floating, 120.0f, 1600.0f, 520.0f, nullptr },
    { "classic_band_split_3", "Classic Band Split 3", K::floating, 500.0f, 6000.0f, 1800.0f, nullptr },
    { "classic_delay_a", "Classic Delay A", K::floating, 0.0f, 1200.0f, 84.0f, nullptr },
    { "classic_delay_b", "Classic Delay B", K::floating, 0.0f, 1200.0f, 192.0f, nullptr },
    { "classic_feedback", "Classic Feedback", K::floating, 0.0f, 0.92f, 0.38f, nullptr },
    { "classic_crossfeed", "Classic Crossfeed", K::floating, 0.0f, 1.0f, 0.22f, nullptr },
    { "classic_mix", "Classic Mix", K::floating, 0.0f, 1.0f, 0.42f, nullptr },
    { "sampler_enable", "Sampler Enable", K::boolean, 0.0f, 1.0f, 0.0f, nullptr },
    { "sampler_position", "Sampler Position", K::choice, 0.0f, 1.0f, 0.0f, samplerPositionChoices },
    { "sampler_channels", "Sampler Channels", K::choice, 0.0f, 1.0f, 1.0f, samplerChannelChoices },
    { "sampler_length", "Sampler Length", K::floating, 0.1f, 21.8f, 2.7f, nullptr },
    { "sampler_trigger", "Sampler Trigger", K::choice, 0.0f, 2.0f, 1.0f, samplerTriggerChoices },
    { "sampler_threshold", "Sampler Threshold", K::floating, -60.0f, 0.0f, -24.0f, nullptr },
    { "sampler_mark", "Sampler Mark", K::floating, 0.0f, 20.0f, 5.0f, nullptr },
    { "sampler_rate", "Sampler Rate", K::floating, -100.0f, 199.0f, 100.0f, nullptr },
    { "sampler_fade", "Sampler Fade", K::floating, 0.0f, 50.0f, 5.0f, nullptr },
    { "sampler_record", "Sampler Record", K::boolean, 0.0f, 1.0f, 0.0f, nullptr },
    { "sampler_play", "Sampler Play", K::boolean, 0.0f, 1.0f, 0.0f, nullptr },
    { "sampler_mix", "Sampler Mix", K::floating, 0.0f, 1.0f, 1.0f, nullptr },
    { "mix", "Legacy Mix", K::floating, 0.0f, 1.0f, 0.36f, nullptr },
    { "predelay", "Legacy Predelay", K::floating, 0.0f, 250.0f, 32.0f, nullptr },
    { "decay", "Legacy Decay", K::floating, 0.2f, 24.0f, 5.8f, nullptr },
    { "lowDamp", "Legacy Low Damping", K::floating, 0.0f, 0.95f, 0.35f, nullptr },
    { "highDamp", "Legacy High Damping", K::floating, 0.0f, 0.95f, 0.45f, nullptr },
    { "inputGain", "Input Gain", K::floating, 0.0f, 2.0f, 1.0f, nullptr },
    { "outputGain", "Output Gain", K::floating, 0.0f, 2.0f, 1.0f, nullptr },
    { "lrSwap", "L/R Swap", K::boolean, 0.0f, 1.0f, 0.0f, nullptr },
    { "invertLeft", "Invert Left", K::boolean, 0.0f, 1.0f, 0.0f, nullptr },
    { "invertRight", "Invert Right", K::boolean, 0.0f, 1.0f, 0.0f, nullptr },
    { "diagnosticMode", "Diagnostic Mode", K::choice, 0.0f, 4.0f, 0.0f, diagnosticModeChoices },
    { "diagnosticFrequency", "Diagnostic Frequency", K::floating, 20.0f, 20000.0f, 1000.0f, nullptr },
    { "diagnosticLevel", "Diagnostic Level", K::floating, -30.0f, 0.0f, -6.0f, nullptr },
} };

// Upper and lower case count here: "freq" is found in mastering_eq_freq but not in
// diagnosticFrequency.
bool containsAny (const juce::String& id, std::initializer_list<const char*> parts)
{
    for (auto* part : parts)
        if (id.contains (part))
            return true;
    return false;
}

// Collects names up to the closing nullptr, so the list must have one and must not be null itself.
// The order is kept, because the index of a name is the value the parameter takes.
juce::StringArray choiceNames (const char* const* choices)
{
    juce::StringArray names;
    for (; *choices != nullptr; ++choices)
        names.add (*choices);
    return names;
}

/** The diagnostic frequency alone snaps to hundredths of a hertz; its text shows exactly
    those two decimals (the framework of this version would drop them). */
std::unique_ptr<juce::RangedAudioParameter> makeDiagnosticFrequency (const ParameterInfo& info)
{
    // Copied because the text callbacks run long after this function has returned and so hold what
    // they need by value.
    const float minimum = info.minimum, maximum = info.maximum;
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { info.id, 0 }, info.name,
        juce::NormalisableRange<float> (minimum, maximum, 0.01f), info.defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([form = textFormForId (info.id)] (float value, int) { return valueToText (value, form); })
            .withValueFromStringFunction ([minimum, maximum] (const juce::String& text)
                                          { return textToValue (text, minimum, maximum); }));
}

// Builds a float parameter with a continuous, linear range, without step or skew. For the
// mastering EQ frequency, 20 to 20000 Hz, the default of 1000 therefore sits at 980 / 19980, about
// 0.049 of the travel.
std::unique_ptr<juce::RangedAudioParameter> makeFloat (const ParameterInfo& info)
{
    // Looked up once and captured, so the ID is not searched again each time a host asks for text.
    const auto form = textFormForId (info.id);
    const float minimum = info.minimum, maximum = info.maximum;
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { info.id, 1 }, info.name,
        juce::NormalisableRange<float> (minimum, maximum), info.defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([form] (float value, int) { return valueToText (value, form); })
            .withValueFromStringFunction ([minimum, maximum] (const juce::String& text)
                                          { return textToValue (text, minimum, maximum); }));
}
} // namespace

// Callers get a reference to the one constant table, not a copy, so they may hold on to its rows
// while the plug-in is loaded.
const std::array<ParameterInfo, parameterCount>& parameterTable()
{
    return table;
}

// Picks unit and decimals from parts of the ID. The first chain stops at its first match, so its
// order counts; the second then overrides single IDs that matched the wrong rule or none. An ID
// that no rule knows keeps TextForm's defaults. Trace a new parameter's ID through both, because a
// part such as "cut" or "width" is enough to give it a unit.
TextForm textFormForId (const juce::String& id)
{
    TextForm form;

    // space_gate shows the two steps at work: "_gate" first gives it decibels, as it does
    // dynamics_gate, and the second chain takes the unit away again. outputGain likewise goes from
    // decibels, matched through "output", to a multiplier, while inputGain matches nothing in this
    // chain.
    if (id.contains ("delay") || id.containsIgnoreCase ("predelay") || containsAny (id, { "attack", "release" }))
        form = { " ms", 1 };
    else if (containsAny (id, { "freq", "cut", "split", "sidechain" }))
        form = { " Hz", 0 };
    else if (id.contains ("rt_mid") || id == "decay")
        form = { " s", 2 };
    else if (containsAny (id, { "trim", "threshold", "makeup", "_gate", "eq_gain", "output", "_gain" }))
        form = { " dB", 1 };
    else if (containsAny (id, { "bass_mult", "_size", "width", "ratio" }))
        form = { " x", 2 };
    else if (id == "pitch_pitch")
        form = { " st", 2 };
    else if (id == "pitch_fine")
        form = { " ct", 0 };
    else if (id == "sampler_length")
        form = { " s", 2 };
    else if (id == "sampler_rate")
        form = { " %", 0 };
    else if (id == "sampler_mark" || id == "sampler_fade")
        form = { " ms", 1 };

    // The global gains are multipliers and the space gate an amount, whatever rule their
    // name happened to match; the generator's level is in decibels like every other level.
    if (id == "inputGain" || id == "outputGain")
        form = { " x", 2 };
    else if (id == "dynamics_ratio")
        form = { ":1", 2 };
    else if (id == "space_gate")
        form = { {}, 2 };
    else if (id == "diagnosticLevel")
        form = { " dB", 1 };
    else if (id == "diagnosticFrequency")
        form = { " Hz", 2 };

    return form;
}

// Writes the value with a fixed number of decimals and puts the unit after it: a pre-delay of 32
// gives "32.0 ms", and a ratio of 4 gives "4.00:1".
juce::String valueToText (float value, const TextForm& form)
{
    // Fixed notation independent of the process locale (a web view may change it).
    char text[64];
    // The largest float has 39 digits before the point, so with a sign and the 0 to 2 decimals set
    // in textFormForId the text fits into 64 characters. The double holds the float's value
    // exactly.
    const auto result = std::to_chars (std::begin (text), std::end (text), static_cast<double> (value),
                                       std::chars_format::fixed, form.decimals);
    // to_chars writes no closing zero, so the length has to come from its end pointer.
    return juce::String (text, static_cast<size_t> (result.ptr - text)) + form.suffix;
}

// Reads the number at the start of the text and ignores what follows, so the units valueToText
// adds do no harm: "4.00:1" gives 4. Text without a number counts as 0 and is then clamped, which
// gives 20 in a range of 20 to 20000. Units are not converted, so "2 s" typed for a delay in
// milliseconds means 2 ms.
float textToValue (const juce::String& text, float minimum, float maximum)
{
    return juce::jlimit (minimum, maximum, text.getFloatValue());
}

// Adds one parameter per table row, in table order, so moving a row also moves the parameter in
// the list JUCE gives to hosts. The layout takes ownership of each parameter.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : table)
    {
        switch (info.kind)
        {
            case ParameterKind::floating:
                // The juce::String makes this a comparison of characters, not of pointers.
                layout.add (juce::String (info.id) == "diagnosticFrequency" ? makeDiagnosticFrequency (info)
                                                                            : makeFloat (info));
                break;
            case ParameterKind::choice:
                // A choice takes its range from its names, so the row's minimum and maximum are
                // not used here. The default becomes an index: 1.0 for sampler_trigger selects
                // Level.
                layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { info.id, 0 }, info.name,
                                                                          choiceNames (info.choices),
                                                                          static_cast<int> (info.defaultValue)));
                break;
            case ParameterKind::boolean:
                // Defaults are floats in the table, so 0.5 and above starts as on; here too the
                // row's limits are not used.
                layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { info.id, 0 }, info.name,
                                                                        info.defaultValue >= 0.5f));
                break;
        }
    }

    return layout;
}

} // namespace orbel
