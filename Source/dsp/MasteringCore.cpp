#include "MasteringCore.h"

namespace sorvel
{

namespace
{
constexpr int controlBlockSamples = 32;
constexpr double piDouble = 3.14159265358979323846;

/** Trims stop at -24 dB (0.0630957) and +12 dB. */
float dbToGain (float gainDb) noexcept
{
    if (! (gainDb >= -24.0f))
        return 0.0630957f;
    return std::pow (10.0f, std::min (gainDb, 12.0f) / 20.0f);
}
} // namespace

void MasteringCore::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = validSampleRate (newSampleRate);
    inputGain.coefficient = smoothingCoefficient (sampleRate, 0.012);
    outputGain.coefficient = smoothingCoefficient (sampleRate, 0.012);
    sideGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    midGain.coefficient = smoothingCoefficient (sampleRate, 0.020);
    swapFade.setLength (sampleRate, 0.010);
    prepared = true;
    reset();
}

void MasteringCore::reset() noexcept
{
    controlCountdown = 0;
    eqLeft = {};
    eqRight = {};
    updateTargets();
    eqHeard = { settings.eqGainDb, settings.eqFreqHz, settings.eqQ };
    designEq();
    eqDirty = false;
    eqMoving = false;
    inputGain.snap();
    outputGain.snap();
    sideGain.snap();
    midGain.snap();
    swapHeard = settings.lrSwap >= 0.5f;
    swapFade.settle();
}

void MasteringCore::updateTargets() noexcept
{
    inputGain.target = dbToGain (settings.inputTrimDb);
    outputGain.target = dbToGain (settings.outputDb);

    // Balance turns a quarter circle from mid only to side only; at 0 both gains are 1.
    const double balanceAngle = settings.msBalance < -1.0f
                                    ? 0.0
                                    : (static_cast<double> (std::min (settings.msBalance, 1.0f)) + 1.0) * 0.25 * piDouble;
    const double sqrtTwo = std::sqrt (2.0);
    midGain.target = static_cast<float> (sqrtTwo * std::cos (balanceAngle));
    sideGain.target = clampValue (settings.width, 0.0f, 2.0f) * static_cast<float> (sqrtTwo * std::sin (balanceAngle));
}

void MasteringCore::applySettings (const Settings& newSettings, bool resetState) noexcept
{
    // The same band designs to the same coefficients: only a changed one needs the redesign.
    if (newSettings.eqFreqHz != settings.eqFreqHz || newSettings.eqGainDb != settings.eqGainDb || newSettings.eqQ != settings.eqQ)
        eqDirty = true;
    settings = newSettings;
    updateTargets();
    if (resetState)
        reset();
}

void MasteringCore::designEq() noexcept
{
    // Peaking band after the RBJ cookbook, with bandwidth parameter 2Q.
    const double amplitude = std::pow (10.0, static_cast<double> (clampValue (eqHeard.gainDb, -18.0f, 18.0f)) / 40.0);
    const double centreHz = eqHeard.freqHz < 20.0f ? 20.0 : std::min (static_cast<double> (eqHeard.freqHz), 0.49 * sampleRate);
    const double omega = 2.0 * piDouble * centreHz / sampleRate;
    const double twoQ = eqHeard.q < 0.2f ? 0.4 : 2.0 * static_cast<double> (std::min (eqHeard.q, 12.0f));
    const double alpha = std::sin (omega) / twoQ;
    const double a0 = 1.0 + alpha / amplitude;

    eq.b0 = static_cast<float> ((1.0 + alpha * amplitude) / a0);
    eq.b1 = static_cast<float> (-2.0 * std::cos (omega) / a0);
    eq.b2 = static_cast<float> ((1.0 - alpha * amplitude) / a0);
    eq.a1 = eq.b1;
    eq.a2 = static_cast<float> ((1.0 - alpha / amplitude) / a0);
}

/* One control block's step of the band towards the settings: the gain in dB, the frequency and
   the Q on a log scale, each covering about 1/20 of the way (some 30 ms to settle), and
   landing exactly once the rest is beyond hearing. */
void MasteringCore::glideEq() noexcept
{
    const EqBand wanted { settings.eqGainDb, settings.eqFreqHz, settings.eqQ };
    eqAtBlockStart = eq;
    const auto towards = [] (float value, float target, float closeEnough)
    {
        const float next = value + (target - value) * 0.05f;
        return std::fabs (target - next) <= closeEnough ? target : next;
    };
    const auto towardsOnLogScale = [] (float value, float target)
    {
        if (! (value > 0.0f) || ! (target > 0.0f))
            return target;
        const float next = value * std::pow (target / value, 0.05f);
        return std::fabs (target - next) <= 1.0e-4f * target ? target : next;
    };
    eqHeard.gainDb = towards (eqHeard.gainDb, wanted.gainDb, 0.001f);
    eqHeard.freqHz = towardsOnLogScale (eqHeard.freqHz, wanted.freqHz);
    eqHeard.q = towardsOnLogScale (eqHeard.q, wanted.q);
    designEq();
    eqMoving = true;
    eqDirty = eqHeard != wanted;
}

float MasteringCore::filter (FilterState& state, float x, const Biquad& eq) noexcept
{
    // Grouped so that at 0 dB (b1 = a1, b2 = a2, b0 = 1) each pair cancels exactly and the
    // band is bit-transparent, not just transparent to rounding.
    const float y = eq.b0 * x + (eq.b1 * state.x1 - eq.a1 * state.y1) + (eq.b2 * state.x2 - eq.a2 * state.y2);
    state.x2 = state.x1;
    state.x1 = x;
    state.y2 = state.y1;
    state.y1 = flushDenormal (y);
    return y;
}

void MasteringCore::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || ! prepared || numSamples < 1)
        return;

    if (const bool swapWanted = settings.lrSwap >= 0.5f; swapWanted != swapHeard && ! swapFade.isActive())
    {
        swapFadingOut = swapHeard;
        swapHeard = swapWanted;
        swapFade.start();
    }
    const bool swapChannels = swapHeard;

    for (int n = 0; n < numSamples; ++n)
    {
        if (controlCountdown <= 0)
        {
            eqMoving = false;
            if (eqDirty)
                glideEq();
            controlCountdown = controlBlockSamples;
        }
        --controlCountdown;

        Biquad band = eq;
        if (eqMoving)
        {
            const float way = static_cast<float> (controlBlockSamples - controlCountdown) / static_cast<float> (controlBlockSamples);
            const auto along = [way] (float from, float to) { return from + (to - from) * way; };
            band = { along (eqAtBlockStart.b0, eq.b0), along (eqAtBlockStart.b1, eq.b1), along (eqAtBlockStart.b2, eq.b2),
                     along (eqAtBlockStart.a1, eq.a1), along (eqAtBlockStart.a2, eq.a2) };
        }

        const float gain = inputGain.step();
        const float l = gain * left[n];
        const float r = gain * right[n];

        // Swapping the channels only flips the sign of the side signal.
        const float sideFirst = swapChannels ? r : l;
        const float sideSecond = swapChannels ? l : r;

        const float mid = (l + r) * 0.5f * midGain.step();
        float side = (sideFirst - sideSecond) * 0.5f * sideGain.step();
        if (swapFade.isActive())
        {
            const float from = swapFadingOut ? -1.0f : 1.0f;
            side *= from * (1.0f - 2.0f * swapFade.next()) * (swapChannels ? -1.0f : 1.0f);
        }

        const float filteredLeft = filter (eqLeft, mid + side, band);
        const float filteredRight = filter (eqRight, mid - side, band);

        const float output = outputGain.step();
        left[n] = output * filteredLeft;
        right[n] = output * filteredRight;
    }
}

} // namespace sorvel
