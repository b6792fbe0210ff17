/*
 * Checks that changing a setting while sound is running adds no click. Each case renders the same
 * two tones three times: with the old setting throughout, with the new one throughout, and with
 * the change made partway. The roughness of the 100 ms after the change is then compared with that
 * of the two steady renders. Cases for the continuous parameters come from the plugin's parameter
 * table, while switches, engines, routing and the sampler are listed by hand or in loops.
 */
#include "ProcessorHarness.h"

#include <Parameters.h>

namespace
{
using orbel::test::setPlain;
using Settings = std::vector<std::pair<std::string, float>>;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int changeBlock = 24;               // about half a second of settling first
constexpr int windowSamples = 4800;           // the 100 ms after the change

// The cases are brace-initialised in this member order, and afterFirstBlock has a default so that
// most of them can leave it out.
struct ChangeCase
{
    std::string name;
    Settings before;   // the family on machine A and whatever makes the change audible
    std::string id;
    float value;
    int offset;        // samples into the block: 0 at a block boundary, else mid-block
    bool pitchGlide;   // a delay-time glide bends the pitch by design: judged by curvature only
    Settings afterFirstBlock = {};   // switches that act only on a change a block sees
};

/** Tones of 220 Hz left and 330 Hz right at 0.5. */
juce::AudioBuffer<float> tones (int length)
{
    // The channels carry different pitches so that swapping them is a real change in the signal.
    // The steepest steps between samples are about 0.0144 on the left and 0.0216 on the right,
    // which gives a scale for the roughness figures.
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        buffer.setSample (0, i, static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)));
        buffer.setSample (1, i, static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t)));
    }
    return buffer;
}

// Two measures are needed because a kink can hide from the first. A ramp that rises by 0.01 per
// sample and suddenly falls by 0.01 never steps by more than 0.01, yet its second difference
// reaches 0.02 at the turn.
struct Roughness
{
    float largestStep = 0.0f;
    float largestCurvature = 0.0f;   // second difference
};

Roughness roughnessAfter (const juce::AudioBuffer<float>& output, int start)
{
    Roughness r;
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* x = output.getReadPointer (channel);
        // The first step measured is the one from start - 1 to start, right across the change. The
        // loop reads two samples back and windowSamples ahead, so start must be at least 2 and the
        // buffer must reach start + windowSamples.
        for (int i = start; i < start + windowSamples; ++i)
        {
            r.largestStep = std::max (r.largestStep, std::abs (x[i] - x[i - 1]));
            r.largestCurvature = std::max (r.largestCurvature, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
        }
    }
    return r;
}

void apply (PellavoxAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        setPlain (processor, id.c_str(), value);
}

/** Renders the tones with `change` applied before the sample at changeAt (none when empty). */
juce::AudioBuffer<float> renderAround (const ChangeCase& c, const Settings& change, int changeAt, bool changeFromStart)
{
    PellavoxAudioProcessor processor;
    apply (processor, c.before);
    // Applied after c.before, so the new value wins when both set the same parameter, and ahead of
    // prepare, so this render never sees the old value.
    if (changeFromStart)
        apply (processor, change);
    orbel::test::prepare (processor, sampleRate, blockSize);

    // One block more than the measured window needs.
    auto buffer = tones (changeAt + windowSamples + blockSize);
    juce::MidiBuffer midi;
    // Cuts the range into blocks of 512 and lets the last one be shorter. With an offset of 200
    // the block before the change has 200 samples and the next one starts exactly at the change,
    // so the new value takes effect at a sample that is off the usual block grid.
    const auto run = [&] (int start, int end)
    {
        for (int position = start; position < end; position += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, position, std::min (blockSize, end - position));
            processor.processBlock (block, midi);
        }
    };
    // The first block runs alone so that switches such as sampler_record go from off to on between
    // two blocks. All three renders do this, so they all hold the same kind of capture.
    run (0, blockSize);
    apply (processor, c.afterFirstBlock);
    run (blockSize, changeAt);
    if (! changeFromStart)
        apply (processor, change);
    run (changeAt, buffer.getNumSamples());
    return buffer;
}

class ClickFreeChange : public testing::TestWithParam<ChangeCase> {};

/* A change may not roughen the sound more than either setting does when it holds still. */
TEST_P (ClickFreeChange, AddsNoStepOrKinkBeyondTheSteadyRenders)
{
    const auto& c = GetParam();
    // 24 blocks of 512 put the change at sample 12288, or at 12488 with an offset of 200.
    const int changeAt = changeBlock * blockSize + c.offset;
    const Settings change { { c.id, c.value } };

    // All three renders are measured over the same samples, so the input tones are at the same
    // phase in each and only the setting differs.
    const auto steadyBefore = roughnessAfter (renderAround (c, {}, changeAt, false), changeAt);
    const auto steadyAfter = roughnessAfter (renderAround (c, change, changeAt, true), changeAt);
    const auto changed = roughnessAfter (renderAround (c, change, changeAt, false), changeAt);

    // The limit is twice the rougher of the two steady renders, because a change towards a louder
    // or brighter setting may rightly end up as rough as that setting is by itself.
    const float stepAllowed = 2.0f * std::max (steadyBefore.largestStep, steadyAfter.largestStep);
    const float curvatureAllowed = 2.0f * std::max (steadyBefore.largestCurvature, steadyAfter.largestCurvature);
    // While a delay time glides the pitch shifts, and a higher pitch takes larger steps without
    // any click, so only the curvature is checked.
    if (! c.pitchGlide)
    {
        EXPECT_LE (changed.largestStep, stepAllowed);
    }
    EXPECT_LE (changed.largestCurvature, curvatureAllowed);
}

/** The family each parameter belongs to, run on machine A with its mix fully wet so that the
    change is heard at its strongest. */
Settings contextFor (const std::string& id)
{
    // Where a family has a mix, it must stay the last entry, because pop_back below removes it by
    // position.
    const std::pair<const char*, Settings> families[] = {
        { "reverb_", { { "engine", 0.0f }, { "reverb_mix", 1.0f } } },
        { "space_", { { "engine", 1.0f }, { "space_wet_mix", 1.0f } } },
        { "time_", { { "engine", 2.0f }, { "time_mix", 1.0f } } },
        { "pitch_", { { "engine", 3.0f }, { "pitch_mix", 1.0f } } },
        { "mastering_", { { "engine", 4.0f } } },
        { "dynamics_", { { "engine", 5.0f } } },
        { "classic_", { { "engine", 6.0f }, { "classic_mix", 1.0f } } },
    };
    // rfind with position 0 matches only at the start of the id, so "time_" does not match an id
    // that merely contains it.
    for (const auto& [prefix, settings] : families)
        if (id.rfind (prefix, 0) == 0)
        {
            auto withMix = settings;
            // The mix's own jumps start from the other end.
            if (id.find ("mix") != std::string::npos)
                withMix.pop_back();
            return withMix;
        }
    // Parameters outside these families run with the processor's defaults.
    return {};
}

std::string caseName (std::string id, const char* direction, int offset)
{
    // GoogleTest accepts only letters, digits and underscores in the name of a parameterised test.
    std::replace (id.begin(), id.end(), '-', '_');
    return id + direction + (offset == 0 ? "AtBlockStart" : "MidBlock");
}

Settings withPosition (Settings settings, float position)
{
    settings.push_back ({ "sampler_position", position });
    return settings;
}

std::vector<ChangeCase> changeCases()
{
    std::vector<ChangeCase> cases;
    // Reading the table means that a new floating parameter is covered without an edit here. Each
    // one gives up to four cases, two ends at two offsets; one whose default is its minimum gives
    // two.
    for (const auto& info : orbel::parameterTable())
    {
        const std::string id (info.id);
        if (info.kind != orbel::ParameterKind::floating)
            continue;
        const bool pitchGlide = id == "time_delay_a" || id == "time_delay_b" || id == "classic_delay_a" || id == "classic_delay_b";
        for (const int offset : { 0, 200 })
        {
            // The parameter starts from its default here, so an end equal to the default would be
            // no change at all.
            if (info.minimum != info.defaultValue)
                cases.push_back ({ caseName (id, "ToMinimum", offset), contextFor (id), id, info.minimum, offset, pitchGlide });
            if (info.maximum != info.defaultValue)
                cases.push_back ({ caseName (id, "ToMaximum", offset), contextFor (id), id, info.maximum, offset, pitchGlide });
        }
    }

    // A short capture made by hand from the first block on, looping at full mix.
    const Settings sampling { { "sampler_enable", 1.0f }, { "sampler_trigger", 0.0f }, { "sampler_length", 0.1f },
                              { "sampler_play", 1.0f }, { "sampler_mix", 1.0f } };
    // Leaves sampler_play unset, so that the SamplerStarts case can be the one to turn it on.
    const Settings notPlaying { { "sampler_enable", 1.0f }, { "sampler_trigger", 0.0f }, { "sampler_length", 0.1f },
                                { "sampler_mix", 1.0f } };

    // Switches, engines and routing, each both ways where both ways differ.
    const std::vector<ChangeCase> switches {
        { "InvertLeftOn", {}, "invertLeft", 1.0f, 0, false },
        { "InvertRightOn", {}, "invertRight", 1.0f, 200, false },
        { "SwapOn", {}, "lrSwap", 1.0f, 0, false },
        { "MasteringSwapOn", { { "engine", 4.0f } }, "mastering_l_r_swap", 1.0f, 200, false },
        { "EngineReverbToTime", {}, "engine", 2.0f, 0, false },
        { "EngineBOffToReverb", {}, "engine_b", 1.0f, 200, false },
        { "EngineBReverbToOff", { { "engine_b", 1.0f } }, "engine_b", 0.0f, 0, false },
        { "RoutingToParallel", { { "engine", 4.0f }, { "engine_b", 3.0f } }, "machine_routing", 1.0f, 0, false },
        { "RoutingToSerial", { { "engine", 4.0f }, { "engine_b", 3.0f }, { "machine_routing", 1.0f } }, "machine_routing", 0.0f, 200, false },
        { "ReverbDecayShortened", { { "reverb_mix", 1.0f } }, "reverb_rt_mid", 0.5f, 0, false },
        { "ReverbShrunk", { { "reverb_mix", 1.0f } }, "reverb_size", 0.3f, 200, false },
        { "SamplerStops", sampling, "sampler_play", 0.0f, 0, false, { { "sampler_record", 1.0f } } },
        { "SamplerStopsMidBlock", sampling, "sampler_play", 0.0f, 200, false, { { "sampler_record", 1.0f } } },
        { "SamplerStarts", notPlaying, "sampler_play", 1.0f, 0, false, { { "sampler_record", 1.0f } } },
        { "SamplerPostEngines", sampling, "sampler_position", 1.0f, 0, false, { { "sampler_record", 1.0f } } },
        { "SamplerBeforeEnginesMidBlock", withPosition (sampling, 1.0f), "sampler_position", 0.0f, 200, false, { { "sampler_record", 1.0f } } },
        { "SamplerOff", sampling, "sampler_enable", 0.0f, 0, false, { { "sampler_record", 1.0f } } },
        { "SamplerToMono", sampling, "sampler_channels", 0.0f, 200, false, { { "sampler_record", 1.0f } } },
        { "SamplerTriggerToTransport", sampling, "sampler_trigger", 2.0f, 0, false, { { "sampler_record", 1.0f } } },
        { "SamplerTriggerToLevel", sampling, "sampler_trigger", 1.0f, 200, false, { { "sampler_record", 1.0f } } },
    };
    // Names must be unique across the whole list, generated cases included, since each becomes a
    // test name.
    cases.insert (cases.end(), switches.begin(), switches.end());

    // The test signals take over from the input and give it back.
    for (int mode = 1; mode <= 3; ++mode)
    {
        // Entering a test signal is tried mid-block and leaving it at a block start.
        cases.push_back ({ "DiagnosticMode0To" + std::to_string (mode), {}, "diagnosticMode", static_cast<float> (mode), 200, false });
        cases.push_back ({ "DiagnosticMode" + std::to_string (mode) + "To0", { { "diagnosticMode", static_cast<float> (mode) } },
                           "diagnosticMode", 0.0f, 0, false });
    }

    // Machine B switched in and out with each engine, behind a plain machine A.
    for (int engineB = 1; engineB <= 7; ++engineB)
    {
        // engine_b values run one above the engine numbers, so 1 to 7 cover engines 0 to 6.
        // Machine A stays on engine 4, mastering.
        const std::string engineName = std::to_string (engineB);
        cases.push_back ({ "EngineBOffTo" + engineName, { { "engine", 4.0f } }, "engine_b", static_cast<float> (engineB), 200, false });
        cases.push_back ({ "EngineB" + engineName + "ToOff", { { "engine", 4.0f }, { "engine_b", static_cast<float> (engineB) } },
                           "engine_b", 0.0f, 0, false });
    }

    // All 42 ordered pairs of different engines, each switched at a block start.
    for (int from = 0; from < 7; ++from)
        for (int to = 0; to < 7; ++to)
            if (from != to)
                cases.push_back ({ "Engine" + std::to_string (from) + "To" + std::to_string (to),
                                   { { "engine", static_cast<float> (from) } }, "engine", static_cast<float> (to), 0, false });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (EveryParameter, ClickFreeChange, testing::ValuesIn (changeCases()),
                          [] (const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

} // namespace
