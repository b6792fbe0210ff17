#pragma once

#include "PluginProcessor.h"
#include "webview/BridgedWebBrowser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

/** Where and how the editor shows its page. A host's editor takes the defaults; the
    `orbel panel` tool and the tests serve the page to another browser. */
struct PanelHosting
{
    bool headless = false;
    int port = 0;             // 0: the system picks one
    juce::File feedbackRoot;  // empty: the user's application-data folder
};

/** The plug-in window: one web view showing the embedded front panel, and the bridge
    between that page and the processor (parameter sync, meters, sampler state, the
    reverb's measured envelope and saved feedback reports). */
class PellavoxAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer,
                                     private juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit PellavoxAudioProcessorEditor (PellavoxAudioProcessor& processor);
    PellavoxAudioProcessorEditor (PellavoxAudioProcessor& processor, const PanelHosting& hosting);
    ~PellavoxAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The page's address, with its access token. */
    juce::String getPanelUrl() const { return webView.getResourceProviderRoot(); }

private:
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    orbel::BridgedWebBrowser::Options createWebViewOptions (const PanelHosting& hosting);
    void handleParameterChanged (const juce::var& payload);
    void handleImpulseResponseRequest();
    void handleUiContext (const juce::var& payload);
    void handleSaveFeedback (const juce::var& payload);

    void sendParameterSync();
    void scheduleImpulseResponse();
    bool resendRenderedImpulseResponse();
    void startImpulseResponseJob();
    void sendSamplerStateIfChanged();
    void sendLevels();

    int32_t lastUiRevision = -1;
    PellavoxAudioProcessor& audioProcessor;
    juce::File feedbackRoot;
    orbel::BridgedWebBrowser webView;
    juce::ThreadPool jobPool { 1 };
    std::atomic<bool> impulseJobRunning { false };
    std::atomic<bool> impulseRequested { false };
    std::atomic<bool> impulseCancel { false };
    int32_t impulseCountdown = 0;

    /** The last envelope delivered, with what it was rendered from. */
    struct RenderedImpulseResponse
    {
        sorvel::ReverbParameters settings;
        double sampleRate = 0.0;
        juce::var payload;
    };
    std::optional<RenderedImpulseResponse> lastImpulseResponse;
    std::atomic<bool> syncPending { true };
    int32_t lastSamplerState = -1;
    float lastSamplerSeconds = -1.0f;
    bool levelsActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellavoxAudioProcessorEditor)
};
