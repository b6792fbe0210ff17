#pragma once

#include "Parameters.h"

#include <ClassicCore.h>
#include <DynamicsCore.h>
#include <MasteringCore.h>
#include <PitchCore.h>
#include <ReverbCore.h>
#include <SamplerCore.h>
#include <SpaceCore.h>
#include <TimeCore.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** The plug-in: input stage, two effect machines, capture sampler, gains, meters,
    saved state and tail estimate. */
class PellavoxAudioProcessor : public juce::AudioProcessor
{
public:
    /** The family a machine runs; the "engine" index directly, "engine_b" minus one. */
    enum Engine
    {
        Reverb = 0,
        Space = 1,
        Time = 2,
        Pitch = 3,
        Mastering = 4,
        Dynamics = 5,
        Classic = 6
    };

    /** One machine: every core held by value, so switching families never allocates. */
    struct EngineBank
    {
        sorvel::ReverbCore reverb;
        sorvel::SpaceCore space;
        sorvel::TimeCore time;
        sorvel::PitchCore pitch;
        sorvel::MasteringCore mastering;
        sorvel::DynamicsCore dynamics;
        sorvel::ClassicCore classic;

        void prepare (double sampleRate, int maxBlockSize);
        /** Runs only the named core; an engine outside Reverb..Classic processes nothing. */
        void process (Engine engine, float* left, float* right, int numSamples) noexcept;
    };

    PellavoxAudioProcessor();
    ~PellavoxAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** A host going into or out of offline rendering (LV2 freewheeling, an export) starts the
        render clean: the next block clears the machines first. Some plug-in formats never pass
        a host's reset on to the processor; this is the one change all of them report. */
    void setNonRealtime (bool isNonRealtime) noexcept override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Plain value of a parameter, or its default when the state has no such parameter. */
    float readParameter (orbel::Param param) const noexcept;
    bool readSwitch (orbel::Param param) const noexcept { return readParameter (param) >= 0.5f; }
    int readIndex (orbel::Param param) const noexcept { return static_cast<int> (readParameter (param)); }

    void applyEngineParameters (EngineBank& bank, Engine engine, bool resetState) noexcept;
    sorvel::ReverbParameters collectReverbParameters() const noexcept;

    juce::AudioProcessorValueTreeState parameters;

    EngineBank bankA, bankB;
    sorvel::SamplerCore sampler;
    bool lastRecordSwitch = false;
    bool transportWasPlaying = false;
    std::atomic<bool> recordSwitchSeen { false };
    std::atomic<int> currentEngineA { 0 };
    std::atomic<int> currentEngineB { 0 };
    std::vector<float> parallelLeft, parallelRight;

    /** Which machine-stage change is crossfading: one at a time, the next waits for it. */
    enum class MachineChange
    {
        none,
        engineA,
        engineB,
        routing
    };
    MachineChange machineChange = MachineChange::none;
    int engineFadingOut = 0;     // the engine (or "engine_b" index) the fade started from
    bool parallelApplied = false;
    sorvel::SwitchCrossfade machineFade;
    std::vector<float> fadeShares, fadeLeft, fadeRight, fadeScratchLeft, fadeScratchRight;

    /** The sampler switched on or off fades its effect; moved before or behind the machines,
        it crossfades between the two places. */
    bool samplerOnApplied = false;
    bool samplerPostApplied = false;
    sorvel::SwitchCrossfade samplerSwitchFade;
    sorvel::SwitchCrossfade samplerMoveFade;
    std::vector<float> samplerLeft, samplerRight, samplerDry, samplerHeardLeft, samplerHeardRight, samplerBehind;

    std::vector<float> monoScratch;
    juce::LinearSmoothedValue<float> inputGainSmoothed { 1.0f };
    juce::LinearSmoothedValue<float> outputGainSmoothed { 1.0f };
    std::atomic<float> inputPeakLeft { 0.0f }, inputPeakRight { 0.0f };
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    double currentSampleRate = 48000.0;
    double tonePhase = 0.0, sweepPhase = 0.0;
    int64_t sweepSampleCount = 0, impulseSampleCount = 0;
    uint64_t noiseState = 0x5EED0F0B1E5EEDULL;
    juce::CriticalSection uiContextLock;
    juce::var uiContext;
    std::atomic<int> uiRevision { 0 };
    std::atomic<bool> clearRequested { false };

private:
    /** What one block decided before any audio was touched. */
    struct BlockSetup
    {
        int diagnosticMode = 0;
        double diagnosticFrequencyHz = 1000.0;
        float diagnosticLevel = 0.5f;
        int engineA = 0;
        int engineB = 0;
        bool parallel = false;
        bool samplerOn = false;
        bool samplerPost = false;
    };

    void prepareMachineStage (double sampleRate, int maximumBlockSize);
    void setUpMachineStage (BlockSetup& setup);
    void updateSampler();
    void runInputStage (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept;
    void runProcessingChain (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept;
    void runProcessingChainFadingSampler (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept;
    void runMachines (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept;
    void runMachinesCrossfading (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept;
    void runMachineB (int engineB, bool parallel, float* left, float* right, const float* inputLeft,
                      const float* inputRight, float* scratchLeft, float* scratchRight, int numSamples,
                      const float* fadeIn = nullptr) noexcept;
    static void fadeInto (const float* share, const float* inputLeft, const float* inputRight,
                          float* left, float* right, int numSamples) noexcept;
    void startMachineChange (BlockSetup& setup);
    void startSamplerChange (BlockSetup& setup);
    void clearMachineStage() noexcept;
    bool hostTransportIsPlaying();

    std::array<std::atomic<float>*, orbel::parameterCount> parameterValues {};

    /** The input stage's channel swap and polarity switches. */
    struct ChannelMap
    {
        bool swap = false;
        bool invertLeft = false;
        bool invertRight = false;

        bool operator!= (const ChannelMap& other) const noexcept
        {
            return swap != other.swap || invertLeft != other.invertLeft || invertRight != other.invertRight;
        }
    };
    ChannelMap readChannelMap() const noexcept;
    static void mapChannels (const ChannelMap& map, float& left, float& right) noexcept;
    ChannelMap channelMap, channelMapFadingOut;
    sorvel::SwitchCrossfade channelMapFade;

    void generateTestSignal (int mode, const BlockSetup& setup, float& left, float& right) noexcept;
    int diagnosticModeApplied = 0, diagnosticModeFadingOut = 0;
    sorvel::SwitchCrossfade diagnosticFade;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellavoxAudioProcessor)
};
