/*
 * Captures incoming audio into a buffer and plays it back as an interpolated loop at variable
 * speed, forwards or backwards, mixed with the input. Each input sample goes into a pre-roll ring
 * first, then drives the trigger, the recording and finally playback. The recorder moves from idle
 * to armed or straight to recording, and back to idle when the target length is reached or the
 * switch goes off. recordedLength links the two halves: it is zero during a capture, which
 * silences the loop, and set when the capture ends. Nothing records or plays until prepare has
 * sized the buffers.
 */
#include "SamplerCore.h"

namespace sorvel
{

namespace
{
constexpr float monoLimitSeconds = 21.8f;
constexpr float stereoLimitSeconds = 10.9f;
constexpr float maxMarkMs = 20.0f;

int floorToInt (double x) noexcept
{
    return static_cast<int> (std::floor (x));
}
} // namespace

void SamplerCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);

    // The right buffer holds half the left one: stereo captures get half the time.
    monoCapacity = floorToInt (sampleRate * static_cast<double> (monoLimitSeconds)) + 8;
    recordLeft.assign (static_cast<size_t> (monoCapacity), 0.0f);
    recordRight.assign (static_cast<size_t> (monoCapacity / 2 + 8), 0.0f);

    // A power of two, so that positions can wrap with a bit mask. At 48 kHz, 50 ms plus 8 is 2408
    // samples, rounded up to 4096, well above the 960 samples of the longest mark.
    preRollSize = nextPowerOfTwo (floorToInt (0.05 * sampleRate) + 8);
    preRollLeft.assign (static_cast<size_t> (preRollSize), 0.0f);
    preRollRight.assign (static_cast<size_t> (preRollSize), 0.0f);

    dryGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    wetGain.coefficient = smoothingCoefficient (sampleRate, 0.020);

    prepared = true;
    preRollWriteIndex = 0;
    state = stateIdle;
    recordCount = 0;
    recordedLength = 0;
    playPosition = 0.0;
    playingHeard = playing;
    playFade.setLength (sampleRate, 0.010);
    stereoHeard = stereo;
    channelsFade.setLength (sampleRate, 0.010);

    // Must follow the buffer sizing, since the target length and mark are limited by it, and
    // precede the snaps, which need the new gain targets.
    updateDerived();
    dryGain.snap();
    wetGain.snap();
}

void SamplerCore::updateDerived() noexcept
{
    const int capacity = stereo ? static_cast<int> (recordRight.size()) : monoCapacity;
    const float limitSeconds = stereo ? stereoLimitSeconds : monoLimitSeconds;
    const double wantedSamples = static_cast<double> (clampValue (lengthSeconds, 0.1f, limitSeconds)) * sampleRate;
    // The capacity belongs to the smaller buffer in stereo, so a capture stays inside both. The
    // floor of 16 keeps the loop above the two samples that playback needs.
    targetLength = std::max (std::min (capacity - 4, floorToInt (wantedSamples)), 16);

    const double markSamplesWanted = static_cast<double> (clampValue (markMs, 0.0f, maxMarkMs)) * sampleRate / 1000.0;
    markSamples = std::min (preRollSize - 2, floorToInt (markSamplesWanted));

    // Settings under -60 dB act as -60 dB, which is 0.001; -20 dB gives 0.1.
    thresholdLinear = thresholdDb < -60.0f ? 0.001f : std::pow (10.0f, std::min (thresholdDb, 0.0f) / 20.0f);
    // At least one sample, because the loop fade divides by it.
    fadeSamples = std::max (clampValue (fadeMs, 0.0f, 50.0f) * 0.001f * static_cast<float> (sampleRate), 1.0f);
    // 100 percent is one sample per sample, and negative values run backwards. Staying below 2 in
    // size means a step never exceeds the shortest playable loop.
    playRate = static_cast<double> (clampValue (ratePercent, -100.0f, 199.0f)) / 100.0;

    const float capture = clampValue (mix, 0.0f, 1.0f);
    dryGain.target = 1.0f - capture;
    wetGain.target = capture;
}

void SamplerCore::recordSwitchChanged (bool switchedOn) noexcept
{
    if (switchedOn)
    {
        if (! prepared)
            return;
        recordCount = 0;
        if (triggerMode == triggerManual)
        {
            state = stateRecording;
            recordedLength = 0;
        }
        else
        {
            // recordedLength is left alone here, so the previous loop keeps playing until the
            // trigger arrives.
            state = stateArmed;
        }
        return;
    }

    // Switching off early keeps what was captured so far as the loop. When merely armed, the
    // earlier loop survives.
    if (state == stateRecording && recordCount >= 1)
        recordedLength = recordCount;
    state = stateIdle;
}

void SamplerCore::transportStarted() noexcept
{
    if (triggerMode == triggerTransport && state == stateArmed)
        startRecording();
}

void SamplerCore::startRecording() noexcept
{
    state = stateRecording;
    recordedLength = 0;
    recordCount = 0;
}

void SamplerCore::copyMark (int triggerIndex) noexcept
{
    // Oldest first, ending with the sample just before the trigger.
    const int ringMask = preRollSize - 1;
    if (playing != playingHeard && ! playFade.isActive())
    {
        playingHeard = playing;
        // A start at either end of the loop is faded in by the loop's own fade already.
        const double toEdge = std::min (static_cast<double> (recordedLength - 1) - playPosition, playPosition);
        if (! playing || toEdge >= static_cast<double> (fadeSamples))
            playFade.start();
    }
    const int count = std::min (markSamples, targetLength);
    for (int j = 0; j < count; ++j)
    {
        // The mask also wraps negative positions: with a ring of 4096, trigger index 10 and a mark
        // of 960, the first source is -950, which becomes 3146.
        const auto source = static_cast<size_t> ((triggerIndex - markSamples + j) & ringMask);
        recordLeft[static_cast<size_t> (j)] = preRollLeft[source];
        if (stereo)
            recordRight[static_cast<size_t> (j)] = preRollRight[source];
        recordCount = j + 1;
    }
}

float SamplerCore::readLoop (const std::vector<float>& buffer, int length) const noexcept
{
    // In mono the loop can be longer than the right buffer, so the length is cut to what this
    // buffer holds.
    const int n = std::min (length, static_cast<int> (buffer.size()));
    if (n < 2)
        return 0.0f;
    const int whole = static_cast<int> (playPosition);
    const float fraction = static_cast<float> (playPosition - static_cast<double> (whole));
    int i0 = whole % n;
    if (i0 < 0)
        i0 += n;
    // The last sample blends into the first: in a loop of 10, position 9.25 gives 0.75 of sample 9
    // plus 0.25 of sample 0.
    const int i1 = i0 + 1 < n ? i0 + 1 : 0;
    const float x0 = buffer[static_cast<size_t> (i0)];
    const float x1 = buffer[static_cast<size_t> (i1)];
    return x0 + fraction * (x1 - x0);
}

void SamplerCore::process (float* left, float* right, int numSamples) noexcept
{
    process (left, right, numSamples, nullptr, nullptr, nullptr);
}

// Works in place. When dryGains is given, heardLeft and heardRight must be given too; they receive
// the loop's share of the output after the wet gain.
void SamplerCore::process (float* left, float* right, int numSamples, float* dryGains, float* heardLeft, float* heardRight) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    const int ringMask = preRollSize - 1;
    // A switch change is taken up only between fades, so one flipped back mid-fade waits for a
    // later block.
    if (playing != playingHeard && ! playFade.isActive())
    {
        playingHeard = playing;
        // A start at either end of the loop is faded in by the loop's own fade already.
        const double toEdge = std::min (static_cast<double> (recordedLength - 1) - playPosition, playPosition);
        if (! playing || toEdge >= static_cast<double> (fadeSamples))
            playFade.start();
    }
    if (stereo != stereoHeard && ! channelsFade.isActive())
    {
        stereoHeard = stereo;
        channelsFade.start();
    }

    for (int n = 0; n < numSamples; ++n)
    {
        const float inLeft = left[n];
        const float inRight = right[n];

        const int ringIndex = preRollWriteIndex;
        preRollLeft[static_cast<size_t> (ringIndex)] = inLeft;
        preRollRight[static_cast<size_t> (ringIndex)] = inRight;
        preRollWriteIndex = (ringIndex + 1) & ringMask;

        if (state == stateArmed && triggerMode == triggerLevel && std::fabs (inLeft) >= thresholdLinear)
        {
            // Resets the count before the mark is copied. The trigger sample itself is not in the
            // mark; the recording step below appends it right after.
            startRecording();
            if (markSamples >= 1)
                copyMark (ringIndex);
        }

        if (state == stateRecording)
        {
            if (recordCount < targetLength)
            {
                recordLeft[static_cast<size_t> (recordCount)] = inLeft;
                if (stereo)
                    recordRight[static_cast<size_t> (recordCount)] = inRight;
                ++recordCount;
            }
            // Tested apart from the write, because the mark alone may fill the target, or the
            // target may have shrunk below the count.
            if (recordCount >= targetLength)
            {
                recordedLength = recordCount;
                state = stateIdle;
            }
        }

        const float channelsShare = channelsFade.isActive() ? channelsFade.next() : 1.0f;
        float playedLeft = 0.0f;
        float playedRight = 0.0f;
        const int loopLength = recordedLength;
        if ((playingHeard || playFade.isActive()) && loopLength >= 2)
        {
            playedLeft = readLoop (recordLeft, loopLength);
            playedRight = stereoHeard ? readLoop (recordRight, loopLength) : playedLeft;
            if (channelsShare < 1.0f)
            {
                // The right output as it was before the switch: the left loop when going to
                // stereo, the right buffer when going to mono.
                const float before = stereoHeard ? playedLeft : readLoop (recordRight, loopLength);
                playedRight = before + channelsShare * (playedRight - before);
            }
            if (playFade.isActive())
            {
                const float share = playFade.next();
                const float level = playingHeard ? share : 1.0f - share;
                playedLeft *= level;
                playedRight *= level;
            }

            // Distance to the nearer loop end, so the fade also works backwards.
            const double toEdge = std::min (static_cast<double> (loopLength - 1) - playPosition, playPosition);
            if (toEdge < static_cast<double> (fadeSamples))
            {
                // With a fade of 480 samples, a position 120 from the nearer end plays at 0.25. A
                // position beyond a newly shortened loop has a negative distance and is held at
                // silence.
                const float fade = static_cast<float> (std::max (toEdge, 0.0)) / fadeSamples;
                playedLeft *= fade;
                playedRight *= fade;
            }

            playPosition += playRate;
            if (playPosition >= static_cast<double> (loopLength))
                playPosition -= static_cast<double> (loopLength);
            else if (playPosition < 0.0)
                playPosition += static_cast<double> (loopLength);
        }

        const float dry = dryGain.step();
        const float wet = wetGain.step();
        left[n] = dry * inLeft + wet * playedLeft;
        right[n] = dry * inRight + wet * playedRight;
        if (dryGains != nullptr)
        {
            dryGains[n] = dry;
            heardLeft[n] = wet * playedLeft;
            heardRight[n] = wet * playedRight;
        }
    }
}

} // namespace sorvel
