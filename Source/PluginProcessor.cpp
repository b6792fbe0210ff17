/*
 * Runs the plug-in's audio path. For each block processBlock gathers the controls into a
 * BlockSetup; the input stage then silences non-finite samples, puts in test signals and maps the
 * channels, and the processing chain applies sampler, input gain, machines and output gain. Gains
 * ramp and switches crossfade with state that lives on between blocks, so each stretch of audio
 * must pass through once and in order. prepareToPlay has to come first, as it sizes the buffers,
 * and the chain runs in chunks that fit them.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "lv2/CreatedProcessor.h"

using orbel::Param;

namespace
{
/** Largest absolute sample into the hold. A plain load and store is enough: the editor
    takes the hold with an exchange, and losing one tick's peak to that race is harmless. */
void raisePeak (std::atomic<float>& hold, const float* samples, int numSamples) noexcept
{
    float peak = hold.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        const float magnitude = std::abs (samples[i]);
        if (magnitude > peak) // a NaN never compares greater, so it leaves the hold alone
            peak = magnitude;
    }
    hold.store (peak, std::memory_order_relaxed);
}

// Both channels share one gain value per sample, so a ramp leaves the stereo balance alone. Each
// call moves the ramp on by numSamples.
void applyGainRamp (juce::LinearSmoothedValue<float>& gain, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = gain.getNextValue();
        left[i] *= g;
        right[i] *= g;
    }
}

constexpr double twoPiDouble = juce::MathConstants<double>::twoPi;

// Long enough that a switch's crossfade bends a low tone no more than the tone bends itself.
constexpr double switchFadeSeconds = 0.010;
} // namespace

PellavoxAudioProcessor::PellavoxAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    // Indexed by enumerator, so that readParameter needs no search by id string on the audio
    // thread.
    for (int i = 0; i < orbel::parameterCount; ++i)
        parameterValues[static_cast<size_t> (i)] = parameters.getRawParameterValue (orbel::parameterTable()[static_cast<size_t> (i)].id);
}

PellavoxAudioProcessor::~PellavoxAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout PellavoxAudioProcessor::createParameterLayout()
{
    return orbel::createParameterLayout();
}

float PellavoxAudioProcessor::readParameter (Param param) const noexcept
{
    const auto index = static_cast<size_t> (param);
    // The pointer is null if the tree has no parameter with the table's id; the table's default
    // then stands in.
    if (auto* value = parameterValues[index])
        return value->load (std::memory_order_relaxed);
    return orbel::parameterTable()[index].defaultValue;
}

const juce::String PellavoxAudioProcessor::getName() const { return "Tovarel Orbel"; }
bool PellavoxAudioProcessor::acceptsMidi() const { return false; }
bool PellavoxAudioProcessor::producesMidi() const { return false; }
bool PellavoxAudioProcessor::isMidiEffect() const { return false; }
bool PellavoxAudioProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* PellavoxAudioProcessor::createEditor() { return new PellavoxAudioProcessorEditor (*this); }
int PellavoxAudioProcessor::getNumPrograms() { return 1; }
int PellavoxAudioProcessor::getCurrentProgram() { return 0; }
void PellavoxAudioProcessor::setCurrentProgram (int) {}
const juce::String PellavoxAudioProcessor::getProgramName (int) { return "Tovarel Orbel"; }
void PellavoxAudioProcessor::changeProgramName (int, const juce::String&) {}
void PellavoxAudioProcessor::releaseResources() {}

bool PellavoxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    // Mono to mono, mono to stereo and stereo to stereo pass; stereo to mono is refused below.
    if (! monoOrStereo (input) || ! monoOrStereo (output))
        return false;
    return ! (input == juce::AudioChannelSet::stereo() && output == juce::AudioChannelSet::mono());
}

void PellavoxAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    prepareMachineStage (sampleRate, maximumExpectedSamplesPerBlock);
    // At least one sample long even if the host announces 0, because processBlock takes an empty
    // monoScratch to mean that nothing has been prepared.
    monoScratch.assign (static_cast<size_t> (std::max (1, maximumExpectedSamplesPerBlock)), 0.0f);

    // 12 ms makes 576 steps at 48,000 Hz and 529 at 44,100, where 529.2 is rounded down. Setting
    // current and target together lets playback start at the set gain without a ramp.
    const double rampSeconds = 0.012;
    inputGainSmoothed.reset (static_cast<int> (std::floor (sampleRate * rampSeconds)));
    outputGainSmoothed.reset (static_cast<int> (std::floor (sampleRate * rampSeconds)));
    inputGainSmoothed.setCurrentAndTargetValue (readParameter (Param::inputGain));
    outputGainSmoothed.setCurrentAndTargetValue (readParameter (Param::outputGain));

    channelMap = readChannelMap();
    channelMapFade.setLength (sampleRate, switchFadeSeconds);
    diagnosticModeApplied = readIndex (Param::diagnosticMode);
    diagnosticFade.setLength (sampleRate, switchFadeSeconds);

    for (auto* peak : { &inputPeakLeft, &inputPeakRight, &outputPeakLeft, &outputPeakRight })
        peak->store (0.0f);
    tonePhase = sweepPhase = 0.0;
    sweepSampleCount = impulseSampleCount = 0;

    // LV2 hosts learn a parameter's value only from the plug-in (a patch:Set it sends out,
    // typically the answer to their patch:Get, which this framework version leaves unanswered);
    // until then they show 0. The wrapper prepares once, after it has started listening, and
    // sends every value reported here with its first block.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void PellavoxAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    // The comparison must come before the base class stores the new mode. The clearing itself is
    // left to the next processBlock, so the audio state is not changed under a running block.
    if (isNonRealtime != this->isNonRealtime())
        clearRequested.store (true, std::memory_order_release);
    AudioProcessor::setNonRealtime (isNonRealtime);
}

void PellavoxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    // With mono in and stereo out, channel 1 may hold anything. It is cleared here for the early
    // return below; otherwise the left channel is copied over it later.
    for (int channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Work buffers exist only after preparation; a host that skips it gets its audio back untouched.
    if (numSamples <= 0 || buffer.getNumChannels() <= 0 || monoScratch.empty())
        return;

    // The exchange takes a request once. Gains then jump to their targets and the input stage's
    // crossfades settle on the current switches, so no transition runs on across the change.
    if (clearRequested.exchange (false, std::memory_order_acquire))
    {
        clearMachineStage();
        inputGainSmoothed.setCurrentAndTargetValue (inputGainSmoothed.getTargetValue());
        outputGainSmoothed.setCurrentAndTargetValue (outputGainSmoothed.getTargetValue());
        channelMap = readChannelMap();
        channelMapFade.settle();
        diagnosticModeApplied = readIndex (Param::diagnosticMode);
        diagnosticFade.settle();
    }

    BlockSetup setup;
    // A test signal switched on or off, or for another, crossfades like the input switches.
    if (const int requested = readIndex (Param::diagnosticMode); requested != diagnosticModeApplied && ! diagnosticFade.isActive())
    {
        // The setting is read again in each block, so waiting needs no queue: if it moves to 2 and
        // then 3 while a fade to 1 runs, only 3 is picked up afterwards.
        diagnosticModeFadingOut = diagnosticModeApplied;
        diagnosticModeApplied = requested;
        diagnosticFade.start();
    }
    setup.diagnosticMode = diagnosticModeApplied;
    setup.diagnosticFrequencyHz = readParameter (Param::diagnosticFrequency);
    setup.diagnosticLevel = std::pow (10.0f, readParameter (Param::diagnosticLevel) / 20.0f);
    setUpMachineStage (setup);

    // A test signal gets an input gain of 1, so the input gain control does not alter its level.
    inputGainSmoothed.setTargetValue (setup.diagnosticMode != 0 ? 1.0f : readParameter (Param::inputGain));
    outputGainSmoothed.setTargetValue (readParameter (Param::outputGain));

    // A switch thrown while another crossfades waits for it to finish.
    if (const auto requested = readChannelMap(); requested != channelMap && ! channelMapFade.isActive())
    {
        channelMapFadingOut = channelMap;
        channelMap = requested;
        channelMapFade.start();
    }

    if (buffer.getNumChannels() >= 2)
    {
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        if (numInputs < 2)
            std::copy (left, left + numSamples, right);

        runInputStage (setup, left, right, numSamples);
        raisePeak (inputPeakLeft, left, numSamples);
        raisePeak (inputPeakRight, right, numSamples);

        // Blocks may be longer than the work buffers: with buffers of 512, a block of 1000 runs as
        // 512 and 488. The minimum of 1 keeps the loop moving.
        const int chunkLength = std::max (1, static_cast<int> (parallelLeft.size()));
        for (int start = 0; start < numSamples; start += chunkLength)
            runProcessingChain (setup, left + start, right + start, std::min (chunkLength, numSamples - start));

        raisePeak (outputPeakLeft, left, numSamples);
        raisePeak (outputPeakRight, right, numSamples);
        return;
    }

    // The host's only channel serves as the left side and monoScratch as the right. The input
    // stage sits inside the loop because the scratch holds just one chunk.
    float* channel = buffer.getWritePointer (0);
    float* scratch = monoScratch.data();
    const int chunkLength = std::max (1, static_cast<int> (monoScratch.size()));
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);
        float* left = channel + start;
        std::copy (left, left + length, scratch);
        runInputStage (setup, left, scratch, length);
        raisePeak (inputPeakLeft, left, length);
        raisePeak (inputPeakRight, scratch, length);
        runProcessingChain (setup, left, scratch, length);
        // Averaging keeps the level: two equal sides of 0.5 come back as 0.5.
        for (int i = 0; i < length; ++i)
            left[i] = (left[i] + scratch[i]) * 0.5f;
        raisePeak (outputPeakLeft, left, length);
        raisePeak (outputPeakRight, left, length);
    }
}

// Works pair by pair in a fixed order, so generated signals are swapped and inverted just like the
// input. A fade may end in mid-block; the samples after it take the direct branch.
void PellavoxAudioProcessor::runInputStage (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // One NaN or Inf from upstream would stay in the loops and filter states for good
        // and in the meters; silence it before anything keeps it.
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;
        if (! std::isfinite (right[i]))
            right[i] = 0.0f;

        if (! diagnosticFade.isActive())
        {
            generateTestSignal (setup.diagnosticMode, setup, left[i], right[i]);
        }
        else
        {
            // Old and new signal start from the same input pair. A fade begins only between
            // different modes, and each generator keeps its own phase, count or state, so running
            // both does not step one of them twice.
            float oldLeft = left[i], oldRight = right[i];
            generateTestSignal (diagnosticModeFadingOut, setup, oldLeft, oldRight);
            generateTestSignal (setup.diagnosticMode, setup, left[i], right[i]);
            // A share of 0 gives the old signal and 1 the new one: going from 0.8 to 0.4, a share
            // of 0.25 gives 0.7.
            const float share = diagnosticFade.next();
            left[i] = oldLeft + share * (left[i] - oldLeft);
            right[i] = oldRight + share * (right[i] - oldRight);
        }

        if (! channelMapFade.isActive())
        {
            mapChannels (channelMap, left[i], right[i]);
            continue;
        }
        float oldLeft = left[i], oldRight = right[i];
        mapChannels (channelMapFadingOut, oldLeft, oldRight);
        mapChannels (channelMap, left[i], right[i]);
        const float share = channelMapFade.next();
        left[i] = oldLeft + share * (left[i] - oldLeft);
        right[i] = oldRight + share * (right[i] - oldRight);
    }
}

/* The test signal for one sample pair in place of the input (mode 0 keeps the input). */
void PellavoxAudioProcessor::generateTestSignal (int mode, const BlockSetup& setup, float& left, float& right) noexcept
{
    const double sampleRate = currentSampleRate;
    const double level = setup.diagnosticLevel;

    switch (mode)
    {
        case 1: // Tone
        {
            const auto y = static_cast<float> (level * std::sin (tonePhase));
            // A 1000 Hz tone at 48,000 Hz advances by 1/48 of a turn per sample. Taking off whole
            // turns keeps the phase small, so it loses no precision in a long run.
            tonePhase += twoPiDouble * setup.diagnosticFrequencyHz / sampleRate;
            while (tonePhase > twoPiDouble)
                tonePhase -= twoPiDouble;
            left = right = y;
            break;
        }
        case 2: // Sweep: 20 Hz to 20 kHz exponentially over 8 s, then again
        {
            const double seconds = static_cast<double> (sweepSampleCount) / sampleRate;
            ++sweepSampleCount;
            // Halfway, at 4 s, this gives 20 times the square root of 1000, about 632 Hz. The
            // phase is summed from these steps rather than computed from the time, so it stays
            // continuous even when the sweep drops back to 20 Hz.
            const auto frequencyHz = static_cast<float> (20.0 * std::pow (1000.0, std::fmod (seconds, 8.0) / 8.0));
            const auto y = static_cast<float> (level * std::sin (sweepPhase));
            sweepPhase += twoPiDouble * frequencyHz / sampleRate;
            while (sweepPhase > twoPiDouble)
                sweepPhase -= twoPiDouble;
            left = right = y;
            break;
        }
        case 3: // Noise: Knuth's MMIX generator, one draw per channel
        {
            const auto draw = [this]
            {
                // The unsigned product wraps at 2^64, which the generator relies on. The shift
                // keeps the top 24 bits, 0 to 16,777,215; dividing by 8,388,608 and subtracting 1
                // maps them to -1 up to just under 1.
                noiseState = noiseState * 6364136223846793005ULL + 1442695040888963407ULL;
                return static_cast<float> (static_cast<double> (noiseState >> 40) / 8388608.0 - 1.0);
            };
            left = static_cast<float> (level * draw());
            right = static_cast<float> (level * draw());
            break;
        }
        case 4: // Impulse: one full-scale sample per second, whatever the level
        {
            // At 44,100 Hz the impulses fall on counts 0, 44,100, 88,200 and so on. The minimum of
            // 1 avoids a remainder by zero.
            const int64_t period = std::max<int64_t> (1, static_cast<int64_t> (sampleRate));
            const float y = (impulseSampleCount % period) == 0 ? 1.0f : 0.0f;
            ++impulseSampleCount;
            left = right = y;
            break;
        }
        default:
            break;
    }
}

PellavoxAudioProcessor::ChannelMap PellavoxAudioProcessor::readChannelMap() const noexcept
{
    return { readSwitch (Param::lrSwap), readSwitch (Param::invertLeft), readSwitch (Param::invertRight) };
}

void PellavoxAudioProcessor::mapChannels (const ChannelMap& map, float& left, float& right) noexcept
{
    // Swapping comes first, so the inversions apply to the sides as they leave: (0.5, -0.2) with
    // swap and left inversion becomes (0.2, 0.5).
    if (map.swap)
        std::swap (left, right);
    if (map.invertLeft)
        left = -left;
    if (map.invertRight)
        right = -right;
}

// The caller must pass no more samples than the work buffers hold. A sampler being switched, or
// moved while on, takes the crossfading path; a move while it is off is inaudible and needs none.
void PellavoxAudioProcessor::runProcessingChain (const BlockSetup& setup, float* left, float* right, int numSamples) noexcept
{
    if (samplerSwitchFade.isActive() || (setup.samplerOn && samplerMoveFade.isActive()))
    {
        runProcessingChainFadingSampler (setup, left, right, numSamples);
        return;
    }

    if (setup.samplerOn && ! setup.samplerPost)
        sampler.process (left, right, numSamples);

    applyGainRamp (inputGainSmoothed, left, right, numSamples);
    runMachines (setup, left, right, numSamples);
    applyGainRamp (outputGainSmoothed, left, right, numSamples);

    if (setup.samplerOn && setup.samplerPost)
        sampler.process (left, right, numSamples);
}

/* The one capture cannot play at both places, so it plays once, on the input, and the
   sampler's effect (its dry gain and the capture it adds) fades: in or out where it stands
   when switched, and out of the machines' input as it fades into their output when moved. */
void PellavoxAudioProcessor::runProcessingChainFadingSampler (const BlockSetup& setup, float* left, float* right,
                                                              int numSamples) noexcept
{
    float* sampledLeft = samplerLeft.data();
    float* sampledRight = samplerRight.data();
    float* dry = samplerDry.data();
    float* heardLeft = samplerHeardLeft.data();
    float* heardRight = samplerHeardRight.data();
    float* behind = samplerBehind.data();   // the effect's share behind the machines
    // The sampler works on a copy, because the plain input is still needed for the blend. It also
    // fills the dry gain and the added capture for each sample, from which the last loop rebuilds
    // the effect.
    std::copy (left, left + numSamples, sampledLeft);
    std::copy (right, right + numSamples, sampledRight);
    sampler.process (sampledLeft, sampledRight, numSamples, dry, heardLeft, heardRight);

    for (int i = 0; i < numSamples; ++i)
    {
        const float moved = samplerMoveFade.next();
        const float switched = samplerSwitchFade.next();
        // `heard` is how much of the effect is present, `post` how much of that lies behind the
        // machines. Fully on and a quarter through a move to the output, these are 1 and 0.25, so
        // 0.25 acts behind the machines and 0.75 before them.
        const float heard = setup.samplerOn ? switched : 1.0f - switched;
        const float post = setup.samplerPost ? moved : 1.0f - moved;
        behind[i] = heard * post;
        const float before = heard - behind[i];
        left[i] += before * (sampledLeft[i] - left[i]);
        right[i] += before * (sampledRight[i] - right[i]);
    }

    applyGainRamp (inputGainSmoothed, left, right, numSamples);
    runMachines (setup, left, right, numSamples);
    applyGainRamp (outputGainSmoothed, left, right, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // A share of 1 gives dry * left + heard, the full effect, and 0 changes nothing. With left
        // 0.4, dry gain 0.5 and capture 0.1, a full share gives 0.3 and a half share 0.35.
        left[i] += behind[i] * ((dry[i] - 1.0f) * left[i] + heardLeft[i]);
        right[i] += behind[i] * ((dry[i] - 1.0f) * right[i] + heardRight[i]);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The assignment stores the new instance where processorCreatedOnThisThread() refers to and
    // yields the same pointer for the caller, which takes ownership.
    return orbel::processorCreatedOnThisThread() = new PellavoxAudioProcessor();
}
