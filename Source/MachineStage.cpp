#include "PluginProcessor.h"

using orbel::Param;

void PellavoxAudioProcessor::EngineBank::prepare (double sampleRate, int maxBlockSize)
{
    reverb.prepare (sampleRate, maxBlockSize);
    space.prepare (sampleRate, maxBlockSize);
    time.prepare (sampleRate, maxBlockSize);
    pitch.prepare (sampleRate, maxBlockSize);
    mastering.prepare (sampleRate, maxBlockSize);
    dynamics.prepare (sampleRate, maxBlockSize);
    classic.prepare (sampleRate, maxBlockSize);
}

void PellavoxAudioProcessor::EngineBank::process (Engine engine, float* left, float* right, int numSamples) noexcept
{
    switch (engine)
    {
        case Reverb: reverb.process (left, right, numSamples); break;
        case Space: space.process (left, right, numSamples); break;
        case Time: time.process (left, right, numSamples); break;
        case Pitch: pitch.process (left, right, numSamples); break;
        case Mastering: mastering.process (left, right, numSamples); break;
        case Dynamics: dynamics.process (left, right, numSamples); break;
        case Classic: classic.process (left, right, numSamples); break;
        default: break;
    }
}

void PellavoxAudioProcessor::prepareMachineStage (double sampleRate, int maximumBlockSize)
{
    const int blockSize = std::max (1, maximumBlockSize);
    bankA.prepare (sampleRate, blockSize);
    bankB.prepare (sampleRate, blockSize);
    sampler.prepare (sampleRate, blockSize);

    lastRecordSwitch = false;
    transportWasPlaying = false;
    recordSwitchSeen = false;

    parallelLeft.assign (static_cast<size_t> (blockSize), 0.0f);
    parallelRight.assign (static_cast<size_t> (blockSize), 0.0f);

    currentEngineA = juce::jlimit (0, 6, readIndex (Param::engine));
    currentEngineB = juce::jlimit (0, 7, readIndex (Param::engineB));
    applyEngineParameters (bankA, static_cast<Engine> (currentEngineA.load()), true);
    if (currentEngineB >= 1)
        applyEngineParameters (bankB, static_cast<Engine> (currentEngineB.load() - 1), true);
}

void PellavoxAudioProcessor::setUpMachineStage (BlockSetup& setup)
{
    setup.engineA = juce::jlimit (0, 6, readIndex (Param::engine));
    setup.engineB = juce::jlimit (0, 7, readIndex (Param::engineB));
    setup.parallel = readIndex (Param::machineRouting) == 1;

    if (setup.engineA != currentEngineA.load (std::memory_order_relaxed))
    {
        currentEngineA.store (setup.engineA, std::memory_order_relaxed);
        applyEngineParameters (bankA, static_cast<Engine> (setup.engineA), true);
    }
    if (setup.engineB != currentEngineB.load (std::memory_order_relaxed))
    {
        currentEngineB.store (setup.engineB, std::memory_order_relaxed);
        if (setup.engineB >= 1)
            applyEngineParameters (bankB, static_cast<Engine> (setup.engineB - 1), true);
    }

    applyEngineParameters (bankA, static_cast<Engine> (setup.engineA), false);
    if (setup.engineB >= 1)
        applyEngineParameters (bankB, static_cast<Engine> (setup.engineB - 1), false);

    setup.samplerOn = readSwitch (Param::samplerEnable);
    setup.samplerPost = readIndex (Param::samplerPosition) == 1;
    if (setup.samplerOn)
        updateSampler();
}

void PellavoxAudioProcessor::updateSampler()
{
    sampler.stereo = readIndex (Param::samplerChannels) == 1;
    sampler.lengthSeconds = readParameter (Param::samplerLength);
    sampler.triggerMode = readIndex (Param::samplerTrigger);
    sampler.thresholdDb = readParameter (Param::samplerThreshold);
    sampler.markMs = readParameter (Param::samplerMark);
    sampler.ratePercent = readParameter (Param::samplerRate);
    sampler.fadeMs = readParameter (Param::samplerFade);
    sampler.playing = readSwitch (Param::samplerPlay);
    sampler.mix = readParameter (Param::samplerMix);
    sampler.updateDerived();

    // The first look after preparation or a restore only remembers where the switch stands,
    // so a switch that was saved or left on never starts a recording by itself.
    const bool recordSwitch = readSwitch (Param::samplerRecord);
    if (! recordSwitchSeen.load (std::memory_order_relaxed))
    {
        lastRecordSwitch = recordSwitch;
        recordSwitchSeen.store (true, std::memory_order_relaxed);
    }
    else if (recordSwitch != lastRecordSwitch)
    {
        lastRecordSwitch = recordSwitch;
        sampler.recordSwitchChanged (recordSwitch);
    }

    if (sampler.triggerMode == 2)
    {
        const bool playingNow = hostTransportIsPlaying();
        if (playingNow && ! transportWasPlaying)
            sampler.transportStarted();
        transportWasPlaying = playingNow;
    }
}

bool PellavoxAudioProcessor::hostTransportIsPlaying()
{
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            return position->getIsPlaying();
    return false;
}

void PellavoxAudioProcessor::runMachines (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept
{
    const bool machineBOn = setup.engineB >= 1;
    const bool parallel = machineBOn && setup.parallel;

    if (parallel)
    {
        const auto copyLength = static_cast<size_t> (std::min (numSamples, static_cast<int> (parallelLeft.size())));
        std::copy (left, left + copyLength, parallelLeft.begin());
        std::copy (right, right + copyLength, parallelRight.begin());
    }

    bankA.process (static_cast<Engine> (setup.engineA), left, right, numSamples);

    if (! machineBOn)
        return;

    const auto engineB = static_cast<Engine> (setup.engineB - 1);
    if (! parallel)
    {
        bankB.process (engineB, left, right, numSamples);
        return;
    }

    bankB.process (engineB, parallelLeft.data(), parallelRight.data(), numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = (left[i] + parallelLeft[static_cast<size_t> (i)]) * 0.5f;
        right[i] = (right[i] + parallelRight[static_cast<size_t> (i)]) * 0.5f;
    }
}
