#pragma once

#include "Primitives.h"

#include <atomic>
#include <vector>

namespace sorvel
{

/** Capture sampler: records the input (stereo up to 10.9 s, or the left input alone up to
    21.8 s), started by hand, by the left input crossing a threshold (keeping up to 20 ms from
    before the trigger) or by the host transport, and loops the capture at -100 ... 199 % speed
    with fades at both loop ends, crossfaded linearly with the dry signal.

    The owner writes the settings below every block, then calls updateDerived(). It drives the
    record switch and the transport through recordSwitchChanged() and transportStarted(). */
class SamplerCore
{
public:
    static constexpr int stateIdle = 0;
    static constexpr int stateArmed = 1;
    static constexpr int stateRecording = 2;

    static constexpr int triggerManual = 0;
    static constexpr int triggerLevel = 1;
    static constexpr int triggerTransport = 2;

    void prepare (double newSampleRate, int maxBlockSize);  // allocates 21.8 s; never on the audio thread
    void updateDerived() noexcept;                           // real-time safe

    /** The record switch moved. On: record at once in Manual mode, otherwise arm (only once
        prepared). Off: keep what was recorded so far, disarm. */
    void recordSwitchChanged (bool switchedOn) noexcept;

    /** The host transport started playing: an armed sampler in Transport mode starts recording. */
    void transportStarted() noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

    /** As process(), and hands out each sample's dry gain and its capture as heard (the wet
        gain applied), so that the owner can mix the same capture into a second signal. */
    void process (float* left, float* right, int numSamples, float* dryGains, float* heardLeft, float* heardRight) noexcept;

    // Settings, clamped in updateDerived().
    bool stereo = true;            // false: record the left input only, play it on both sides
    float lengthSeconds = 2.7f;    // 0.1 ... 10.9 stereo, 21.8 mono
    int triggerMode = triggerLevel;
    float thresholdDb = -24.0f;    // level trigger, -60 ... 0
    float markMs = 5.0f;           // audio kept from before a level trigger, 0 ... 20
    float ratePercent = 100.0f;    // -100 backwards ... 199; 0 holds the position
    float fadeMs = 5.0f;           // at both loop ends, 0 ... 50 (at least one sample)
    bool playing = false;
    float mix = 1.0f;              // 0 dry ... 1 capture, linear

    double getSampleRate() const noexcept { return sampleRate; }

    /** Read by the editor on the message thread. */
    std::atomic<int> state { stateIdle };
    std::atomic<int> recordedLength { 0 };  // samples of the finished capture; 0 while recording

private:
    void startRecording() noexcept;
    void copyMark (int triggerIndex) noexcept;
    float readLoop (const std::vector<float>& buffer, int length) const noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;

    std::vector<float> recordLeft;
    std::vector<float> recordRight;
    int monoCapacity = 0;

    std::vector<float> preRollLeft;
    std::vector<float> preRollRight;
    int preRollSize = 0;
    int preRollWriteIndex = 0;

    int recordCount = 0;

    int targetLength = 16;
    int markSamples = 0;
    float thresholdLinear = 0.001f;
    float fadeSamples = 1.0f;
    double playPosition = 0.0;
    double playRate = 1.0;

    // Play and stop fade the capture in and out instead of cutting it.
    bool playingHeard = false;
    SwitchCrossfade playFade;

    // So does a switch between stereo and mono on the right side.
    bool stereoHeard = true;
    SwitchCrossfade channelsFade;

    OnePoleSmoother dryGain;
    OnePoleSmoother wetGain;
};

} // namespace sorvel
