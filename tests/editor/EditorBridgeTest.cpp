/*
 * Drives a real editor and its connected page from both ends and checks what crosses the bridge
 * between them. A test changes something on one side (a frame from the page, a parameter set as
 * the host would, an audio block, a restored state) and reads the outcome on the other: the host's
 * notification counts, the processor's own values, or the frames in the page's received list. That
 * list only grows while a page lives, so a test takes a mark before its change and searches or
 * counts from there. Checks that something does not arrive need the editor's ticks and the socket
 * turned first, or they would pass too early.
 */
#include "EditorBridgeFixture.h"

#include "ProcessorHarness.h"

#include "webview/LoopbackServer.h"

namespace orbel::test
{
namespace
{
    // These must match the sent names exactly. A wrong name would make a check for zero events
    // pass without testing anything.
    const juce::String parameterSync { "sorvelParameterSync" };
    const juce::String samplerState { "sorvelSamplerState" };
    const juce::String levels { "sorvelLevels" };
    const juce::String impulseResponse { "sorvelImpulseResponse" };

    // A render reaches the page well within this on an idle machine; waiting this long for one
    // that must not come keeps a loaded machine from hiding it, and never fails a good build.
    constexpr int renderAllowanceMs = 3000;

    // Values are normalised, 0 to 1, and stand in the processor's own parameter order, so two
    // snapshots can be compared element by element.
    std::vector<float> parameterValues (const PellavoxAudioProcessor& processor)
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // The peak of the absolute sample values over the whole block, which is what the input meters
    // are compared with.
    float largestMagnitude (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
    }

    // One channel above 1e-5, which is -100 dB, is enough. The "gr" member is left out because it
    // is no signal level. A void payload reads as 0 for each member and so counts as silent.
    bool carriesSignal (const juce::var& levelsPayload)
    {
        for (auto* member : { "inL", "inR", "outL", "outR" })
            if (static_cast<double> (levelsPayload[member]) > 1.0e-5)
                return true;
        return false;
    }
} // namespace

//==============================================================================
TEST_F (EditorBridgeTest, OpeningSendsTheWholePictureOnceAndNoLevels)
{
    // Searching from index 0 also finds frames that arrived before the test body began.
    const auto sync = waitForEvent (parameterSync, 0);
    ASSERT_EQ (page->received.front().name, parameterSync) << "a new page starts from a full sync";

    ASSERT_NE (sync.getDynamicObject(), nullptr);
    const auto& members = sync.getDynamicObject()->getProperties();
    // 79 parameters come first, at indices 0 to 78, followed by the context and the revision at 79
    // and 80. The object keeps the order in which members were added, so adding, removing or
    // moving a parameter means changing these numbers.
    ASSERT_EQ (members.size(), 79 + 2);
    EXPECT_EQ (members.getName (0).toString(), "engine");
    EXPECT_EQ (members.getName (78).toString(), "diagnosticLevel");
    EXPECT_EQ (members.getName (79).toString(), "uiContext");
    EXPECT_EQ (members.getName (80).toString(), "uiRevision");
    EXPECT_TRUE (sync["uiContext"].isVoid()) << "nothing stored yet reaches the page as null";
    // The float literal is deliberate: the parameter holds 5.8f, which is about 5.80000019 as a
    // double, and a plain 5.8 would fail this comparison.
    EXPECT_DOUBLE_EQ (static_cast<double> (sync["reverb_rt_mid"]), 5.8f);

    const auto sampler = waitForEvent (samplerState, 0);
    EXPECT_EQ (static_cast<int> (sampler["state"]), 0);
    EXPECT_EQ (static_cast<double> (sampler["seconds"]), 0.0);

    const auto envelope = waitForEvent (impulseResponse, 0);
    EXPECT_EQ (envelope["kind"].toString(), "measured-dsp-ir");
    EXPECT_EQ (envelope["levelsDb"].size(), 96);
    // 1.2 x (5.8 s x 1.32) + 0.6 s + 32 ms at 48 kHz: 471321 samples
    EXPECT_NEAR (static_cast<double> (envelope["lengthSeconds"]), 9.8191875, 1.0e-9);

    // The ticks give the editor the chance to send something twice, the pumping leaves time for an
    // unwanted second render to finish, and the round trip brings in whatever is still on its way
    // before the counts are read.
    waitForTicks (10);
    pumpFor (renderAllowanceMs);
    roundTrip();
    EXPECT_EQ (countEvents (parameterSync, 0), 1);
    EXPECT_EQ (countEvents (samplerState, 0), 1);
    EXPECT_EQ (countEvents (impulseResponse, 0), 1);
    EXPECT_EQ (countEvents (levels, 0), 0) << "no audio, no meters";
}

//==============================================================================
struct PageEditCase
{
    const char* paramId;
    // In the parameter's plain unit, such as milliseconds or a choice index, not normalised.
    double sentValue;
    // What the parameter holds after snapping or clamping, again in its plain unit.
    double syncedValue;
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints; otherwise failures show the raw bytes of the struct.
void PrintTo (const PageEditCase& edit, std::ostream* out)
{
    *out << edit.paramId << " " << edit.sentValue << " -> " << edit.syncedValue << " (" << edit.why << ")";
}

// GoogleTest builds a new fixture for each case, so an edit in one case never reaches the next.
class PageEditTest : public EditorBridgeTest, public ::testing::WithParamInterface<PageEditCase>
{
};

TEST_P (PageEditTest, BecomesOneGestureComesBackInTheSyncAndARepeatDoesNothing)
{
    const auto& edit = GetParam();
    SCOPED_TRACE (edit.why);

    // Taken before the edit, so that the sync from opening the editor cannot be mistaken for the
    // answer.
    auto from = mark();
    emitEdit (edit.paramId, edit.sentValue);
    const auto sync = waitForEvent (parameterSync, from);

    // The counts are compared without a clear first, so set-up has to leave them at zero. The sync
    // has arrived by now, which means the edit has already been applied.
    EXPECT_EQ (host.gesturesBegun, 1);
    EXPECT_EQ (host.gesturesEnded, 1);
    EXPECT_EQ (host.valueChanges, 1);
    EXPECT_NEAR (static_cast<double> (sync[edit.paramId]), edit.syncedValue, 1.0e-5);

    // The page echoes what it was sent; the same value again must not reach the host.
    host.clear();
    // A new mark leaves the sync caused by the first edit out of the count below.
    from = mark();
    // The original value is repeated, not the synced one: 2.6 for "engine" has to snap to 3 again
    // and be recognised as no change.
    emitEdit (edit.paramId, edit.sentValue);
    // The first round trip makes sure the editor has handled the edit, the ticks let it send a
    // sync if it wants to, and the second round trip brings such a sync to the page. Without any
    // one of these the zero counts could be read too soon.
    roundTrip();
    waitForTicks (2);
    roundTrip();

    EXPECT_EQ (host.gesturesBegun, 0);
    EXPECT_EQ (host.valueChanges, 0);
    EXPECT_EQ (countEvents (parameterSync, from), 0);
}

// The parameter ID becomes the test name, which GoogleTest wants unique and made of letters,
// digits and underscores. A second case for the same parameter therefore needs another way of
// naming.
INSTANTIATE_TEST_SUITE_P (
    Edits, PageEditTest,
    ::testing::Values (PageEditCase { "reverb_size", 0.8, 0.8, "in range" },
                       PageEditCase { "time_delay_a", 250.0, 250.0, "milliseconds, plain" },
                       PageEditCase { "engine_b", 6.0, 6.0, "Dynamics on machine B" },
                       PageEditCase { "engine", 2.6, 3.0, "a choice snaps to its nearest index" },
                       PageEditCase { "sampler_play", 0.7, 1.0, "a switch snaps on" },
                       PageEditCase { "reverb_pre_delay", 5000.0, 180.0, "above the range: clamped to 180 ms" },
                       PageEditCase { "inputGain", -3.0, 0.0, "below the range: clamped to 0" }),
    [] (const auto& info) { return std::string (info.param.paramId); });

//==============================================================================
struct MalformedEditCase
{
    // Used as the test name, so letters and digits only.
    const char* name;
    // The complete text frame, event name included, sent exactly as written.
    const char* frame;
};

void PrintTo (const MalformedEditCase& malformed, std::ostream* out)
{
    *out << malformed.frame;
}

class MalformedEditTest : public EditorBridgeTest, public ::testing::WithParamInterface<MalformedEditCase>
{
};

TEST_P (MalformedEditTest, ChangesNothing)
{
    // Covers all parameters, so an edit that lands on the wrong one is noticed too.
    const auto before = parameterValues (processor);
    const auto from = mark();

    page->sendText (GetParam().frame);
    roundTrip();
    waitForTicks (2);
    roundTrip();

    EXPECT_EQ (parameterValues (processor), before);
    EXPECT_EQ (host.gesturesBegun, 0);
    EXPECT_EQ (host.valueChanges, 0);
    EXPECT_EQ (countEvents (parameterSync, from), 0);
}

// The first three payloads are not objects; the other three are objects without a usable ID, the
// last of them one letter away from a real one.
INSTANTIATE_TEST_SUITE_P (
    Payloads, MalformedEditTest,
    ::testing::Values (MalformedEditCase { "Number", R"({"event":"sorvelParameterChanged","payload":0.5})" },
                       MalformedEditCase { "String", R"({"event":"sorvelParameterChanged","payload":"reverb_size"})" },
                       MalformedEditCase { "Array", R"({"event":"sorvelParameterChanged","payload":["reverb_size",0.5]})" },
                       MalformedEditCase { "NoParamId", R"({"event":"sorvelParameterChanged","payload":{"value":0.5}})" },
                       MalformedEditCase { "EmptyParamId", R"({"event":"sorvelParameterChanged","payload":{"paramId":"","value":0.5}})" },
                       MalformedEditCase { "UnknownParamId", R"({"event":"sorvelParameterChanged","payload":{"paramId":"reverb_sizes","value":0.5}})" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct AutomationCase
{
    const char* paramId;
    float plainValue;
    // Whether the change has to lead to exactly one new envelope, or to none.
    bool rendersEnvelope;
};

void PrintTo (const AutomationCase& automation, std::ostream* out)
{
    *out << automation.paramId << " " << automation.plainValue;
}

class HostAutomationTest : public EditorBridgeTest, public ::testing::WithParamInterface<AutomationCase>
{
};

// Follows one host-side change through both of its effects: the sync, which comes at once, and the
// envelope, which is held back until the settings have been quiet for a while.
TEST_P (HostAutomationTest, SyncsOnTheNextTickAndRendersOnlyForTheReverb)
{
    const auto& automation = GetParam();
    const auto from = mark();

    setPlain (processor, automation.paramId, automation.plainValue);
    waitForTicks (1); // this tick sends the sync and starts the seven-tick wait for a render

    const auto sync = waitForEvent (parameterSync, from);
    EXPECT_NEAR (static_cast<double> (sync[automation.paramId]), automation.plainValue, 1.0e-6);

    // With the tick waited for above this makes seven. The round trip then brings in an envelope
    // that was already sent, so that the zero count covers it.
    waitForTicks (6);
    roundTrip();
    EXPECT_EQ (countEvents (impulseResponse, from), 0) << "still inside the seven quiet ticks";

    // Waiting for the event itself, not for a number of ticks, lets a slow render take its time; a
    // timeout is reported as a failure by the helper.
    if (automation.rendersEnvelope)
        waitForEvent (impulseResponse, from);

    // Shows that nothing follows: no second render for the reverb setting, none at all for the
    // other, and no further sync for either.
    waitForTicks (10);
    pumpFor (renderAllowanceMs);
    roundTrip();
    EXPECT_EQ (countEvents (impulseResponse, from), automation.rendersEnvelope ? 1 : 0);
    EXPECT_EQ (countEvents (parameterSync, from), 1);
}

INSTANTIATE_TEST_SUITE_P (Parameters, HostAutomationTest,
                          ::testing::Values (AutomationCase { "reverb_size", 1.5f, true },
                                             AutomationCase { "space_width", 0.4f, false }),
                          [] (const auto& info) { return std::string (info.param.paramId); });

//==============================================================================
TEST_F (EditorBridgeTest, StateRestoreBringsItsUiContextWithANewRevision)
{
    const auto savedContext = juce::JSON::parse (R"({"familyIndex":2,"bankIndex":4,"programIndex":7,"editMachine":"A","machineAContext":null,"presetLabelKnown":true})");
    page->emit ("drovenaUiContext", savedContext);
    // The context has to be stored in the processor before its state is taken, and only a round
    // trip guarantees that.
    roundTrip();
    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);

    // Only the page's context differs from the saved state, so only the new revision can
    // bring a sync.
    page->emit ("drovenaUiContext", juce::JSON::parse (R"({"familyIndex":5})"));
    roundTrip();
    // Read after the second context has been handled, so the difference checked below comes from
    // the restore alone.
    const auto revisionBefore = processor.uiRevision.load();
    const auto from = mark();

    processor.setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));
    const auto sync = waitForEvent (parameterSync, from);

    EXPECT_EQ (static_cast<int> (sync["uiRevision"]), revisionBefore + 1);
    // JUCE compares var objects by identity, so equal contents in two objects would not match;
    // their JSON text does. This also requires the members to keep their order.
    EXPECT_EQ (juce::JSON::toString (sync["uiContext"], true), juce::JSON::toString (savedContext, true));
}

//==============================================================================
struct UiContextCase
{
    const char* name;
    const char* json;
};

void PrintTo (const UiContextCase& context, std::ostream* out)
{
    *out << context.json;
}

// Covers contexts the page reports itself, as opposed to those that a restored state brings.
class UiContextTest : public EditorBridgeTest, public ::testing::WithParamInterface<UiContextCase>
{
};

TEST_P (UiContextTest, IsStoredVerbatimWithoutASync)
{
    // The first case holds Korean text as UTF-8 bytes, which a plain conversion from char* would
    // not decode as such.
    const auto context = juce::JSON::parse (juce::String::fromUTF8 (GetParam().json));
    const auto revisionBefore = processor.uiRevision.load();
    const auto from = mark();

    page->emit ("drovenaUiContext", context);
    roundTrip();
    waitForTicks (2);
    roundTrip();

    juce::var stored;
    {
        // Held only while the value is taken; the comparison runs outside the lock.
        const juce::ScopedLock lock (processor.uiContextLock);
        stored = processor.uiContext;
    }
    EXPECT_EQ (juce::JSON::toString (stored, true), juce::JSON::toString (context, true));
    // A raised revision marks a restore. The page's own report must not raise it, or its context
    // would come straight back to it in a sync.
    EXPECT_EQ (processor.uiRevision.load(), revisionBefore);
    EXPECT_EQ (countEvents (parameterSync, from), 0);
}

// The context need not be an object: an array, a string or a bare number has to come back
// unchanged as well.
INSTANTIATE_TEST_SUITE_P (
    Payloads, UiContextTest,
    ::testing::Values (UiContextCase { "PageContext", R"({"familyIndex":0,"bankIndex":3,"programIndex":9,"editMachine":"B","machineAContext":{"familyIndex":1,"bankIndex":0,"programIndex":2},"presetLabelKnown":false,"note":"리버브 \u00e9"})" },
                       UiContextCase { "Array", R"([1,"two",{"three":3.5}])" },
                       UiContextCase { "String", R"("just text")" },
                       UiContextCase { "Number", "42.25" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (EditorBridgeTest, LevelsFlowWithSignalThenExactlyOneMoreAfterIt)
{
    // The same block is used in each pass, so the expected peaks stay the same.
    const auto block = noise (2, blockSize, 0.5f);
    // Index just past the last levels frame that carried signal; each search starts here.
    size_t afterSignal = mark();

    for (int frame = 0; frame < 3; ++frame)
    {
        // Only one block is fed before each search, so the reported peak can come from no other
        // audio than this block.
        processBlock (block);

        // Ticks that found no new block in between may have sent silent levels; skip those.
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    // The condition runs again after each turn of the loop and
                                    // rescans from the same index until it finds a match. It then
                                    // moves the index past that frame, which is why the match is
                                    // read at afterSignal - 1 below.
                                    for (auto index = afterSignal; index < page->received.size(); ++index)
                                    {
                                        const auto& event = page->received[index];
                                        if (event.name == levels && carriesSignal (event.payload))
                                        {
                                            afterSignal = index + 1;
                                            return true;
                                        }
                                    }
                                    return false;
                                }));

        const auto& signalLevels = page->received[afterSignal - 1].payload;
        EXPECT_FLOAT_EQ (static_cast<float> (signalLevels["inL"]), largestMagnitude (block, 0));
        EXPECT_FLOAT_EQ (static_cast<float> (signalLevels["inR"]), largestMagnitude (block, 1));
        EXPECT_EQ (static_cast<double> (signalLevels["gr"]), 0.0) << "no machine runs Dynamics";
    }

    // The host stops calling: the next tick reports the silence once, later ticks say nothing.
    waitForEvent (levels, afterSignal);
    // Without these ticks a count of one would only show that the first silent frame arrived, not
    // that no second one follows.
    waitForTicks (4);
    roundTrip();

    const auto sent = payloadsOf (levels, afterSignal);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_FALSE (carriesSignal (sent.front()));
}

//==============================================================================
TEST_F (EditorBridgeTest, RecordingThatEndsOnItsOwnGoesFromRecordingToHeld)
{
    setPlain (processor, "sampler_enable", 1.0f);
    setPlain (processor, "sampler_trigger", 0.0f); // Manual: recording starts with the switch
    setPlain (processor, "sampler_length", 0.25f);
    const auto block = noise (2, blockSize, 0.25f);
    processBlock (block); // the sampler sees the record switch off first

    // Taken after the priming block, so the list begins with the states that the record switch
    // causes.
    const auto from = mark();
    setPlain (processor, "sampler_record", 1.0f);
    processBlock (block);
    const auto recording = waitForEvent (samplerState, from);
    EXPECT_EQ (static_cast<int> (recording["state"]), 2);
    EXPECT_EQ (static_cast<double> (recording["seconds"]), 0.0) << "the length is known only once the capture ends";

    // 0.25 s at 48 kHz: 12000 samples, reached within the 24 further blocks of 512
    for (int i = 0; i < 24; ++i)
        processBlock (block);

    // The block after the switch and these 24 make 25 x 512 = 12800 samples. The 12000 needed are
    // reached in the 24th of them (23 x 512 = 11776), so the capture is over when the ticks read
    // the state.
    waitForTicks (2);
    roundTrip();
    const auto states = payloadsOf (samplerState, from);
    // Exactly two: a repeated recording state, or one in between, would fail here.
    ASSERT_EQ (states.size(), 2u);
    EXPECT_EQ (static_cast<int> (states[1]["state"]), 3);
    EXPECT_NEAR (static_cast<double> (states[1]["seconds"]), 0.25, 1.0e-6);
}

//==============================================================================
TEST_F (EditorBridgeTest, UnchangedSettingsGetTheLastEnvelopeAgainWithoutARender)
{
    // The longest render there is (40 s of reverb) takes far longer than the tick and round
    // trip that an answer from the last render needs.
    setPlain (processor, "reverb_rt_mid", 24.0f);
    setPlain (processor, "reverb_bass_mult", 2.4f);
    setPlain (processor, "reverb_pre_delay", 180.0f);
    // The message loop has not turned since the three settings changed, so no envelope for them
    // can lie before this mark.
    const auto longest = waitForEvent (impulseResponse, mark());
    EXPECT_DOUBLE_EQ (static_cast<double> (longest["lengthSeconds"]), 40.0);
    const auto rendered = juce::JSON::toString (longest);

    const auto askedFrom = mark();
    page->emit ("sorvelRequestImpulseResponse", juce::JSON::parse (R"({"family":"reverb"})"));
    // Brings the request to the editor before the tick that has to answer it; the round trip after
    // the tick brings the answer back.
    roundTrip();
    waitForTicks (1);
    roundTrip();
    ASSERT_EQ (countEvents (impulseResponse, askedFrom), 1) << "answered by the first tick after the request";
    EXPECT_EQ (juce::JSON::toString (payloadsOf (impulseResponse, askedFrom).front()), rendered);

    // The new page connects before the old one is destroyed, so the bridge has two pages for a
    // moment. The new page's list starts empty, hence the searches from index 0 below.
    page = std::make_unique<PageConnection> (editor->getPanelUrl());
    waitForEvent (parameterSync, 0);
    roundTrip();
    waitForTicks (1);
    roundTrip();
    ASSERT_EQ (countEvents (impulseResponse, 0), 1) << "a page that connects has its envelope by its first ticks";
    EXPECT_EQ (juce::JSON::toString (payloadsOf (impulseResponse, 0).front()), rendered);

    // One millisecond away from the rendered setting, the case where reusing the last envelope
    // would be easiest to miss.
    setPlain (processor, "reverb_pre_delay", 179.0f);
    const auto changedFrom = mark();
    const auto changed = juce::JSON::toString (waitForEvent (impulseResponse, changedFrom));
    EXPECT_NE (changed, rendered) << "a changed setting is rendered afresh";
}

//==============================================================================
TEST_F (EditorBridgeTest, ClosingDuringARenderReturnsWithinTheBoundAndSendsNothingMore)
{
    // The longest render there is: 40 s of reverb.
    setPlain (processor, "reverb_rt_mid", 24.0f);
    setPlain (processor, "reverb_bass_mult", 2.4f);
    setPlain (processor, "reverb_pre_delay", 180.0f);
    waitForTicks (1); // takes the changes, so that they do not postpone the page's request

    const auto from = mark();
    page->emit ("sorvelRequestImpulseResponse", juce::JSON::parse (R"({"family":"reverb"})"));
    waitForEvent (samplerState, from); // sent by the tick that starts the render
    // Counts everything received so far, of any kind, for comparison after the close.
    const auto received = mark();

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    // Runs on the message thread while the render is in progress; the time measured includes
    // whatever the destructor waits for.
    editor.reset();
    const auto closingMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    EXPECT_LT (closingMs, 4000.0);

    // The result is not used here, because the check of isOpen below fails if the socket never
    // closed.
    pumpUntil ([&] { return ! page->isOpen(); });
    pumpFor (200); // a result posted just before the close would be dropped here
    EXPECT_FALSE (page->isOpen());
    EXPECT_EQ (countEvents (impulseResponse, from), 0);
    EXPECT_EQ (page->received.size(), received) << "nothing reaches the page once closing began";
}

//==============================================================================
// What a misbehaving page, or a local process that has the token, sends over the bridge.

TEST_F (EditorBridgeTest, AReportWithANulInItsTextIsSaved)
{
    // JUCE's reader refused the escape, the frame was dropped and the form stayed on "Saving…".
    const auto from = mark();
    // In the raw string the escape stays six characters of JSON text, so no actual NUL byte is in
    // the frame.
    page->sendText (R"({"event":"drovenaSaveFeedback","payload":{"kind":"report","title":"NUL","details":"before\u0000after","attachments":[]}})");
    const auto reply = waitForEvent ("drovenaFeedbackSaved", from);

    EXPECT_TRUE (static_cast<bool> (reply["ok"])) << juce::JSON::toString (reply);
    const juce::File folder (reply["path"].toString());
    // The three bytes are U+FFFD, the replacement character, in UTF-8. The literal is split
    // because "a" and "f" are hex digits and would otherwise be read as part of the last escape.
    EXPECT_TRUE (folder.getChildFile ("report.json").loadFileAsString().contains (juce::String::fromUTF8 ("before\xEF\xBF\xBD" "after")));
    // The save wrote a real folder to disk, which would stay behind after the run.
    folder.deleteRecursively();
}

TEST_F (EditorBridgeTest, ASaveOverTheMessageLimitIsAnsweredTooLargeAndThePageStaysConnected)
{
    // 10 MiB of attachments with 2.8 MB of details came to over 16 MiB: the socket closed (1009)
    // without an answer and the form stayed on "Saving…" for good.
    std::string frame = R"({"event":"drovenaSaveFeedback","payload":{"kind":"report","title":"big","details":")";
    // The details alone fill the limit, so with the JSON around them the frame is certain to
    // exceed it, whatever the limit is set to.
    frame += std::string (LoopbackServer::maxMessageBytes, 'x');
    frame += R"(","attachments":[]}})";

    const auto from = mark();
    page->sendText (frame);
    const auto reply = waitForEvent ("drovenaFeedbackSaved", from);

    EXPECT_FALSE (static_cast<bool> (reply["ok"]));
    EXPECT_EQ (reply["error"].toString(), "Report is too large");
    EXPECT_TRUE (page->isOpen());
    emitEdit ("reverb_mix", 0.25);
    roundTrip();
    // Read straight from the processor: after the round trip the edit has been applied, and no
    // tick or sync is needed.
    EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::reverbMix), 0.25f) << "the same connection carries on";
}

TEST_F (EditorBridgeTest, AnEventNested100000DeepIsIgnoredAndTheBridgeCarriesOn)
{
    // 200 KB that overflowed the message thread's stack in JUCE's JSON reader.
    page->sendText (R"({"event":"sorvelParameterChanged","payload":)" + std::string (100000, '[') + std::string (100000, ']') + "}");
    // Sent after the nested frame, and the order is kept, so once this value has arrived the
    // nested frame has been dealt with too.
    emitEdit ("reverb_mix", 0.25);
    roundTrip();
    EXPECT_FLOAT_EQ (processor.readParameter (orbel::Param::reverbMix), 0.25f);
    EXPECT_TRUE (page->isOpen());
}

struct RefusedUiContextCase
{
    const char* name;
    // Owns its text, because the long payloads are put together at run time.
    std::string payload;
};

// Prints the name only; the payloads run to tens of thousands of characters.
void PrintTo (const RefusedUiContextCase& context, std::ostream* out)
{
    *out << context.name;
}

class RefusedUiContextTest : public EditorBridgeTest, public ::testing::WithParamInterface<RefusedUiContextCase>
{
};

// A context 30,000 deep was kept, sent back in every sync and written into the saved state,
// which then crashed the restore.
TEST_P (RefusedUiContextTest, KeepsTheContextItHadAndTheSavedStateRestores)
{
    // Stored first, so that a refused context can be told from one that cleared or replaced it.
    const auto kept = juce::JSON::parse (R"({"familyIndex":3,"bankIndex":1})");
    page->emit ("drovenaUiContext", kept);
    roundTrip();

    page->sendText (R"({"event":"drovenaUiContext","payload":)" + GetParam().payload + "}");
    roundTrip();

    juce::var stored;
    {
        const juce::ScopedLock lock (processor.uiContextLock);
        stored = processor.uiContext;
    }
    EXPECT_EQ (juce::JSON::toString (stored, true), juce::JSON::toString (kept, true));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // A second processor without an editor, so the restore depends on nothing but the saved bytes.
    PellavoxAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // A restore raises the revision, so this shows that it ran through to that step.
    EXPECT_EQ (restored.uiRevision.load(), 1);
}

// The second payload is 64 deep by itself and 65 with the frame's object around it. The third is
// 65536 letters plus 11 characters of JSON, 65547 bytes, so it is refused for its size and not for
// its depth.
INSTANTIATE_TEST_SUITE_P (
    Payloads, RefusedUiContextTest,
    ::testing::Values (RefusedUiContextCase { "ThirtyThousandDeep", std::string (30000, '[') + std::string (30000, ']') },
                       RefusedUiContextCase { "SixtyFourDeepInTheFrame", std::string (64, '[') + std::string (64, ']') },
                       RefusedUiContextCase { "Over64KiB", R"({"note":")" + std::string (64 * 1024, 'n') + R"("})" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace orbel::test
