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

float dcBlock (ReverbCore::DcBlockerState& state, float input, float coefficient) noexcept
{
    const float output = flushDenormal (input - state.previousInput + coefficient * state.previousOutput);
    state.previousInput = input;
    state.previousOutput = output;
    return output;
}
} // namespace

void ReverbCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);
    const float rate = static_cast<float> (sampleRate);

    const int preDelayLength = std::max (static_cast<int> (std::floor (0.5 * sampleRate)), 12) + 4;
    preDelayLeft.allocate (preDelayLength);
    preDelayRight.allocate (preDelayLength);

    for (int stage = 0; stage < numDiffuserStages; ++stage)
    {
        const auto k = static_cast<size_t> (stage);
        diffuserLengthLeftSamples[k] = rate * diffuserBaseSeconds[stage];
        diffuserLengthRightSamples[k] = diffuserLengthLeftSamples[k] * rightDiffuserStretch;
        const int bufferLength = std::max (static_cast<int> (std::floor (diffuserLengthRightSamples[k])), 8) + 8;
        diffuserLeft[k].allocate (bufferLength);
        diffuserRight[k].allocate (bufferLength);
    }

    const auto longestLine = static_cast<int> (std::floor (sampleRate * longestTankLineSeconds
                                                           + sampleRate * largestModulationSeconds));
    for (auto& line : tankLines)
        line.allocate (std::max (longestLine + 256, 16));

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
    preDelaySmoother.coefficient = smoothingCoefficient (sampleRate, 0.060);

    prepared = true;
    coefficientsDirty = true;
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
    for (auto& line : tankLines)
        line.clear();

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
    for (auto* smoother : { &preDelaySmoother, &inputGainSmoother, &outputGainSmoother, &dryGainSmoother,
                            &wetGainSmoother, &earlyLevelSmoother, &lateLevelSmoother, &widthSmoother })
        smoother->snap();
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

    const float rate = static_cast<float> (sampleRate);
    chorusDepthSamples = clampValue (params.chorus, 0.0f, 1.0f) * 0.0025f * rate;
    randomDepthSamples = clampValue (params.random, 0.0f, 1.0f) * 0.008f * rate;

    // Line lengths: size scales the base lengths, each rounded up to a prime, and the
    // modulation must still fit inside the buffer.
    const float scale = clampValue (0.74f + 0.36f * clampValue (params.size, 0.3f, 1.9f), 0.74f, 1.42f);
    const float maxLength = static_cast<float> (tankLines[0].length() - 1) - 7.0f - chorusDepthSamples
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
        midBandGain[i] = std::min (std::pow (10.0f, -3.0f * passSeconds / rt), maximumPassGain);
        lowBandGain[i] = std::min (std::pow (10.0f, -3.0f * passSeconds / rtLow), maximumPassGain);
        meanEnergyLossPerPass += (1.0f - midBandGain[i] * midBandGain[i]) / static_cast<float> (numTankLines);
    }

    // In-loop damping sits at three times the high cut; from 20 kHz up it is left open.
    const float dampingHz = 3.0f * params.highCutHz;
    if (dampingHz >= 20000.0f)
    {
        dampingCoefficient = 1.0f;
    }
    else
    {
        const float cornerHz = dampingHz < 800.0f ? 800.0f : std::min (dampingHz, 0.49f * rate);
        dampingCoefficient = 1.0f - std::exp (-twoPi * cornerHz / rate);
    }

    // The late level would swing with damping and decay; this keeps it roughly constant:
    // a darker loop (small coefficient) or a shorter decay (more loss per pass) is lifted.
    const float darknessTerm = std::pow (std::sqrt ((2.0f - dampingCoefficient) / std::max (dampingCoefficient, 0.0001f)), 0.75f) / 1.4f;
    const float decayTerm = std::pow (std::max (meanEnergyLossPerPass, 0.0001f) / 0.17f, 0.25f);
    lateNormalisation = clampValue (darknessTerm * decayTerm, 0.2f, 5.0f);

    const float diffusion = clampValue (params.diffusion, 0.0f, 1.0f);
    diffusionCoefficient = 0.35f + 0.4f * diffusion;
    tankInputGain = 0.3f + 0.1f * diffusion;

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
        const float goal = targetLengthSamples[i] + chorusDepthSamples * std::sin (lfoPhase[i]) + wanderValueSamples[i];
        lengthStepSamples[i] = (goal - currentLengthSamples[i]) / blockLength;
    }
}

void ReverbCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    constexpr float earlyOutputScale = 0.38f;
    constexpr float lateOutputScale = 1.19f;

    for (int n = 0; n < numSamples; ++n)
    {
        if (controlCountdown <= 0)
        {
            runControlBlock();
            controlCountdown = controlBlockSamples;
        }
        --controlCountdown;

        const float inputGain = inputGainSmoother.step();
        const float inLeft = inputGain * left[n];
        const float inRight = inputGain * right[n];

        const float preDelay = std::max (preDelaySmoother.step(), 1.0f);
        preDelayLeft.write (inLeft);
        preDelayRight.write (inRight);
        float diffusedLeft = preDelayLeft.read (preDelay);
        float diffusedRight = preDelayRight.read (preDelay);

        for (size_t k = 0; k < static_cast<size_t> (numDiffuserStages); ++k)
        {
            diffusedLeft = processAllpass (diffuserLeft[k], diffuserLengthLeftSamples[k], diffusionCoefficient, diffusedLeft);
            diffusedRight = processAllpass (diffuserRight[k], diffuserLengthRightSamples[k], diffusionCoefficient, diffusedRight);
        }

        const float width = widthSmoother.step();
        const float diffusedMid = 0.5f * (diffusedLeft + diffusedRight);
        const float diffusedSide = 0.5f * (diffusedLeft - diffusedRight);
        const float earlyLeft = diffusedMid + width * diffusedSide;
        const float earlyRight = diffusedMid - width * diffusedSide;

        std::array<float, numTankLines> filtered;
        float filteredSum = 0.0f;
        float evenSum = 0.0f;
        float oddSum = 0.0f;
        for (size_t i = 0; i < static_cast<size_t> (numTankLines); ++i)
        {
            const float delayed = tankLines[i].readBeforeWrite (currentLengthSamples[i]);
            currentLengthSamples[i] += lengthStepSamples[i];
            dampingState[i] = flushDenormal (dampingState[i] + dampingCoefficient * (delayed - dampingState[i]));
            crossoverState[i] = flushDenormal (crossoverState[i] + crossoverCoefficient * (dampingState[i] - crossoverState[i]));
            filtered[i] = lowBandGain[i] * crossoverState[i] + midBandGain[i] * (dampingState[i] - crossoverState[i]);
            filteredSum += filtered[i];
            (i % 2 == 0 ? evenSum : oddSum) += dampingState[i];
        }

        // Feedback matrix (2/8)·J − I: a negated Householder reflection, orthogonal, so the
        // loop keeps its energy and only the band gains set the decay; every line feeds all.
        for (size_t i = 0; i < static_cast<size_t> (numTankLines); ++i)
        {
            const float feed = tankInputGain * (i % 2 == 0 ? earlyLeft : earlyRight);
            tankLines[i].write (softSaturate (0.25f * filteredSum + feed - filtered[i]));
        }

        const float lateMid = 0.5f * (evenSum + oddSum);
        const float lateLeft = dcBlock (dcBlockerLeft, lateMid + width * (evenSum - lateMid), dcBlockCoefficient);
        const float lateRight = dcBlock (dcBlockerRight, lateMid + width * (oddSum - lateMid), dcBlockCoefficient);

        const float earlyGain = earlyLevelSmoother.step() * earlyOutputScale;
        const float lateGain = lateLevelSmoother.step() * lateOutputScale * lateNormalisation;
        const float dry = dryGainSmoother.step();
        const float wet = wetGainSmoother.step();
        const float outputGain = outputGainSmoother.step();

        left[n] = outputGain * (dry * inLeft + wet * (earlyGain * earlyLeft + lateGain * lateLeft));
        right[n] = outputGain * (dry * inRight + wet * (earlyGain * earlyRight + lateGain * lateRight));
    }
}

} // namespace sorvel
