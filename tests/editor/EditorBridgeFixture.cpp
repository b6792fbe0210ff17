#include "EditorBridgeFixture.h"

#include "ProcessorHarness.h"

#include <optional>

// JUCE's own plug-in wrappers turn the Linux message loop one step at a time through this
// function; the build has no modal loops, so MessageManager::runDispatchLoopUntil is not there.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orbel::test
{
namespace
{
    constexpr float tickMarker = 1.0e-7f; // below the meters' 1e-5 signal threshold: no levels event
    constexpr int openingAttempts = 5;
    const char* const probeParameterId = "diagnosticLevel";

    /** Records, when the page's first edit reaches the processor, whether the editor had ticked. */
    struct FirstTickProbe : juce::AudioProcessorValueTreeState::Listener
    {
        explicit FirstTickProbe (const std::atomic<float>& hold) : tickedHold (hold) {}

        void parameterChanged (const juce::String&, float) override
        {
            if (! tickHadRun)
                tickHadRun = tickedHold.load() != tickMarker;
        }

        const std::atomic<float>& tickedHold;
        std::optional<bool> tickHadRun;
    };
} // namespace

void EditorBridgeTest::SetUp()
{
    prepare (processor, sampleRate, blockSize);
    processor.addListener (&host);
    openEditor();
}

void EditorBridgeTest::TearDown()
{
    if (HasFailure() && page != nullptr)
        ADD_FAILURE() << "the page's frames are in " << writeReceivedFrames();

    closeEditor();
    processor.removeListener (&host);
}

std::string EditorBridgeTest::writeReceivedFrames() const
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (test->test_suite_name()) + "." + test->name() + ".frames.txt";
    const auto file = juce::File (ORBEL_TEST_OUTPUT_DIR).getChildFile (juce::File::createLegalFileName (name));
    juce::String lines;

    for (const auto& event : page->received)
        lines << event.name << " " << juce::JSON::toString (event.payload, true) << "\n";

    file.replaceWithText (lines);
    return file.getFullPathName().toStdString();
}

void EditorBridgeTest::openEditor()
{
    for (int attempt = 0; attempt < openingAttempts; ++attempt)
    {
        if (openWithPageAnnouncedBeforeFirstTick (attempt))
        {
            waitForEvent ("sorvelParameterSync", 0);
            waitForEvent ("sorvelSamplerState", 0);
            waitForEvent ("sorvelImpulseResponse", 0);
            host.clear();

            if (HasFailure())
                FAIL() << "the page did not get the opening frames";
            return;
        }
    }

    FAIL() << "the editor ticked before the page was announced in all " << openingAttempts << " openings";
}

/** A page is announced to the editor before the server reads its first frame, so when that
    frame reaches the processor the announcement has been handled. Had the first tick run
    before it, the tick's render would still be busy when the announcement asks for one, and
    the page would get two envelopes at opening; the tests count envelopes, so such an
    opening (a scheduler hiccup on a loaded machine) is done again. */
bool EditorBridgeTest::openWithPageAnnouncedBeforeFirstTick (int attempt)
{
    processor.inputPeakLeft.store (tickMarker);
    editor = std::make_unique<PellavoxAudioProcessorEditor> (
        processor, PanelHosting { true, 0, juce::File (ORBEL_TEST_OUTPUT_DIR).getChildFile ("feedback") });
    page = std::make_unique<PageConnection> (editor->getPanelUrl());

    FirstTickProbe probe { processor.inputPeakLeft };
    processor.parameters.addParameterListener (probeParameterId, &probe);
    emitEdit (probeParameterId, -7.0 - attempt); // a new value each attempt, so that it is a change
    const bool edited = pumpUntil ([&] { return probe.tickHadRun.has_value(); });
    processor.parameters.removeParameterListener (probeParameterId, &probe);

    if (edited && ! *probe.tickHadRun)
        return true;

    closeEditor();
    return false;
}

void EditorBridgeTest::closeEditor()
{
    editor.reset();
    page.reset();
}

bool EditorBridgeTest::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        const bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);
        const bool received = page != nullptr && page->poll();

        if (! dispatched && ! received)
            juce::Thread::sleep (1);
    }

    return true;
}

void EditorBridgeTest::pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

juce::var EditorBridgeTest::waitForEvent (const juce::String& eventName, size_t from)
{
    if (page == nullptr)
        return {};

    size_t index = from;
    const bool arrived = pumpUntil ([&]
                                    {
                                        for (; index < page->received.size(); ++index)
                                            if (page->received[index].name == eventName)
                                                return true;
                                        return false;
                                    });

    if (! arrived)
    {
        ADD_FAILURE() << "no \"" << eventName << "\" reached the page within " << defaultTimeoutMs << " ms";
        return {};
    }

    return page->received[index].payload;
}

void EditorBridgeTest::waitForTicks (int count)
{
    for (int tick = 0; tick < count; ++tick)
    {
        processor.inputPeakLeft.store (tickMarker);

        if (! pumpUntil ([&] { return processor.inputPeakLeft.load() != tickMarker; }))
        {
            ADD_FAILURE() << "the editor stopped ticking";
            return;
        }
    }
}

void EditorBridgeTest::roundTrip()
{
    const auto from = mark();
    page->emit ("drovenaSaveFeedback", juce::var()); // refused at once: no report is written
    waitForEvent ("drovenaFeedbackSaved", from);
}

int EditorBridgeTest::countEvents (const juce::String& eventName, size_t from) const
{
    return static_cast<int> (payloadsOf (eventName, from).size());
}

std::vector<juce::var> EditorBridgeTest::payloadsOf (const juce::String& eventName, size_t from) const
{
    std::vector<juce::var> payloads;

    for (auto index = from; index < page->received.size(); ++index)
        if (page->received[index].name == eventName)
            payloads.push_back (page->received[index].payload);

    return payloads;
}

void EditorBridgeTest::emitEdit (const juce::String& paramId, double value)
{
    juce::DynamicObject::Ptr edit = new juce::DynamicObject();
    edit->setProperty ("paramId", paramId);
    edit->setProperty ("value", value);
    page->emit ("sorvelParameterChanged", juce::var (edit.get()));
}

void EditorBridgeTest::processBlock (const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> block (input);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
}
} // namespace orbel::test
