/*
 * Runs up to two machines on a stereo block, in series or side by side, and crossfades when an
 * engine or the routing changes. After preparation, setUpMachineStage comes first for a block: it
 * takes up requested changes, refreshes the running cores and fills a BlockSetup. runMachines then
 * processes the audio in place by that setup. Fades and applied values are kept between blocks, so
 * one change can span several. The scratch buffers hold the dry input and the outgoing sound
 * meanwhile. The sampler's switches, settings and triggers are followed here too.
 */
#include "PluginProcessor.h"

using orbel::Param;

// All seven cores are prepared, not just the chosen one, so a later engine change needs only new
// settings and a reset, with no preparation while audio runs.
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

// Works in place on one core while the bank's others stand still. Two different engines of one
// bank can therefore run in the same block, which the engine crossfades rely on.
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

// clearMachineStage has to come last: it settles the fades whose lengths are set here, and applies
// settings to cores that must already be prepared.
void PellavoxAudioProcessor::prepareMachineStage (double sampleRate, int maximumBlockSize)
{
    const int blockSize = std::max (1, maximumBlockSize);
    bankA.prepare (sampleRate, blockSize);
    bankB.prepare (sampleRate, blockSize);
    sampler.prepare (sampleRate, blockSize);

    lastRecordSwitch = false;
    transportWasPlaying = false;
    // Makes updateSampler learn the record switch afresh instead of taking its position for a
    // change.
    recordSwitchSeen = false;

    // Each scratch buffer holds one prepared block, so the stage must be run with numSamples no
    // greater than blockSize.
    const auto scratchLength = static_cast<size_t> (blockSize);
    for (auto* scratch : { &parallelLeft, &parallelRight, &fadeShares, &fadeLeft, &fadeRight, &fadeScratchLeft, &fadeScratchRight,
                           &samplerLeft, &samplerRight, &samplerDry, &samplerHeardLeft, &samplerHeardRight, &samplerBehind })
        scratch->assign (scratchLength, 0.0f);

    // 10 ms is 480 samples at 48 kHz, so with blocks of 64 a fade is spread over about eight
    // blocks.
    machineFade.setLength (sampleRate, 0.010);
    samplerSwitchFade.setLength (sampleRate, 0.010);
    samplerMoveFade.setLength (sampleRate, 0.010);
    clearMachineStage();
}

/* The machines as a fresh preparation leaves them, without allocating: the engines that will
   run are cleared and any crossfade is over. The sampler keeps its capture. */
void PellavoxAudioProcessor::clearMachineStage() noexcept
{
    currentEngineA = juce::jlimit (0, 6, readIndex (Param::engine));
    currentEngineB = juce::jlimit (0, 7, readIndex (Param::engineB));
    parallelApplied = readIndex (Param::machineRouting) == 1;
    machineChange = MachineChange::none;
    machineFade.settle();
    samplerOnApplied = readSwitch (Param::samplerEnable);
    samplerPostApplied = readIndex (Param::samplerPosition) == 1;
    samplerSwitchFade.settle();
    samplerMoveFade.settle();
    applyEngineParameters (bankA, static_cast<Engine> (currentEngineA.load()), true);
    // Machine B's 3 becomes engine 2, the same Time that machine A's 2 selects; 0 means off and
    // has to be skipped, as it would become -1.
    if (currentEngineB >= 1)
        applyEngineParameters (bankB, static_cast<Engine> (currentEngineB.load() - 1), true);
}

// Must come before runMachines for the same block. Changes are taken up first, so that the
// settings below go to the engines this block will run. An engine that is fading out is not among
// them and finishes with the settings it last had.
void PellavoxAudioProcessor::setUpMachineStage (BlockSetup& setup)
{
    startMachineChange (setup);

    applyEngineParameters (bankA, static_cast<Engine> (setup.engineA), false);
    if (setup.engineB >= 1)
        applyEngineParameters (bankB, static_cast<Engine> (setup.engineB - 1), false);

    startSamplerChange (setup);
    if (setup.samplerOn)
        updateSampler();
}

/* The sampler switched on or off, or moved, crossfades too; like the machines' changes, one
   thrown while its own fade runs waits for it. A move while the sampler is off is silent. */
void PellavoxAudioProcessor::startSamplerChange (BlockSetup& setup)
{
    if (const bool requested = readSwitch (Param::samplerEnable); requested != samplerOnApplied && ! samplerSwitchFade.isActive())
    {
        samplerOnApplied = requested;
        samplerSwitchFade.start();
    }
    if (const bool requested = readIndex (Param::samplerPosition) == 1; requested != samplerPostApplied && ! samplerMoveFade.isActive())
    {
        samplerPostApplied = requested;
        // The switch was handled above, so enabling and moving in one block starts both fades. A
        // sampler that is fading out is still heard, so its move fades as well.
        if (samplerOnApplied || samplerSwitchFade.isActive())
            samplerMoveFade.start();
    }
    setup.samplerOn = samplerOnApplied;
    setup.samplerPost = samplerPostApplied;
}

/* An engine or routing change crossfades from the old machine stage to the new one. Only one
   change fades at a time; one that arrives meanwhile is taken up by the first block after. */
void PellavoxAudioProcessor::startMachineChange (BlockSetup& setup)
{
    // While a fade runs the requests are not looked at and the setup repeats the applied state, so
    // engines and routing stay fixed until it ends.
    if (! machineFade.isActive())
    {
        machineChange = MachineChange::none;
        const int requestedA = juce::jlimit (0, 6, readIndex (Param::engine));
        const int requestedB = juce::jlimit (0, 7, readIndex (Param::engineB));
        const bool requestedParallel = readIndex (Param::machineRouting) == 1;

        // The order is A, then B, then routing. If a preset takes A from 0 to 2 and B from 0 to 3,
        // A fades first with B still off, and B follows with a fade of its own.
        if (requestedA != currentEngineA.load (std::memory_order_relaxed))
        {
            engineFadingOut = currentEngineA.load (std::memory_order_relaxed);
            currentEngineA.store (requestedA, std::memory_order_relaxed);
            // The reset keeps sound from the last time this core was chosen from being heard. The
            // outgoing engine is a different core of the same bank, so its sound goes on
            // undisturbed.
            applyEngineParameters (bankA, static_cast<Engine> (requestedA), true);
            if (requestedA == Dynamics)
                bankA.dynamics.catchUpWithInput();
            machineChange = MachineChange::engineA;
        }
        else if (requestedB != currentEngineB.load (std::memory_order_relaxed))
        {
            engineFadingOut = currentEngineB.load (std::memory_order_relaxed);
            currentEngineB.store (requestedB, std::memory_order_relaxed);
            if (requestedB >= 1)
                applyEngineParameters (bankB, static_cast<Engine> (requestedB - 1), true);
            if (requestedB - 1 == Dynamics)
                bankB.dynamics.catchUpWithInput();
            machineChange = MachineChange::engineB;
        }
        else if (requestedParallel != parallelApplied)
        {
            parallelApplied = requestedParallel;
            // With machine B off both routings sound the same.
            if (requestedB >= 1)
                machineChange = MachineChange::routing;
        }

        if (machineChange != MachineChange::none)
            machineFade.start();
    }

    setup.engineA = currentEngineA.load (std::memory_order_relaxed);
    setup.engineB = currentEngineB.load (std::memory_order_relaxed);
    setup.parallel = parallelApplied;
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
    // Called once the fields above are all set, so that it does not work from a mix of old and new
    // ones.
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

    // Index 2 is Transport in the trigger choices. Only a step from stopped to playing counts, and
    // the last state is tracked in this mode alone.
    if (sampler.triggerMode == 2)
    {
        const bool playingNow = hostTransportIsPlaying();
        if (playingNow && ! transportWasPlaying)
            sampler.transportStarted();
        transportWasPlaying = playingNow;
    }
}

// A missing play head, or one without a position, counts as stopped. JUCE offers the play head
// only during the audio callback, so this has to be called from there.
bool PellavoxAudioProcessor::hostTransportIsPlaying()
{
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            return position->getIsPlaying();
    return false;
}

void PellavoxAudioProcessor::runMachines (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept
{
    if (machineFade.isActive())
    {
        runMachinesCrossfading (setup, left, right, numSamples);
        return;
    }

    const bool parallel = setup.engineB >= 1 && setup.parallel;
    // Machine A overwrites its input, so a parallel machine B needs it saved beforehand. In series
    // B reads A's output from left and right, and the copy is spared.
    if (parallel)
    {
        const auto copyLength = static_cast<size_t> (std::min (numSamples, static_cast<int> (parallelLeft.size())));
        std::copy (left, left + copyLength, parallelLeft.begin());
        std::copy (right, right + copyLength, parallelRight.begin());
    }

    bankA.process (static_cast<Engine> (setup.engineA), left, right, numSamples);
    runMachineB (setup.engineB, setup.parallel, left, right, parallelLeft.data(), parallelRight.data(),
                 parallelLeft.data(), parallelRight.data(), numSamples);
}

/* Machine B on what machine A gave (in series) or on the stage's input (side by side, then
   averaged with A). The input may be the scratch itself. */
void PellavoxAudioProcessor::runMachineB (int engineB, bool parallel, float* left, float* right, const float* inputLeft,
                                          const float* inputRight, float* scratchLeft, float* scratchRight, int numSamples,
                                          const float* fadeIn) noexcept
{
    // With B off, A's output stays as it is, not halved, even in parallel routing.
    if (engineB < 1)
        return;

    const auto engine = static_cast<Engine> (engineB - 1);
    if (! parallel)
    {
        if (fadeIn != nullptr)
            fadeInto (fadeIn, left, right, left, right, numSamples);
        bankB.process (engine, left, right, numSamples);
        return;
    }

    if (fadeIn != nullptr)
    {
        fadeInto (fadeIn, inputLeft, inputRight, scratchLeft, scratchRight, numSamples);
    }
    else if (inputLeft != scratchLeft)
    {
        // The input survives in its own buffers for a second run, as the fade between two B
        // engines needs. Only the left pointers are compared, so either both channels share their
        // buffer with the scratch or neither does.
        std::copy (inputLeft, inputLeft + numSamples, scratchLeft);
        std::copy (inputRight, inputRight + numSamples, scratchRight);
    }
    bankB.process (engine, scratchLeft, scratchRight, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // Averaging keeps two equal signals at their level; 0.8 from A and 0.4 from B give 0.6.
        left[i] = (left[i] + scratchLeft[i]) * 0.5f;
        right[i] = (right[i] + scratchRight[i]) * 0.5f;
    }
}

void PellavoxAudioProcessor::fadeInto (const float* share, const float* inputLeft, const float* inputRight,
                                       float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = share[i] * inputLeft[i];
        right[i] = share[i] * inputRight[i];
    }
}

/* While a change fades, the machine stage runs both ways and blends them, and the incoming
   engine hears its input fade in too, so that no abrupt start echoes out of its delays later.
   A routing change moves machine B's input and the output sum between the two routings
   instead, since the same core serves both. */
void PellavoxAudioProcessor::runMachinesCrossfading (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept
{
    float* share = fadeShares.data();
    // next() advances the fade, so it is called once per sample and the shares are stored; both
    // channels then use the same values.
    for (int i = 0; i < numSamples; ++i)
        share[i] = machineFade.next();

    const auto blendInto = [numSamples, share] (float* fadingIn, const float* fadingOut)
    {
        // Share 0 gives the old sound and 1 the new: going from 0.2 to 0.6, a share of 0.25 gives
        // 0.3.
        for (int i = 0; i < numSamples; ++i)
            fadingIn[i] = fadingOut[i] + share[i] * (fadingIn[i] - fadingOut[i]);
    };

    float* inputLeft = parallelLeft.data();
    float* inputRight = parallelRight.data();
    std::copy (left, left + numSamples, inputLeft);
    std::copy (right, right + numSamples, inputRight);

    if (machineChange == MachineChange::engineA)
    {
        // The old engine gets the full input in a copy, because the faded input for the new one is
        // written over left and right.
        std::copy (inputLeft, inputLeft + numSamples, fadeLeft.data());
        std::copy (inputRight, inputRight + numSamples, fadeRight.data());
        bankA.process (static_cast<Engine> (engineFadingOut), fadeLeft.data(), fadeRight.data(), numSamples);
        fadeInto (share, left, right, left, right, numSamples);
        bankA.process (static_cast<Engine> (setup.engineA), left, right, numSamples);
        blendInto (left, fadeLeft.data());
        blendInto (right, fadeRight.data());
    }
    else
    {
        bankA.process (static_cast<Engine> (setup.engineA), left, right, numSamples);
    }

    if (machineChange == MachineChange::engineB)
    {
        // Both runs of B start from the same output of A. If B was off before, this copy stays A's
        // output, and the fade goes from A alone to A with B.
        std::copy (left, left + numSamples, fadeLeft.data());
        std::copy (right, right + numSamples, fadeRight.data());
        runMachineB (engineFadingOut, setup.parallel, fadeLeft.data(), fadeRight.data(), inputLeft, inputRight,
                     fadeScratchLeft.data(), fadeScratchRight.data(), numSamples);
        runMachineB (setup.engineB, setup.parallel, left, right, inputLeft, inputRight,
                     fadeScratchLeft.data(), fadeScratchRight.data(), numSamples, share);
        blendInto (left, fadeLeft.data());
        blendInto (right, fadeRight.data());
        return;
    }

    if (machineChange != MachineChange::routing)
    {
        runMachineB (setup.engineB, setup.parallel, left, right, inputLeft, inputRight,
                     fadeScratchLeft.data(), fadeScratchRight.data(), numSamples);
        return;
    }

    // The share of the side-by-side routing: machine B hears A's output or the input, and the
    // stage gives B's output or the average of A's and B's.
    for (int i = 0; i < numSamples; ++i)
    {
        // The share counts towards the new routing, so it is turned round when the change goes
        // back to series.
        const float sideBySide = setup.parallel ? share[i] : 1.0f - share[i];
        fadeLeft[static_cast<size_t> (i)] = left[i] + sideBySide * (inputLeft[i] - left[i]);
        fadeRight[static_cast<size_t> (i)] = right[i] + sideBySide * (inputRight[i] - right[i]);
        share[i] = sideBySide;
    }
    // engineB is at least 1 here: a routing fade starts only with machine B on, and no other
    // change is taken up while it runs.
    bankB.process (static_cast<Engine> (setup.engineB - 1), fadeLeft.data(), fadeRight.data(), numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto k = static_cast<size_t> (i);
        // left still holds A's output, since B ran in the fade buffers. With A at 0.8, B at 0.4
        // and a share of 0.5, the result is 0.4 + 0.5 x (0.6 - 0.4) = 0.5.
        left[i] = fadeLeft[k] + share[i] * ((left[i] + fadeLeft[k]) * 0.5f - fadeLeft[k]);
        right[i] = fadeRight[k] + share[i] * ((right[i] + fadeRight[k]) * 0.5f - fadeRight[k]);
    }
}
