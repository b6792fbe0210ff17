/*
 * Checks the tail length the processor reports and how it saves and restores its state. The tail
 * tests set parameters and compare the reported seconds with formulas worked out by hand. The
 * state tests save from one processor or build a block by hand, restore it into another, and then
 * look at three things: the parameters, uiContext and uiRevision, which goes up by one on an
 * accepted restore and stays put on a refused one. The last suite builds deeply nested blocks to
 * pin down the depth at which a state is refused.
 */
#include "ProcessorHarness.h"

namespace
{
using orbel::test::setPlain;

struct TailCase
{
    // Parameters missing from the list keep their defaults, so an empty list describes the
    // untouched plugin.
    std::vector<std::pair<const char*, float>> settings;
    double seconds;
    const char* why;
};

class TailLength : public testing::TestWithParam<TailCase> {};

TEST_P (TailLength, FollowsTheMachinesAndTheirSettings)
{
    PellavoxAudioProcessor processor;
    for (const auto& [id, value] : GetParam().settings)
        setPlain (processor, id, value);
    // The processor has not been prepared: the tail is expected to follow from the parameters
    // alone, whatever the sample rate.
    EXPECT_NEAR (processor.getTailLengthSeconds(), GetParam().seconds, 0.001) << GetParam().why;
}

// The late decay of Space at its defaults: (0.244 + 3.096 x 0.72) x (1 - 0.92 x 0.24) s.
constexpr double spaceDecay = (0.244 + 3.096 * 0.72) * (1.0 - 0.92 * 0.24);
// Classic at 1200 ms and feedback 0.92: the core holds a pass over its longest loop (1.13 x
// 1.2 s) to 60 dB in 30 s, feedback x (1 + 0.11) included, so the feedback runs at that / 1.11.
const double classicLongestPass = std::pow (10.0, -3.0 * 1.13 * 1.2 / 30.0) / 1.11;

// Delay families ring for delay x (1 - 3 / log10 (feedback)): one pass plus the repeats needed to
// fall by 60 dB. Classic at 0.192 s and 0.38 gives 0.192 x 8.14 = 1.56 s, plus 0.25. In series the
// tails of both machines add up, so two longest reverbs would reach 58.13 + 58.1 s and stop at the
// cap of 64. Side by side the larger one counts: 8.156 s of reverb against 1.81 s of classic. The
// 0.5 s floor does not apply to mastering or dynamics, which add 0.1 s each.
INSTANTIATE_TEST_SUITE_P (Rows, TailLength, testing::Values (
    TailCase { {}, 5.8 * 1.32 + 0.032 + 0.5, "defaults: reverb ring plus pre-delay plus 0.5 s" },
    TailCase { { { "engine", 3 } }, 0.25 + 0.06 * (1.0 + 3.0 / 0.744727), "pitch at feedback 0.18" },
    TailCase { { { "engine", 3 }, { "pitch_feedback", 0 } }, 0.5, "pitch 0.37 s raised to the 0.5 s floor" },
    TailCase { { { "engine", 4 } }, 0.1, "mastering is not clamped" },
    TailCase { { { "engine", 4 }, { "engine_b", 7 } }, 0.1 + 0.25 + 0.192 * (1.0 - 3.0 / std::log10 (0.38)),
               "machine B classic rings as it does on machine A" },
    TailCase { { { "engine", 5 }, { "engine_b", 3 }, { "time_delay_a", 2000 }, { "time_feedback_a", 0.96f } },
               0.1 + 0.25 + 2.0 * (1.0 + 30.0 / 2.0), "machine B time at 2 s: the core's 60 dB in 30 s, plus one pass" },
    TailCase { { { "reverb_rt_mid", 24 }, { "reverb_bass_mult", 2.4f } }, 24 * 2.4 + 0.032 + 0.5, "longest reverb alone" },
    TailCase { { { "reverb_rt_mid", 24 }, { "reverb_bass_mult", 2.4f }, { "engine_b", 1 } }, 64.0, "two reverbs reach the cap" },
    TailCase { { { "engine_b", 1 }, { "engine", 1 }, { "reverb_pre_delay", 180 } }, 5.8 * 1.32 + 0.5 + 0.25 + 0.6 * spaceDecay,
               "machine B reverb ignores the pre-delay; space rings for 60 % of its late decay" },
    TailCase { { { "engine", 1 }, { "space_depth", 1 }, { "space_gate", 0 } }, 0.25 + 0.6 * 3.34, "space at its deepest, ungated" },
    TailCase { { { "engine", 1 }, { "space_depth", 0 }, { "space_gate", 1 } }, 0.5, "space's shortest decay raised to the 0.5 s floor" },
    TailCase { { { "engine", 4 }, { "engine_b", 2 } }, 0.1 + 0.25 + 0.6 * spaceDecay, "machine B space" },
    TailCase { { { "engine", 4 }, { "engine_b", 4 }, { "pitch_feedback", 0.9f } }, 0.1 + 0.25 + 0.06 * (1.0 - 3.0 / std::log10 (0.9)),
               "machine B pitch" },
    TailCase { { { "engine", 5 }, { "engine_b", 6 } }, 0.2, "machine B dynamics adds what it adds on A" },
    TailCase { { { "engine", 6 }, { "engine_b", 1 }, { "machine_routing", 1 } }, 5.8 * 1.32 + 0.5,
               "side by side the longer machine decides" },
    TailCase { { { "engine", 2 } }, 0.25 + 0.248 * (1.0 - 3.0 / std::log10 (0.52)), "time: longer delay times repeats" },
    TailCase { { { "engine", 6 } }, 0.25 + 0.192 * (1.0 - 3.0 / std::log10 (0.38)), "classic at its defaults" },
    TailCase { { { "engine", 6 }, { "classic_feedback", 0.92f }, { "classic_delay_b", 1200 } },
               0.25 + 1.2 * (1.0 - 3.0 / std::log10 (classicLongestPass)), "classic at its maximum feedback, as the core scales it" }));

juce::MemoryBlock saveState (PellavoxAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

TEST (State, UntouchedRoundTripKeepsDefaultsAndAVoidContext)
{
    PellavoxAudioProcessor source;
    const auto block = saveState (source);

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    // Eight bytes hold the magic number and the text length; the check guards the byte reads that
    // follow.
    ASSERT_GE (block.getSize(), 8u);
    // The magic number 0x21324356 in little-endian order, lowest byte first. rawState writes the
    // same one.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // The attribute is written even though no context was ever set, and it must read back as void.
    EXPECT_TRUE (xml->hasAttribute ("drovenaUiContext"));

    PellavoxAudioProcessor restored;
    // Moves one parameter off its default, so the restore has something to undo.
    setPlain (restored, "reverb_mix", 0.9f);
    // Still 0 after the parameter change: a restore counts as a revision, an edit does not.
    EXPECT_EQ (restored.uiRevision.load(), 0);
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (restored.uiRevision.load(), 1);
    EXPECT_TRUE (restored.uiContext.isVoid());
    for (const auto& info : orbel::parameterTable())
        EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue (info.id)->load(), info.defaultValue) << info.id;
}

TEST (State, CarriesParametersAndTheUiContext)
{
    PellavoxAudioProcessor source;
    setPlain (source, "time_delay_a", 480.0f);
    setPlain (source, "engine_b", 3.0f);
    // Set directly as a parsed object; the save has to turn it into text and the restore has to
    // parse it again.
    source.uiContext = juce::JSON::parse (R"({"familyIndex": 2, "bankIndex": 5, "programIndex": 12, "presetLabelKnown": true})");
    const auto block = saveState (source);

    PellavoxAudioProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (restored.readParameter (orbel::Param::timeDelayA), 480.0f);
    EXPECT_EQ (restored.readIndex (orbel::Param::engineB), 3);
    EXPECT_EQ (static_cast<int> (restored.uiContext["programIndex"]), 12);
    EXPECT_TRUE (static_cast<bool> (restored.uiContext["presetLabelKnown"]));
}

// The text must be well-formed XML, as the parse result is dereferenced unchecked. Damage has to
// sit inside attribute values, where the XML parser accepts it.
juce::MemoryBlock wrapXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

struct RejectedCase
{
    const char* why;
    juce::MemoryBlock block;
};

TEST (State, ForeignOrBrokenBlocksChangeNothing)
{
    // The first case is complete XML with a valid parameter, so its root name alone must get it
    // refused. The garbage is 18 characters long without its terminator, and the truncated block
    // loses its second half and with it the closing tag.
    const std::vector<RejectedCase> cases {
        { "another root type", wrapXml (R"(<OTHER drovenaUiContext="{}"><PARAM id="reverb_mix" value="0.9"/></OTHER>)") },
        { "empty", {} },
        { "garbage", juce::MemoryBlock ("not a state at all", 18) },
        { "truncated", [] { PellavoxAudioProcessor p; auto b = saveState (p); b.setSize (b.getSize() / 2); return b; }() },
    };

    for (const auto& rejected : cases)
    {
        PellavoxAudioProcessor processor;
        setPlain (processor, "reverb_mix", 0.5f);
        // A plain string stands in for a context, so both a cleared and a replaced one would show.
        processor.uiContext = juce::var ("kept");
        processor.setStateInformation (rejected.block.getData(), static_cast<int> (rejected.block.getSize()));
        EXPECT_EQ (processor.uiRevision.load(), 0) << rejected.why;
        EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::reverbMix), 0.5f) << rejected.why;
        EXPECT_EQ (processor.uiContext.toString(), "kept") << rejected.why;
    }
}

TEST (State, ContextThatIsNotJsonRestoresParametersAndClearsTheContext)
{
    PellavoxAudioProcessor processor;
    processor.uiContext = juce::var ("old");
    // The attribute is valid XML but not valid JSON. Such a context must not cost the user the
    // parameters: the restore counts, and the old context is dropped rather than kept beside new
    // values.
    const auto block = wrapXml (R"(<PARAMETERS drovenaUiContext="{not json"><PARAM id="reverb_mix" value="0.75"/></PARAMETERS>)");
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (processor.uiRevision.load(), 1);
    EXPECT_TRUE (processor.uiContext.isVoid());
    EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::reverbMix), 0.75f);
}

TEST (State, ValueThatIsNotAFiniteNumberRestoresTheDefaultAndTheRestAsSaved)
{
    // Both signs and a mixed-case spelling are covered, since text-to-number conversion can accept
    // any of these and yield a value that no range check by comparison would catch.
    for (const auto* damaged : { "nan", "-nan", "NaN", "inf", "-inf" })
    {
        PellavoxAudioProcessor processor;
        setPlain (processor, "dynamics_makeup", 12.0f);
        const auto block = wrapXml (R"(<PARAMETERS drovenaUiContext="null"><PARAM id="dynamics_makeup" value=")"
                                    + juce::String (damaged) + R"("/><PARAM id="reverb_mix" value="0.75"/></PARAMETERS>)");
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::dynamicsMakeup),
                         orbel::infoFor (orbel::Param::dynamicsMakeup).defaultValue) << damaged;
        // One damaged value must not spoil its neighbours: reverb_mix comes later in the same
        // block and still arrives.
        EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::reverbMix), 0.75f) << damaged;
    }
}

TEST (State, RestoredRecordSwitchDoesNotStartARecording)
{
    PellavoxAudioProcessor source;
    setPlain (source, "sampler_enable", 1.0f);
    setPlain (source, "sampler_trigger", 0.0f); // manual: the switch alone would start a capture
    setPlain (source, "sampler_record", 1.0f);
    const auto block = saveState (source);

    PellavoxAudioProcessor processor;
    orbel::test::prepare (processor, 48000.0, 512);
    // Runs a block with the record switch off, so the restore below turns it on in a processor
    // that is already working.
    orbel::test::render (processor, orbel::test::noise (2, 512), 512);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // 2048 samples make four blocks, enough to show that the restored switch does not take effect
    // late either.
    orbel::test::render (processor, orbel::test::noise (2, 2048), 512);
    EXPECT_EQ (processor.sampler.state.load(), 0);

    setPlain (processor, "sampler_record", 0.0f);
    // The off position gets a block of its own. Off and on again between two blocks would leave
    // nothing for the processing to see.
    orbel::test::render (processor, orbel::test::noise (2, 512), 512);
    setPlain (processor, "sampler_record", 1.0f);
    orbel::test::render (processor, orbel::test::noise (2, 512), 512);
    EXPECT_EQ (processor.sampler.state.load(), 2) << "a real switch change after the restore still records";
}
} // namespace

namespace
{
/** A state block around XML text as given, without JUCE's reader ever seeing it: the block
    copyXmlToBinary writes (magic number, text length, text, terminating zero). */
juce::MemoryBlock rawState (const std::string& xmlText)
{
    juce::MemoryOutputStream out;
    // writeInt stores little-endian, which gives the bytes 56 43 32 21 that a saved state begins
    // with. The length that follows leaves out the terminating zero.
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xmlText.size()));
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeated (const std::string& part, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

/** A state holding reverb_mix 0.9, with `elementLevels` levels of elements inside its root and
    a view context of `contextLevels` nested arrays. */
juce::MemoryBlock nestedState (int elementLevels, int contextLevels)
{
    return rawState (R"(<?xml version="1.0" encoding="UTF-8"?>)" "\n"
                     R"(<PARAMETERS drovenaUiContext=")" + repeated ("[", contextLevels) + repeated ("]", contextLevels) + R"(">)"
                     R"(<PARAM id="reverb_mix" value="0.9"/>)"
                     + repeated ("<n>", elementLevels) + repeated ("</n>", elementLevels) + "</PARAMETERS>");
}

struct NestedStateCase
{
    const char* why;
    int elementLevels;
    int contextLevels;
    // True when the block must be accepted, false when it must be refused without a trace.
    bool restores;
};

class NestedState : public testing::TestWithParam<NestedStateCase> {};

// JUCE's XML and JSON readers recurse once per level: a project holding a state 100,000 levels
// deep overflowed the stack of the host's restoring thread. Beyond 64 levels the block is
// refused as a broken one is: nothing changes, and `orbel render --state` reports the
// rejection because the revision stays where it was.
TEST_P (NestedState, BeyondSixtyFourLevelsIsRefusedAndChangesNothing)
{
    const auto& c = GetParam();
    const auto block = nestedState (c.elementLevels, c.contextLevels);

    PellavoxAudioProcessor processor;
    setPlain (processor, "reverb_mix", 0.5f);
    processor.uiContext = juce::var ("kept");
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    if (c.restores)
    {
        EXPECT_EQ (processor.uiRevision.load(), 1) << c.why;
        EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::reverbMix), 0.9f) << c.why;
        // The innermost array is empty, so the type of the outermost is enough to show that the
        // context was parsed.
        EXPECT_TRUE (processor.uiContext.isArray()) << c.why;
    }
    else
    {
        // The whole block is refused even when just one of the two depths is too great: a context
        // 65 deep also keeps the plain reverb_mix value out.
        EXPECT_EQ (processor.uiRevision.load(), 0) << c.why;
        EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::reverbMix), 0.5f) << c.why;
        EXPECT_EQ (processor.uiContext.toString(), "kept") << c.why;
    }
}

// The two depths have separate limits: the first row uses up both at once and still restores. The
// other rows exceed one limit and stay far below the other, so a failure points at the check
// concerned.
INSTANTIATE_TEST_SUITE_P (Cases, NestedState, testing::Values (
    NestedStateCase { "the root and 63 levels of elements, a context 64 deep: at the bound", 63, 64, true },
    NestedStateCase { "the root and 64 levels of elements", 64, 1, false },
    NestedStateCase { "a context 65 deep", 0, 65, false },
    NestedStateCase { "elements 100,000 deep, the crashing project", 100000, 1, false },
    NestedStateCase { "a context 100,000 deep, the crashing project", 0, 100000, false }));
} // namespace
