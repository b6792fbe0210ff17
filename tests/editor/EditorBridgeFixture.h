#pragma once

#include "PageConnection.h"

#include <PluginEditor.h>

#include <gtest/gtest.h>

#include <memory>

namespace orbel::test
{
/** What the host hears from the processor: change gestures and value notifications. */
struct HostNotifications : juce::AudioProcessorListener
{
    int gesturesBegun = 0;
    int gesturesEnded = 0;
    int valueChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++valueChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gesturesBegun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gesturesEnded; }

    void clear() { gesturesBegun = gesturesEnded = valueChanges = 0; }
};

/** A prepared processor, its headless editor and a page connected to that editor's bridge,
    all driven from the test's thread, which is the message thread: the helpers below turn the
    JUCE message loop and the page's socket in turns, and the test feeds audio blocks itself
    in between. Every wait is bounded; a timeout is a test failure, never a hang.

    The editor's ticks are counted through the input peak hold: each tick takes it, so a value
    too small to count as signal, left there, shows whether a tick has run since. */
class EditorBridgeTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int defaultTimeoutMs = 30000;

    void SetUp() override;
    void TearDown() override;

    /** Opens the editor with the page connected, and waits for the opening frames (sync,
        sampler state, envelope). */
    void openEditor();
    void closeEditor();

    /** Turns the message loop and the page's socket until `condition` holds; false on timeout. */
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = defaultTimeoutMs);

    /** Turns both for a while, for checks that something does not happen. */
    void pumpFor (int milliseconds);

    /** The payload of the first `eventName` the page received at or after index `from` of
        its received list, waiting for it; a failure and a void payload on timeout. */
    juce::var waitForEvent (const juce::String& eventName, size_t from);

    /** Waits for `count` editor ticks that start after this call. */
    void waitForTicks (int count);

    /** Returns once the editor has handled everything the page sent before, and the page
        holds everything the editor sent up to then (both directions keep their order). */
    void roundTrip();

    size_t mark() const { return page->received.size(); }
    int countEvents (const juce::String& eventName, size_t from) const;
    std::vector<juce::var> payloadsOf (const juce::String& eventName, size_t from) const;

    /** The page's edit of one parameter, as the page sends it. */
    void emitEdit (const juce::String& paramId, double value);

    /** Runs one block of `input` through the processor, as the host's audio thread would. */
    void processBlock (const juce::AudioBuffer<float>& input);

    PellavoxAudioProcessor processor;
    HostNotifications host;
    std::unique_ptr<PellavoxAudioProcessorEditor> editor;
    std::unique_ptr<PageConnection> page;

private:
    bool openWithPageAnnouncedBeforeFirstTick (int attempt);
    /** Writes every event the page received, one a line (name, then payload), into the build
        folder; returns the path. */
    std::string writeReceivedFrames() const;
};
} // namespace orbel::test
