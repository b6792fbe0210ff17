#include "ReverbCore.h"

#include "Allpass.h"

namespace sorvel
{
namespace
{
// Mutually unrelated base lengths so that no two lines share echo positions.
constexpr float baseLineSeconds[ReverbCore::numTankLines] = { 0.0297f, 0.0371f, 0.0419f, 0.0533f,
                                                              0.0617f, 0.0741f, 0.0893f, 0.1139f };
constexpr float wanderRatesHz[ReverbCore::numTankLines] = { 0.71f, 0.83f, 0.97f, 1.13f,
                                                            1.27f, 1.39f, 1.51f, 1.67f };
// 2π × 0.53 … 1.19 Hz: slow, mutually detuned chorus so the tank's modes never beat in step.
constexpr float chorusAngularRates[ReverbCore::numTankLines] = { 3.3300881f, 3.8327432f, 4.4610615f, 4.9637165f,
                                                                 5.5920348f, 6.0946903f, 6.8486724f, 7.4769912f };
constexpr float diffuserBaseSeconds[ReverbCore::numDiffuserStages] = { 0.004771f, 0.003595f, 0.01273f, 0.009307f };
constexpr float rightDiffuserStretch = 1.037f; // decorrelates the two diffusers

// Buffer headroom of one tank line: the longest base line at the largest scale (1.42),
// plus the largest chorus and wander excursion.
constexpr double longestTankLineSeconds = 0.16173799335956573;
constexpr double largestModulationSeconds = 0.010500000789761543;

constexpr float crossoverHz = 500.0f;
constexpr float dcBlockPoleRadiansPerSecond = 50.265484f; // 2π × 8 Hz
constexpr float maximumPassGain = 0.9995f;

// A size change moves the read lengths at most this many samples per sample, a pitch bend
// of under 2 %, and reaches that speed over about 15 ms instead of at once.
constexpr float lengthSpeedLimit = 0.018f * ReverbCore::controlBlockSamples;
constexpr float lengthAcceleration = lengthSpeedLimit / 24.0f;

/** One control block's step of a derived value towards its target (a time constant of about
    60 ms at 48 kHz), landing exactly on it once the rest is beyond hearing. */
void glideTowards (float& value, float target, float share = 1.0f / 90.0f) noexcept
{
    value += (target - value) * share;
    if (std::fabs (target - value) <= 1.0e-6f * std::max (std::fabs (target), 1.0f))
        value = target;
}

/** Smallest odd prime ≥ n; a prime length keeps a line's echoes from lining up with the others'. */
int smallestOddPrimeAtLeast (int n) noexcept
{
    for (int candidate = (n % 2 == 0) ? n + 1 : n;; candidate += 2)
    {
        bool isPrime = true;
        for (int divisor = 3; divisor * divisor <= candidate; divisor += 2)
        {
            if (candidate % divisor == 0)
            {
                isPrime = false;
                break;
            }
        }
        if (isPrime)
            return candidate;
    }
}

} // namespace

void ReverbCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);
    const float rate = static_cast<float> (sampleRate);

    const int preDelayLength = std::max (static_cast<int> (std::floor (0.5 * sampleRate)), 12) + 4;
    preDelayLeft.allocate (preDelayLength);
    preDelayRight.allocate (preDelayLength);

    diffuserSpanLimit = maxSpanSamples;
    for (int stage = 0; stage < numDiffuserStages; ++stage)
    {
        const auto k = static_cast<size_t> (stage);
        diffuserLengthLeftSamples[k] = rate * diffuserBaseSeconds[stage];
        diffuserLengthRightSamples[k] = diffuserLengthLeftSamples[k] * rightDiffuserStretch;
        const int bufferLength = std::max (static_cast<int> (std::floor (diffuserLengthRightSamples[k])), 8) + 8;
        diffuserLeft[k].allocate (bufferLength);
        diffuserRight[k].allocate (bufferLength);
        diffuserSpanLimit = std::min ({ diffuserSpanLimit, diffuserLeft[k].splitDelay (diffuserLengthLeftSamples[k]).whole,
                                        diffuserRight[k].splitDelay (diffuserLengthRightSamples[k]).whole });
    }

    const auto longestLine = static_cast<int> (std::floor (sampleRate * longestTankLineSeconds
                                                           + sampleRate * largestModulationSeconds));
    tankLines.allocate (numTankLines, std::max (longestLine + 256, 16));
    tankUsesAvx2 = avx2Available();

    for (int i = 0; i < numTankLines; ++i)
        lfoIncrement[static_cast<size_t> (i)] = chorusAngularRates[i] / rate;

    crossoverCoefficient = 1.0f - std::exp (-twoPi * crossoverHz / rate);
    dcBlockCoefficient = 1.0f - dcBlockPoleRadiansPerSecond / rate;

    inputGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.012);
    outputGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.012);
    dryGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    wetGainSmoother.coefficient = smoothingCoefficient (sampleRate, 0.020);
    earlyLevelSmoother.coefficient = smoothingCoefficient (sampleRate, 0.025);
    lateLevelSmoother.coefficient = smoothingCoefficient (sampleRate, 0.025);
    widthSmoother.coefficient = smoothingCoefficient (sampleRate, 0.025);
    preDelaySmoother.setTiming (sampleRate, 0.060);
    lateNormalisationSmoother.coefficient = smoothingCoefficient (sampleRate, 0.080);

    prepared = true;
    coefficientsDirty = true;
    derivedValid = false;
    reset();
}

void ReverbCore::reset() noexcept
{
    preDelayLeft.clear();
    preDelayRight.clear();
    for (int stage = 0; stage < numDiffuserStages; ++stage)
    {
        diffuserLeft[static_cast<size_t> (stage)].clear();
        diffuserRight[static_cast<size_t> (stage)].clear();
    }
    tankLines.clear();

    lengthStepSamples.fill (0.0f);
    dampingState.fill (0.0f);
    crossoverState.fill (0.0f);
    lfoPhase.fill (0.0f);
    wanderTargetSamples.fill (0.0f);
    wanderValueSamples.fill (0.0f);
    wanderCountdownSamples.fill (0.0f);

    // A fixed seed: two resets followed by the same input give the same output.
    rngState = 18444;
    controlCountdown = 0;
    dcBlockerLeft = {};
    dcBlockerRight = {};

    coefficientsDirty = true;
    updateCoefficients();
    currentLengthSamples = targetLengthSamples;
    snapSmoothers();
}

void ReverbCore::snapSmoothers() noexcept
{
    preDelaySmoother.snap();
    for (auto* smoother : { &inputGainSmoother, &outputGainSmoother, &dryGainSmoother,
                            &wetGainSmoother, &earlyLevelSmoother, &lateLevelSmoother, &widthSmoother,
                            &lateNormalisationSmoother })
        smoother->snap();
    lateNormalisation = lateNormalisationSmoother.current;

    lowBandGain = lowBandGainTarget;
    midBandGain = midBandGainTarget;
    glidingLengthSamples = targetLengthSamples;
    lengthSpeedSamples.fill (0.0f);
    chorusDepthSamples = chorusDepthTarget;
    dampingCoefficient = dampingTarget;
    diffusionCoefficient = diffusionTarget;
    tankInputGain = tankInputGainTarget;
}

void ReverbCore::glideTank() noexcept
{
    for (size_t i = 0; i < static_cast<size_t> (numTankLines); ++i)
    {
        // The loop's gains and filters change once per control block, in steps small enough
        // to hide in the tail: about 0.25 s to settle.
        glideTowards (lowBandGain[i], lowBandGainTarget[i], 1.0f / 400.0f);
        glideTowards (midBandGain[i], midBandGainTarget[i], 1.0f / 400.0f);

        // Towards the target at a speed that itself changes gradually, slowing down on the way in.
        const float distance = targetLengthSamples[i] - glidingLengthSamples[i];
        if (distance == 0.0f && lengthSpeedSamples[i] == 0.0f)
            continue;
        const float wanted = clampValue (distance * 0.05f, -lengthSpeedLimit, lengthSpeedLimit);
        lengthSpeedSamples[i] += clampValue (wanted - lengthSpeedSamples[i], -lengthAcceleration, lengthAcceleration);
        glidingLengthSamples[i] += lengthSpeedSamples[i];
        if (std::fabs (targetLengthSamples[i] - glidingLengthSamples[i]) < 0.01f && std::fabs (lengthSpeedSamples[i]) < 0.01f)
        {
            glidingLengthSamples[i] = targetLengthSamples[i];
            lengthSpeedSamples[i] = 0.0f;
        }
    }
    glideTowards (chorusDepthSamples, chorusDepthTarget);
    glideTowards (dampingCoefficient, dampingTarget, 1.0f / 400.0f);
    glideTowards (diffusionCoefficient, diffusionTarget, 1.0f / 400.0f);
    glideTowards (tankInputGain, tankInputGainTarget, 1.0f / 400.0f);
}

void ReverbCore::applySettings (const ReverbParameters& newSettings, bool resetState) noexcept
{
    params = newSettings;
    coefficientsDirty = true;
    if (resetState)
        reset();
}

void ReverbCore::updateCoefficients() noexcept
{
    if (! coefficientsDirty)
        return;
    coefficientsDirty = false;

    if (derivedValid && std::memcmp (&derivedFrom, &params, sizeof params) == 0)
        return;
    derivedFrom = params;
    derivedValid = true;
    deriveCoefficients();
}

void ReverbCore::deriveCoefficients() noexcept
{
    const float rate = static_cast<float> (sampleRate);
    chorusDepthTarget = clampValue (params.chorus, 0.0f, 1.0f) * 0.0025f * rate;
    randomDepthSamples = clampValue (params.random, 0.0f, 1.0f) * 0.008f * rate;

    // Line lengths: size scales the base lengths, each rounded up to a prime, and the
    // modulation must still fit inside the buffer.
    const float scale = clampValue (0.74f + 0.36f * clampValue (params.size, 0.3f, 1.9f), 0.74f, 1.42f);
    const float maxLength = static_cast<float> (tankLines.length() - 1) - 7.0f - chorusDepthTarget
                            - randomDepthSamples;
    for (int i = 0; i < numTankLines; ++i)
    {
        const int n = std::max (static_cast<int> (std::floor (scale * baseLineSeconds[i] * rate)), 2);
        const int prime = smallestOddPrimeAtLeast (n);
        targetLengthSamples[static_cast<size_t> (i)] = prime < 8 ? 8.0f : std::min (maxLength, static_cast<float> (prime));
    }

    // Two-band decay: gain per pass = 10^(-3 t / rt) for a pass of t seconds, so every line
    // loses 60 dB in rt seconds whatever its length.
    const float rt = clampValue (params.rtMid, 0.2f, 24.0f);
    const float rtLow = clampValue (rt * clampValue (params.bassMult, 0.4f, 2.4f), 0.08f, 60.0f);
    float meanEnergyLossPerPass = 0.0f;
    for (size_t i = 0; i < static_cast<size_t> (numTankLines); ++i)
    {
        const float passSeconds = targetLengthSamples[i] / rate;
        midBandGainTarget[i] = std::min (std::pow (10.0f, -3.0f * passSeconds / rt), maximumPassGain);
        lowBandGainTarget[i] = std::min (std::pow (10.0f, -3.0f * passSeconds / rtLow), maximumPassGain);
        meanEnergyLossPerPass += (1.0f - midBandGainTarget[i] * midBandGainTarget[i]) / static_cast<float> (numTankLines);
    }

    // In-loop damping sits at three times the high cut; from 20 kHz up it is left open.
    const float dampingHz = 3.0f * params.highCutHz;
    if (dampingHz >= 20000.0f)
    {
        dampingTarget = 1.0f;
    }
    else
    {
        const float cornerHz = dampingHz < 800.0f ? 800.0f : std::min (dampingHz, 0.49f * rate);
        dampingTarget = 1.0f - std::exp (-twoPi * cornerHz / rate);
    }

    // The late level would swing with damping and decay; this keeps it roughly constant:
    // a darker loop (small coefficient) or a shorter decay (more loss per pass) is lifted.
    const float darknessTerm = std::pow (std::sqrt ((2.0f - dampingTarget) / std::max (dampingTarget, 0.0001f)), 0.75f) / 1.4f;
    const float decayTerm = std::pow (std::max (meanEnergyLossPerPass, 0.0001f) / 0.17f, 0.25f);
    lateNormalisationSmoother.target = clampValue (darknessTerm * decayTerm, 0.2f, 5.0f);

    const float diffusion = clampValue (params.diffusion, 0.0f, 1.0f);
    diffusionTarget = 0.35f + 0.4f * diffusion;
    tankInputGainTarget = 0.3f + 0.1f * diffusion;

    // One sample is the shortest delay the line can give. Milliseconds to samples in double,
    // so that whole-sample pre-delays stay whole.
    preDelaySmoother.target = static_cast<float> (clampValue (params.preDelayMs, 0.0f, 180.0f) * 0.001 * sampleRate) + 1.0f;
    inputGainSmoother.target = params.inputGain;
    outputGainSmoother.target = params.outputGain;

    const float mixAngle = clampValue (params.mix, 0.0f, 1.0f) * pi * 0.5f;
    dryGainSmoother.target = std::cos (mixAngle);
    wetGainSmoother.target = std::sin (mixAngle);

    const float shape = clampValue (params.shape, 0.0f, 1.0f);
    earlyLevelSmoother.target = 0.1f + 0.8f * (1.0f - shape) * (1.0f - shape);
    lateLevelSmoother.target = 0.55f + 0.45f * shape;
    widthSmoother.target = clampValue (params.spread, 0.0f, 1.0f);
}

void ReverbCore::runControlBlock() noexcept
{
    updateCoefficients();
    glideTank();

    const float rate = static_cast<float> (sampleRate);
    const float blockLength = static_cast<float> (controlBlockSamples);
    for (int line = 0; line < numTankLines; ++line)
    {
        const auto i = static_cast<size_t> (line);
        lfoPhase[i] += blockLength * lfoIncrement[i];
        if (lfoPhase[i] > twoPi)
            lfoPhase[i] -= twoPi;

        // One generator shared by all lines, drawn in line order.
        wanderCountdownSamples[i] -= blockLength;
        if (wanderCountdownSamples[i] <= 0.0f)
        {
            rngState = rngState * 1664525u + 1013904223u;
            const float uniform = static_cast<float> ((rngState >> 9) & 0xFFFFu) / 32768.0f - 1.0f;
            wanderTargetSamples[i] = randomDepthSamples * uniform;
            wanderCountdownSamples[i] = rate / wanderRatesHz[line];
        }
        wanderValueSamples[i] += 0.06f * (wanderTargetSamples[i] - wanderValueSamples[i]);

        // Read lengths glide linearly to the block's goal, so sin runs once per block, not per sample.
        const float goal = glidingLengthSamples[i] + chorusDepthSamples * std::sin (lfoPhase[i]) + wanderValueSamples[i];
        lengthStepSamples[i] = (goal - currentLengthSamples[i]) / blockLength;
    }
}

void ReverbCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    int done = 0;
    while (done < numSamples)
    {
        if (controlCountdown <= 0)
        {
            runControlBlock();
            controlCountdown = controlBlockSamples;
        }
        const int span = std::min ({ controlCountdown, numSamples - done, diffuserSpanLimit });
        processSpan (left + done, right + done, span);
        controlCountdown -= span;
        done += span;
    }
}

// One run of samples inside a control block, stage by stage. Every sample meets the same
// arithmetic in the same order as it would alone, so how the host splits its blocks never
// changes the output.
SORVEL_AVX2_CLONES void ReverbCore::processSpan (float* left, float* right, int numSamples) noexcept
{
    constexpr float earlyOutputScale = 0.38f;
    constexpr float lateOutputScale = 1.19f;
    constexpr auto n = static_cast<size_t> (maxSpanSamples);

    const bool preDelayHeld = preDelaySmoother.isSettled();
    std::array<float, n> inputGain, preDelay, width, earlyLevel, lateLevel, normalisation, dry, wet, outputGain;
    inputGainSmoother.stepBlock (inputGain.data(), numSamples);
    preDelaySmoother.stepBlock (preDelay.data(), numSamples);
    widthSmoother.stepBlock (width.data(), numSamples);
    earlyLevelSmoother.stepBlock (earlyLevel.data(), numSamples);
    lateLevelSmoother.stepBlock (lateLevel.data(), numSamples);
    lateNormalisationSmoother.stepBlock (normalisation.data(), numSamples);
    lateNormalisation = lateNormalisationSmoother.current;
    dryGainSmoother.stepBlock (dry.data(), numSamples);
    wetGainSmoother.stepBlock (wet.data(), numSamples);
    outputGainSmoother.stepBlock (outputGain.data(), numSamples);

    std::array<float, n> inLeft, inRight, diffusedLeft, diffusedRight;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto k = static_cast<size_t> (i);
        inLeft[k] = inputGain[k] * left[i];
        inRight[k] = inputGain[k] * right[i];
    }

    // Each sample is written, then read back at the pre-delay. A pre-delay that holds still
    // and spans the run reads only samples from before it, all at once.
    const float heldDelay = std::max (preDelay[0], 1.0f);
    if (preDelayHeld && preDelayLeft.splitDelay (heldDelay).whole >= numSamples)
    {
        preDelayLeft.readAheadBlock (heldDelay, diffusedLeft.data(), numSamples);
        preDelayRight.readAheadBlock (heldDelay, diffusedRight.data(), numSamples);
        preDelayLeft.writeBlock (inLeft.data(), numSamples);
        preDelayRight.writeBlock (inRight.data(), numSamples);
    }
    else
    {
        for (size_t k = 0; k < static_cast<size_t> (numSamples); ++k)
        {
            const float delay = std::max (preDelay[k], 1.0f);
            preDelayLeft.write (inLeft[k]);
            preDelayRight.write (inRight[k]);
            diffusedLeft[k] = preDelayLeft.read (delay);
            diffusedRight[k] = preDelayRight.read (delay);
        }
    }

    std::array<float, n> diffusion;
    diffusion.fill (diffusionCoefficient);
    for (size_t stage = 0; stage < static_cast<size_t> (numDiffuserStages); ++stage)
    {
        processAllpassBlock (diffuserLeft[stage], diffuserLengthLeftSamples[stage], diffusion.data(), diffusedLeft.data(), numSamples);
        processAllpassBlock (diffuserRight[stage], diffuserLengthRightSamples[stage], diffusion.data(), diffusedRight.data(), numSamples);
    }

    std::array<float, n> earlyLeft, earlyRight;
    for (size_t k = 0; k < static_cast<size_t> (numSamples); ++k)
    {
        const float mid = 0.5f * (diffusedLeft[k] + diffusedRight[k]);
        const float side = 0.5f * (diffusedLeft[k] - diffusedRight[k]);
        earlyLeft[k] = mid + width[k] * side;
        earlyRight[k] = mid - width[k] * side;
    }

    std::array<float, n> lateLeft, lateRight;
    runTank (earlyLeft.data(), earlyRight.data(), width.data(), lateLeft.data(), lateRight.data(), numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto k = static_cast<size_t> (i);
        const float earlyGain = earlyLevel[k] * earlyOutputScale;
        const float lateGain = lateLevel[k] * lateOutputScale * normalisation[k];
        left[i] = outputGain[k] * (dry[k] * inLeft[k] + wet[k] * (earlyGain * earlyLeft[k] + lateGain * lateLeft[k]));
        right[i] = outputGain[k] * (dry[k] * inRight[k] + wet[k] * (earlyGain * earlyRight[k] + lateGain * lateRight[k]));
    }
}

void ReverbCore::runTank (const float* earlyLeft, const float* earlyRight, const float* width, float* lateLeft, float* lateRight, int numSamples) noexcept
{
    static_assert (numTankLines == reverbTankLines);
    ReverbTankRun run;
    run.lineSamples = tankLines.data();
    run.lineLength = tankLines.length();
    run.lastWrite = tankLines.writePosition();
    run.numSamples = numSamples;
    run.earlyLeft = earlyLeft;
    run.earlyRight = earlyRight;
    run.width = width;
    run.lateLeft = lateLeft;
    run.lateRight = lateRight;
    run.feedGain = tankInputGain;
    run.dampingCoefficient = dampingCoefficient;
    run.crossoverCoefficient = crossoverCoefficient;
    run.dcBlockCoefficient = dcBlockCoefficient;
    run.lowBandGain = lowBandGain.data();
    run.midBandGain = midBandGain.data();
    run.lengthStep = lengthStepSamples.data();
    run.readLength = currentLengthSamples.data();
    run.dampingState = dampingState.data();
    run.crossoverState = crossoverState.data();
    run.dcLeft = &dcBlockerLeft;
    run.dcRight = &dcBlockerRight;

    // The read lengths glide in a straight line through the run. When both ends lie a sample
    // inside the range DelayLine's reads clamp to, and a sample beyond the run's length (a
    // sample is far more than the rounding of the glide), the fast kernels apply.
    static_assert (maxSpanSamples <= reverbTankMaxRun);
    const float shortest = static_cast<float> (numSamples) + 1.0f;
    const float longest = static_cast<float> (tankLines.length() - 2) - 1.0f;
    bool usual = true;
    for (size_t i = 0; i < static_cast<size_t> (numTankLines); ++i)
    {
        const float start = currentLengthSamples[i];
        const float end = start + static_cast<float> (numSamples) * lengthStepSamples[i];
        usual = usual && std::min (start, end) >= shortest && std::max (start, end) <= longest;
    }

    if (! usual)
        runReverbTankClamped (run);
    else if (tankUsesAvx2)
        runReverbTankAvx2 (run);
    else
        runReverbTankSse2 (run);

    tankLines.advanceWritePosition (numSamples);
}

} // namespace sorvel
