/*
 * Checks that processBlock neither allocates memory nor takes a lock, whatever changes between two
 * blocks. A probe runs blocks of random length with counters active around the processBlock call
 * alone, and collects a line of text for each block that broke the rule. The long test changes
 * parameters, engines, sampler switches, generator modes, saved state and the preparation itself,
 * running blocks after each change, and reads the collected lines at the end. A separate test
 * first proves that the counters do count.
 */
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorHarness.h"

#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace orbel::test;

/** A host transport that the test starts and stops between blocks. */
class SwitchablePlayHead : public juce::AudioPlayHead
{
public:
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // The transport state is the one field filled in; tempo and position stay unset.
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
};

/** Runs host blocks of changing length and notes every block that allocated or locked
    while inside processBlock; everything else (parameter writes, restores) stays outside. */
class RealtimeProbe
{
public:
    // Takes a reference, so the processor must outlive the probe. preparedBlockSize has to match
    // the last prepare call: 256 gives lengths up to 384, and 64 gives up to 96.
    RealtimeProbe (PellavoxAudioProcessor& processorToWatch, int preparedBlockSize)
        : processor (processorToWatch), maximumLength (preparedBlockSize + preparedBlockSize / 2),
          audio (2, maximumLength)
    {
    }

    // The caller builds the step text before the call and the violation text is built after the
    // counters have gone, so the probe's own strings do not count against the processor.
    void block (const std::string& step)
    {
        // Lengths from 1 to half as much again as prepared, so the chunking runs too.
        const int length = 1 + random.nextInt (maximumLength);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                audio.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        // Refers to the first samples of the probe's buffer without copying them, and is built
        // before counting starts.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, 0, length);

        long allocations = 0, locks = 0;
        {
            const ScopedAllocationCounter allocationCounter;
            const ScopedLockCounter lockCounter;
            processor.processBlock (view, midi);
            // Read inside the scope, while the counters still exist.
            allocations = allocationCounter.count();
            locks = lockCounter.count();
        }
        ++blocksRun;
        if (allocations != 0 || locks != 0)
            violations.push_back (step + ": " + std::to_string (allocations) + " allocations, " + std::to_string (locks) + " locks");
    }

    std::string report() const
    {
        std::string text = std::to_string (violations.size()) + " of " + std::to_string (blocksRun) + " blocks broke the rule";
        // Lists the first 20 violations at most, as a single fault can show up in thousands of
        // blocks; the headline still gives the full number.
        for (size_t i = 0; i < std::min<size_t> (violations.size(), 20); ++i)
            text += "\n  " + violations[i];
        return text;
    }

    std::vector<std::string> violations;
    int blocksRun = 0;

private:
    PellavoxAudioProcessor& processor;
    // Must stay declared before the audio buffer: members are initialised in order of declaration,
    // and the buffer takes its size from this one.
    const int maximumLength;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    // The fixed seed repeats the same lengths and noise in every run, so a reported step can be
    // reproduced.
    juce::Random random { 42 };
};

TEST (RealtimeSafety, TheCountersSeeAllocationsAndLocksOnThisThread)
{
    // Without this the zero counts below could come from hooks that never fire.
    juce::CriticalSection section;
    std::mutex mutex;
    long allocations = 0, locks = 0;
    {
        const ScopedAllocationCounter allocationCounter;
        const ScopedLockCounter lockCounter;
        void* (*volatile allocate) (std::size_t) = &::operator new; // a call the optimiser cannot drop
        ::operator delete (allocate (16));
        section.enter();
        section.exit();
        if (section.tryEnter())
            section.exit();
        mutex.lock();
        mutex.unlock();
        allocations = allocationCounter.count();
        locks = lockCounter.count();
    }
    // One operator new; the matching delete is not counted.
    EXPECT_EQ (allocations, 1);
    // Counts enter, the successful tryEnter and the mutex lock. The three releases add nothing.
    EXPECT_EQ (locks, 3);
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksWhateverChangesBetweenBlocks)
{
    PellavoxAudioProcessor processor;
    SwitchablePlayHead playHead;
    processor.setPlayHead (&playHead);
    prepare (processor, 48000.0, 256);
    RealtimeProbe probe (processor, 256);

    setPlain (processor, "sampler_enable", 1.0f);
    setPlain (processor, "sampler_play", 1.0f);
    // At 48 kHz this is 4800 samples, short enough for a few dozen blocks to fill.
    setPlain (processor, "sampler_length", 0.1f);

    // Every parameter across its range, on every family of both machines.
    auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), orbel::parameterCount);
    const float positions[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    for (int family = 0; family < 7; ++family)
    {
        setPlain (processor, "engine", static_cast<float> (family));
        // Value 0 switches machine B off, so its engines sit one higher than those of machine A.
        // Both machines run the same family here, and the routing alternates from one family to
        // the next.
        setPlain (processor, "engine_b", static_cast<float> (family + 1));
        setPlain (processor, "machine_routing", static_cast<float> (family % 2));
        probe.block ("family " + std::to_string (family));

        for (auto* parameter : parameters)
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID().toStdString();
            // The normalised value is put back after the five positions, so each parameter is
            // swept alone and the sampler settings made above still hold afterwards. With 87
            // parameters that makes 87 x 6 + 1 = 523 blocks per family.
            const float before = parameter->getValue();
            for (const float position : positions)
            {
                parameter->setValueNotifyingHost (position);
                probe.block ("family " + std::to_string (family) + ", " + id + " at " + std::to_string (position));
            }
            parameter->setValueNotifyingHost (before);
            probe.block ("family " + std::to_string (family) + ", " + id + " back");
        }
    }

    // Engine switches on both machines, in both routings.
    for (int routing = 0; routing < 2; ++routing)
        for (int engineA = 0; engineA < 7; ++engineA)
            for (int engineB = 0; engineB < 8; ++engineB)
            {
                // The settings change together and a single block follows, so each combination is
                // reached straight from the one before it.
                setPlain (processor, "machine_routing", static_cast<float> (routing));
                setPlain (processor, "engine", static_cast<float> (engineA));
                setPlain (processor, "engine_b", static_cast<float> (engineB));
                probe.block ("engines " + std::to_string (engineA) + "/" + std::to_string (engineB));
            }

    // Sampler transitions in each trigger mode, placed before and after the machines.
    for (int position = 0; position < 2; ++position)
        for (int trigger = 0; trigger < 3; ++trigger)
        {
            const auto step = "sampler position " + std::to_string (position) + ", trigger " + std::to_string (trigger);
            setPlain (processor, "sampler_position", static_cast<float> (position));
            setPlain (processor, "sampler_trigger", static_cast<float> (trigger));
            setPlain (processor, "sampler_channels", static_cast<float> (trigger % 2));
            // The record switch goes on while the transport stands still, and the transport starts
            // afterwards, so each trigger mode meets both events separately.
            playHead.playing = false;
            setPlain (processor, "sampler_record", 1.0f);
            probe.block (step + ", record on");
            playHead.playing = true;
            // Lengths average about 192 samples, so 40 blocks bring roughly 7700 samples against
            // the 4800 of the capture.
            for (int i = 0; i < 40; ++i) // long enough to fill the 0.1 s capture and loop it
                probe.block (step + ", recording or playing");
            setPlain (processor, "sampler_rate", -100.0f);
            setPlain (processor, "sampler_play", 0.0f);
            probe.block (step + ", play off");
            setPlain (processor, "sampler_play", 1.0f);
            probe.block (step + ", play on");
            setPlain (processor, "sampler_record", 0.0f);
            probe.block (step + ", record off");
            setPlain (processor, "sampler_record", 1.0f);
            probe.block (step + ", record on again");
            setPlain (processor, "sampler_record", 0.0f); // stopped while recording or armed
            probe.block (step + ", record off early");
            setPlain (processor, "sampler_enable", 0.0f);
            probe.block (step + ", sampler off");
            setPlain (processor, "sampler_enable", 1.0f);
            probe.block (step + ", sampler on");
        }

    // Every generator mode.
    for (int mode = 0; mode < 5; ++mode)
    {
        setPlain (processor, "diagnosticMode", static_cast<float> (mode));
        for (int i = 0; i < 3; ++i)
            probe.block ("generator " + std::to_string (mode));
    }

    // A state restore between blocks, to another engine pair and with the record switch on.
    setPlain (processor, "engine", 3.0f);
    setPlain (processor, "engine_b", 6.0f);
    setPlain (processor, "sampler_record", 1.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Moves away from the saved values and runs a block on them, so the restore has to switch both
    // engines and the record switch back.
    setPlain (processor, "engine", 0.0f);
    setPlain (processor, "engine_b", 2.0f);
    setPlain (processor, "sampler_record", 0.0f);
    probe.block ("before restore");
    // The restore itself may allocate, as it runs outside the counted scope; the blocks after it
    // may not.
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (int i = 0; i < 3; ++i)
        probe.block ("after restore");

    // A new preparation at another rate and block size, then everything at its extremes.
    prepare (processor, 96000.0, 64);
    // A new probe is needed because the old one would go on sending up to 384 samples to a
    // processor now prepared for 64.
    RealtimeProbe afterPreparation (processor, 64);
    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (1.0f);
    afterPreparation.block ("all at maximum");
    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (0.0f);
    afterPreparation.block ("all at minimum");

    // Checked at the end, so one run reports the violations of all steps and not just the first.
    EXPECT_TRUE (probe.violations.empty()) << probe.report();
    EXPECT_TRUE (afterPreparation.violations.empty()) << afterPreparation.report();
    // The play head is declared after the processor and destroyed before it, so the pointer is
    // cleared while it is still valid.
    processor.setPlayHead (nullptr);
}
} // namespace
