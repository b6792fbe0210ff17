/*
 * Links the embedded web page to the audio processor. Page events reach the handlers set up in
 * createWebViewOptions, which change parameters, store the page's context or save feedback. In the
 * other direction changes mostly just raise flags, and a timer turns these into events: parameter
 * sync, sampler state, levels and the reverb's envelope. The envelope is rendered on a one-thread
 * pool, then delivered and kept on the message thread. A page that connects gets the sync, the
 * sampler state and the envelope afresh.
 */
#include "PluginEditor.h"

#include "editor/FeedbackReportWriter.h"
#include "editor/ImpulseResponsePreview.h"
#include "editor/PageParameterEdit.h"
#include "editor/PageResources.h"

using orbel::Param;

namespace
{
/** The parameters the page shows, in the order the sync lists them; the editor listens to
    exactly these. The legacy parameters and the channel switches are not among them. */
constexpr Param syncedParameterIds[] = {
    Param::engine, Param::engineB, Param::machineRouting,
    Param::reverbRtMid, Param::reverbSize, Param::reverbShape, Param::reverbSpread, Param::reverbPreDelay,
    Param::reverbDiffusion, Param::reverbBassMult, Param::reverbHighCut, Param::reverbChorus, Param::reverbRandom,
    Param::reverbMix,
    Param::spaceRoomMap, Param::spaceEarlyLevel, Param::spaceWidth, Param::spaceDepth, Param::spaceWallTone,
    Param::spaceGate, Param::spaceMotion, Param::spaceWetMix,
    Param::timeDelayA, Param::timeDelayB, Param::timeFeedbackA, Param::timeFeedbackB, Param::timeXFeedback,
    Param::timePanMotion, Param::timeDiffusion, Param::timeMix,
    Param::pitchPitch, Param::pitchFine, Param::pitchChorusDepth, Param::pitchDopplerSpeed, Param::pitchDistance,
    Param::pitchTraceWidth, Param::pitchFeedback, Param::pitchMix,
    Param::masteringInputTrim, Param::masteringWidth, Param::masteringMSBalance, Param::masteringLRSwap,
    Param::masteringEqFreq, Param::masteringEqGain, Param::masteringEqQ, Param::masteringOutput,
    Param::dynamicsThreshold, Param::dynamicsRatio, Param::dynamicsAttack, Param::dynamicsRelease,
    Param::dynamicsKnee, Param::dynamicsGate, Param::dynamicsSidechain, Param::dynamicsMakeup,
    Param::classicBandSplit1, Param::classicBandSplit2, Param::classicBandSplit3, Param::classicDelayA,
    Param::classicDelayB, Param::classicFeedback, Param::classicCrossfeed, Param::classicMix,
    Param::samplerEnable, Param::samplerPosition, Param::samplerChannels, Param::samplerLength,
    Param::samplerTrigger, Param::samplerThreshold, Param::samplerMark, Param::samplerRate, Param::samplerFade,
    Param::samplerRecord, Param::samplerPlay, Param::samplerMix,
    Param::inputGain, Param::outputGain, Param::diagnosticMode, Param::diagnosticFrequency, Param::diagnosticLevel,
};
// Of the 87 parameters, five legacy ones and three channel switches are left out, which gives 79.
// A new parameter must also be listed here before the page hears of its changes.
static_assert (std::size (syncedParameterIds) == 79);

// The page's script must use the same names, or an event finds no listener. The first four come
// from the page, the other five go to it.
const juce::Identifier parameterChangedEvent ("sorvelParameterChanged");
const juce::Identifier requestImpulseResponseEvent ("sorvelRequestImpulseResponse");
const juce::Identifier uiContextEvent ("drovenaUiContext");
const juce::Identifier saveFeedbackEvent ("drovenaSaveFeedback");
const juce::Identifier parameterSyncEvent ("sorvelParameterSync");
const juce::Identifier samplerStateEvent ("sorvelSamplerState");
const juce::Identifier levelsEvent ("sorvelLevels");
const juce::Identifier impulseResponseEvent ("sorvelImpulseResponse");
const juce::Identifier feedbackSavedEvent ("drovenaFeedbackSaved");

constexpr int timerIntervalMs = 33;
constexpr int ticksBeforeImpulseRender = 7;
// Linear amplitude, equal to -100 dB; peaks at or below it count as silence.
constexpr float signalThreshold = 1.0e-5f;
constexpr float samplerSecondsThreshold = 0.05f;
// Both resize limits have this ratio, as 2130 by 1290 is 1.5 times 1420 by 860, so it can be kept
// at either end.
constexpr double editorAspectRatio = 1420.0 / 860.0;
// The page's view (family, bank, program, machine) takes a few hundred bytes; the context goes
// back to the page in every sync and into every saved state, so a page cannot make it large.
constexpr size_t maxUiContextBytes = 64 * 1024;

std::optional<orbel::BridgedWebBrowser::Resource> providePageResource (const juce::String& path)
{
    auto resource = orbel::lookupResource (path);
    if (! resource)
        return std::nullopt;
    return orbel::BridgedWebBrowser::Resource { std::move (resource->data), resource->mimeType };
}
} // namespace

PellavoxAudioProcessorEditor::PellavoxAudioProcessorEditor (PellavoxAudioProcessor& processor)
    : PellavoxAudioProcessorEditor (processor, PanelHosting {})
{
}

PellavoxAudioProcessorEditor::PellavoxAudioProcessorEditor (PellavoxAudioProcessor& processor, const PanelHosting& hosting)
    : AudioProcessorEditor (processor),
      audioProcessor (processor),
      feedbackRoot (hosting.feedbackRoot == juce::File() ? orbel::defaultFeedbackReportRoot() : hosting.feedbackRoot),
      webView (createWebViewOptions (hosting))
{
    addAndMakeVisible (webView);

    setResizable (true, true);
    setResizeLimits (1420, 860, 2130, 1290);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio (editorAspectRatio);
    setSize (1420, 860);

    for (auto param : syncedParameterIds)
        audioProcessor.parameters.addParameterListener (orbel::infoFor (param).id, this);

    webView.goToURL (webView.getResourceProviderRoot());
    startTimer (timerIntervalMs);
    impulseCountdown = 1; // the first tick renders the reverb's envelope without being asked
}

PellavoxAudioProcessorEditor::~PellavoxAudioProcessorEditor()
{
    // The timer and the listeners go first, so no tick can start another render while the pool is
    // being emptied.
    stopTimer();
    for (auto param : syncedParameterIds)
        audioProcessor.parameters.removeParameterListener (orbel::infoFor (param).id, this);

    // A running job reads impulseCancel through a plain pointer. The flag therefore goes up before
    // the wait, which gives the job up to 4000 ms to notice it and return.
    impulseCancel.store (true, std::memory_order_release);
    jobPool.removeAllJobs (true, 4000);
}

orbel::BridgedWebBrowser::Options PellavoxAudioProcessorEditor::createWebViewOptions (const PanelHosting& hosting)
{
    return orbel::BridgedWebBrowser::Options()
        .withNativeIntegrationEnabled()
        .withHeadless (hosting.headless)
        .withPort (hosting.port)
        .withEventListener (uiContextEvent, [this] (const juce::var& payload) { handleUiContext (payload); })
        .withEventListener (saveFeedbackEvent, [this] (const juce::var& payload) { handleSaveFeedback (payload); })
        .withOversizedEventListener (saveFeedbackEvent, [this] {
            // The refusal uses the same event as the reply to a normal save, so the page needs
            // only one listener for both.
            webView.emitEventIfBrowserIsVisible (feedbackSavedEvent, orbel::tooLargeFeedbackReply (feedbackRoot));
        })
        .withResourceProvider (providePageResource)
        .withEventListener (parameterChangedEvent, [this] (const juce::var& payload) { handleParameterChanged (payload); })
        .withEventListener (requestImpulseResponseEvent, [this] (const juce::var&) { handleImpulseResponseRequest(); })
        // Whatever was sent before this page connected reached no page: start it afresh.
        .withPageConnectedListener ([this] { handleImpulseResponseRequest(); });
}

void PellavoxAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff070a0c));
}

void PellavoxAudioProcessorEditor::resized()
{
    webView.setBounds (getLocalBounds());
}

//==============================================================================
void PellavoxAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float)
{
    // May be called on the audio thread, so it only raises flags and leaves the sending to the
    // timer. Ten changes between two ticks thus cost one sync. Each reverb change also restarts
    // the quiet period in scheduleImpulseResponse.
    syncPending.store (true, std::memory_order_release);
    if (parameterID.startsWith ("reverb_"))
        impulseRequested.store (true, std::memory_order_release);
}

// A payload without a value counts as 0.0; one that is not an object, has no id or names an
// unknown parameter is dropped without a reply.
void PellavoxAudioProcessorEditor::handleParameterChanged (const juce::var& payload)
{
    if (! payload.isObject())
        return;

    const auto paramId = payload["paramId"].toString();
    if (paramId.isEmpty())
        return;

    auto* parameter = audioProcessor.parameters.getParameter (paramId);
    if (parameter == nullptr)
        return;

    orbel::applyPageValue (*parameter, payload.hasProperty ("value") ? static_cast<double> (payload["value"]) : 0.0);
}

void PellavoxAudioProcessorEditor::handleImpulseResponseRequest()
{
    // Makes the next tick send again: the sync, the sampler state, since -1 matches none of the
    // states 0 to 3, and the envelope, since a countdown of 1 runs out at once. A reverb change
    // flagged in the meantime still brings back the seven-tick wait.
    syncPending.store (true, std::memory_order_release);
    lastSamplerState = -1;
    impulseCountdown = 1;
}

void PellavoxAudioProcessorEditor::handleUiContext (const juce::var& payload)
{
    // Its nesting is bounded already, by the bridge's limit on the frame around it.
    if (juce::JSON::toString (payload, true).getNumBytesAsUTF8() > maxUiContextBytes)
        return;

    // The new context replaces the former one as a whole. An oversized one has already returned
    // above and leaves the former in place.
    const juce::ScopedLock lock (audioProcessor.uiContextLock);
    audioProcessor.uiContext = payload;
}

void PellavoxAudioProcessorEditor::handleSaveFeedback (const juce::var& payload)
{
    webView.emitEventIfBrowserIsVisible (feedbackSavedEvent, orbel::saveFeedback (payload, feedbackRoot));
}

//==============================================================================
void PellavoxAudioProcessorEditor::timerCallback()
{
    const int revision = audioProcessor.uiRevision.load();
    if (revision != lastUiRevision)
    {
        lastUiRevision = revision;
        syncPending.store (true, std::memory_order_release);
    }

    // The flag is cleared before the values are read. A change that lands while the sync is being
    // built raises it again and goes out on the next tick; clearing it afterwards would lose that
    // change.
    if (syncPending.exchange (false, std::memory_order_acq_rel))
        sendParameterSync();

    scheduleImpulseResponse();
    sendSamplerStateIfChanged();
    sendLevels();
}

void PellavoxAudioProcessorEditor::sendParameterSync()
{
    // The values are in each parameter's own range, not normalised to 0..1. The released object
    // passes to the var, which counts its references.
    auto sync = std::make_unique<juce::DynamicObject>();
    for (auto param : syncedParameterIds)
        sync->setProperty (orbel::infoFor (param).id, static_cast<double> (audioProcessor.readParameter (param)));

    // Only the copy is taken under the lock; the event is built and sent outside it, so nobody
    // waits on the web view.
    juce::var context;
    {
        const juce::ScopedLock lock (audioProcessor.uiContextLock);
        context = audioProcessor.uiContext;
    }
    sync->setProperty ("uiContext", context);
    sync->setProperty ("uiRevision", audioProcessor.uiRevision.load());

    webView.emitEventIfBrowserIsVisible (parameterSyncEvent, juce::var (sync.release()));
}

void PellavoxAudioProcessorEditor::scheduleImpulseResponse()
{
    // A render waits for seven quiet ticks, so sweeping a reverb control starts none.
    if (impulseRequested.exchange (false, std::memory_order_acq_rel))
    {
        // For a change seen at tick 0, ticks 1 to 6 bring the countdown from 7 down to 1, and tick
        // 7, about 231 ms later, goes on to render. Another change at tick 4 moves that to tick
        // 11.
        impulseCountdown = ticksBeforeImpulseRender;
        return;
    }
    if (impulseCountdown == 0 || --impulseCountdown > 0)
        return;

    // Claims the single render slot in one atomic step. The exchange succeeds only if the slot
    // still holds the value of `idle`, so that has to start as false.
    bool idle = false;
    if (! impulseJobRunning.compare_exchange_strong (idle, true, std::memory_order_acq_rel))
    {
        impulseRequested.store (true, std::memory_order_release); // retried once the running render is delivered
        return;
    }

    // Cleared before the settings are collected, since this answer covers the changes so far. A
    // later change raises the flag again and gets an answer of its own.
    impulseRequested.store (false, std::memory_order_release);
    if (resendRenderedImpulseResponse())
        impulseJobRunning.store (false, std::memory_order_release);
    else
        startImpulseResponseJob();
}

// The render is a pure function of the settings and the rate: when neither has changed since
// the last one, its envelope is the answer, at once. A page that connects or asks again (the
// page asks after each restore) then sees its envelope without another render.
bool PellavoxAudioProcessorEditor::resendRenderedImpulseResponse()
{
    // Settings and rate must both match exactly. Before the first delivery there is nothing to
    // resend, and the caller starts a render.
    if (! lastImpulseResponse || lastImpulseResponse->settings != audioProcessor.collectReverbParameters()
        || lastImpulseResponse->sampleRate != audioProcessor.currentSampleRate)
        return false;

    webView.emitEventIfBrowserIsVisible (impulseResponseEvent, lastImpulseResponse->payload);
    return true;
}

void PellavoxAudioProcessorEditor::startImpulseResponseJob()
{
    // The job carries its own copy of the settings and the rate, so the envelope stays paired with
    // what it was rendered from even if a control moves meanwhile.
    RenderedImpulseResponse render { audioProcessor.collectReverbParameters(), audioProcessor.currentSampleRate, {} };
    jobPool.addJob ([editor = juce::Component::SafePointer<PellavoxAudioProcessorEditor> (this),
                     render = std::move (render),
                     cancel = &impulseCancel]() mutable
    {
        auto result = orbel::renderImpulseResponse (render.settings, render.sampleRate, *cancel);
        if (! result || cancel->load (std::memory_order_acquire))
            return;

        render.payload = std::move (*result);
        // Delivery moves to the message thread, where the timer also reads lastImpulseResponse, so
        // that needs no lock. If the editor has gone by then, the safe pointer is null and the
        // result is dropped.
        juce::MessageManager::callAsync ([editor, render = std::move (render)]
        {
            if (auto* target = editor.getComponent())
            {
                target->webView.emitEventIfBrowserIsVisible (impulseResponseEvent, render.payload);
                target->lastImpulseResponse = render;
                // Freed last, so a waiting request finds the new envelope already kept and can
                // resend it if the settings still match.
                target->impulseJobRunning.store (false, std::memory_order_release);
            }
        });
    });
}

void PellavoxAudioProcessorEditor::sendSamplerStateIfChanged()
{
    const auto& sampler = audioProcessor.sampler;
    const int coreState = sampler.state.load();
    const int recordedLength = sampler.recordedLength.load();

    // Core states 1 and 2 pass through; another one becomes 3 if something is recorded and 0 if
    // not.
    int state = 0;
    if (coreState == 2 || coreState == 1)
        state = coreState;
    else if (recordedLength > 0)
        state = 3;

    const double sampleRate = sampler.getSampleRate();
    const float seconds = sampleRate > 0.0 ? static_cast<float> (recordedLength / sampleRate) : 0.0f;
    // The length is compared with the one last sent, not with the last tick, so small steps add
    // up: after 1.000 s, 1.033 s is held back and 1.066 s goes out.
    if (state == lastSamplerState && std::abs (seconds - lastSamplerSeconds) <= samplerSecondsThreshold)
        return;

    lastSamplerState = state;
    lastSamplerSeconds = seconds;
    auto payload = std::make_unique<juce::DynamicObject>();
    payload->setProperty ("state", state);
    payload->setProperty ("seconds", seconds);
    webView.emitEventIfBrowserIsVisible (samplerStateEvent, juce::var (payload.release()));
}

void PellavoxAudioProcessorEditor::sendLevels()
{
    // Each exchange takes the largest peak since the last tick and restarts the hold at 0.
    const float inL = audioProcessor.inputPeakLeft.exchange (0.0f);
    const float inR = audioProcessor.inputPeakRight.exchange (0.0f);
    const float outL = audioProcessor.outputPeakLeft.exchange (0.0f);
    const float outR = audioProcessor.outputPeakRight.exchange (0.0f);
    const float loudest = std::max ({ inL, inR, outL, outR });

    // While signal flows the page gets levels every tick; after it stops, exactly one more.
    if (loudest <= signalThreshold && ! levelsActive)
        return;
    levelsActive = loudest > signalThreshold;

    // Once the audio has stopped nothing is being reduced, so the last event lets the needles
    // rest at 0: the detector's own reading would hold whatever it had when the audio stopped,
    // and in silence its expander below the gate reads up to 40 dB.
    float gainReductionDb = 0.0f;
    if (levelsActive && audioProcessor.currentEngineA.load() == PellavoxAudioProcessor::Dynamics)
        gainReductionDb = audioProcessor.bankA.dynamics.gainReductionDb.load (std::memory_order_relaxed);
    // Engine B's numbers sit one above engine A's, hence the + 1. If both run this machine the
    // larger reduction is shown: 3 dB and 5 dB give 5.
    if (levelsActive && audioProcessor.currentEngineB.load() == PellavoxAudioProcessor::Dynamics + 1)
        gainReductionDb = std::max (gainReductionDb, audioProcessor.bankB.dynamics.gainReductionDb.load (std::memory_order_relaxed));

    auto payload = std::make_unique<juce::DynamicObject>();
    payload->setProperty ("inL", inL);
    payload->setProperty ("inR", inR);
    payload->setProperty ("outL", outL);
    payload->setProperty ("outR", outR);
    payload->setProperty ("gr", gainReductionDb);
    webView.emitEventIfBrowserIsVisible (levelsEvent, juce::var (payload.release()));
}
