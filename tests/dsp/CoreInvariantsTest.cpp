// Properties every DSP core must keep, at every common rate.

#include "ClassicCore.h"
#include "DynamicsCore.h"
#include "MasteringCore.h"
#include "PitchCore.h"
#include "ReverbCore.h"
#include "SamplerCore.h"
#include "SignalAnalysis.h"
#include "SpaceCore.h"
#include "TestSignals.h"
#include "TimeCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace sorvel::test
{
namespace
{

enum class Preset
{
    defaults,
    minimum,          // every setting at the low end of its range
    maximum,          // every setting at the high end of its range
    maximumFeedback,  // the loop at its strongest, fully wet (maximum where there is no loop)
    neutral           // mix 0; without a mix, the settings that leave the signal alone
};

const char* presetName (Preset preset)
{
    switch (preset)
    {
        case Preset::defaults: return "defaults";
        case Preset::minimum: return "minimum";
        case Preset::maximum: return "maximum";
        case Preset::maximumFeedback: return "maximum_feedback";
        case Preset::neutral: return "neutral";
    }
    return "";
}

/** Test-side view of a core, so that one table runs over all of them. */
class CoreUnderTest
{
public:
    virtual ~CoreUnderTest() = default;
    virtual void prepare (double sampleRate) = 0;
    /** resetState true is what an engine switch does; false is the per-block update. */
    virtual void apply (Preset preset, bool resetState) = 0;
    virtual void process (float* left, float* right, int numSamples) = 0;
    /** The largest magnitude held in the lines whose writes pass through the ±4 saturator,
        for the cores whose lines the tests can reach. */
    virtual std::optional<float> largestFeedbackSample() const { return std::nullopt; }
};

template <typename Core, typename Settings>
class EngineAdapter : public CoreUnderTest
{
public:
    void prepare (double sampleRate) override { core.prepare (sampleRate, 512); }
    void apply (Preset preset, bool resetState) override { core.applySettings (settingsFor (preset), resetState); }
    void process (float* left, float* right, int numSamples) override { core.process (left, right, numSamples); }
    std::optional<float> largestFeedbackSample() const override { return std::nullopt; }

private:
    static Settings settingsFor (Preset preset);
    Core core;
};

using ReverbAdapter = EngineAdapter<ReverbCore, ReverbParameters>;
using SpaceAdapter = EngineAdapter<SpaceCore, SpaceCore::Settings>;
using TimeAdapter = EngineAdapter<TimeCore, TimeCore::Settings>;
using PitchAdapter = EngineAdapter<PitchCore, PitchCore::Settings>;
using MasteringAdapter = EngineAdapter<MasteringCore, MasteringCore::Settings>;
using DynamicsAdapter = EngineAdapter<DynamicsCore, DynamicsCore::Settings>;
using ClassicAdapter = EngineAdapter<ClassicCore, ClassicParameters>;

float largestSample (const DelayLine& line)
{
    float largest = 0.0f;
    for (int d = 0; d < line.length(); ++d)
        largest = std::max (largest, std::fabs (line.readWhole (d)));
    return largest;
}

template <>
ReverbParameters ReverbAdapter::settingsFor (Preset preset)
{
    ReverbParameters p;
    if (preset == Preset::minimum)
        p = { 0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 800.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f };
    if (preset == Preset::maximum)
        p = { 24.0f, 1.9f, 1.0f, 1.0f, 180.0f, 1.0f, 2.4f, 15000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    if (preset == Preset::neutral)
        p.mix = 0.0f;
    return p;
}

template <>
std::optional<float> ReverbAdapter::largestFeedbackSample() const
{
    float largest = 0.0f;
    for (int line = 0; line < core.tankLines.numLines(); ++line)
        for (int d = 0; d < core.tankLines.length(); ++d)
            largest = std::max (largest, std::fabs (core.tankLines.readWhole (line, d)));
    return largest;
}

template <>
SpaceCore::Settings SpaceAdapter::settingsFor (Preset preset)
{
    SpaceCore::Settings s;
    if (preset == Preset::minimum)
        s = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    if (preset == Preset::maximum)
        s = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    if (preset == Preset::neutral)
        s.wetMix = 0.0f;
    return s;
}

template <>
std::optional<float> SpaceAdapter::largestFeedbackSample() const
{
    float largest = 0.0f;
    for (const auto& line : core.lateLines)
        largest = std::max (largest, largestSample (line));
    return largest;
}

template <>
TimeCore::Settings TimeAdapter::settingsFor (Preset preset)
{
    TimeCore::Settings s;
    if (preset == Preset::minimum)
        s = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    if (preset == Preset::maximum)
        s = { 2000.0f, 2000.0f, 0.96f, 0.96f, 0.9f, 1.0f, 1.0f, 1.0f };
    if (preset == Preset::neutral)
        s.mix = 0.0f;
    return s;
}

template <>
std::optional<float> TimeAdapter::largestFeedbackSample() const
{
    return std::max (largestSample (core.lineA), largestSample (core.lineB));
}

template <>
PitchCore::Settings PitchAdapter::settingsFor (Preset preset)
{
    PitchCore::Settings s;
    switch (preset)
    {
        case Preset::defaults: break;
        case Preset::minimum: s = { -12.0f, -100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }; break;
        case Preset::maximum: s = { 12.0f, 100.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.9f, 1.0f }; break;
        case Preset::maximumFeedback: s.feedback = 0.9f; s.mix = 1.0f; break;
        case Preset::neutral: s.mix = 0.0f; break;
    }
    return s;
}

template <>
MasteringCore::Settings MasteringAdapter::settingsFor (Preset preset)
{
    MasteringCore::Settings s;
    switch (preset)
    {
        case Preset::defaults:
        case Preset::neutral: break;
        case Preset::minimum: s = { -24.0f, 0.0f, -1.0f, 0.0f, 20.0f, -18.0f, 0.2f, -24.0f }; break;
        case Preset::maximum:
        case Preset::maximumFeedback: s = { 12.0f, 2.0f, 1.0f, 1.0f, 20000.0f, 18.0f, 12.0f, 12.0f }; break;
    }
    return s;
}

template <>
DynamicsCore::Settings DynamicsAdapter::settingsFor (Preset preset)
{
    DynamicsCore::Settings s;
    switch (preset)
    {
        case Preset::defaults: break;
        case Preset::minimum: s = { -60.0f, 1.0f, 0.1f, 20.0f, 0.0f, -80.0f, 20.0f, -12.0f }; break;
        case Preset::maximum:
        case Preset::maximumFeedback: s = { 0.0f, 20.0f, 120.0f, 1800.0f, 1.0f, -12.0f, 4000.0f, 18.0f }; break;
        case Preset::neutral: s.ratio = 1.0f; s.gateDb = -80.0f; s.makeupDb = 0.0f; break;
    }
    return s;
}

template <>
ClassicParameters ClassicAdapter::settingsFor (Preset preset)
{
    ClassicParameters s;
    switch (preset)
    {
        case Preset::defaults: break;
        case Preset::minimum: s = { 40.0f, 120.0f, 500.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }; break;
        case Preset::maximum: s = { 600.0f, 1600.0f, 6000.0f, 1200.0f, 1200.0f, 0.92f, 1.0f, 1.0f }; break;
        // The shortest loop recirculates most often; its normalised gain is the highest, 0.94.
        case Preset::maximumFeedback: s.delayAMs = 0.0f; s.delayBMs = 0.0f; s.feedback = 0.92f; s.crossfeed = 1.0f; s.mix = 1.0f; break;
        case Preset::neutral: s.mix = 0.0f; break;
    }
    return s;
}

/** The sampler has no engine switch: selecting settings with resetState prepares it afresh,
    turns the record switch on and starts the transport, so that every preset records and,
    where it plays, loops its capture within the run. */
class SamplerAdapter : public CoreUnderTest
{
public:
    void prepare (double newSampleRate) override
    {
        sampleRate = newSampleRate;
        core.prepare (sampleRate, 512);
    }

    void apply (Preset preset, bool resetState) override
    {
        write (preset);
        if (! resetState)
        {
            core.updateDerived();
            return;
        }
        core.prepare (sampleRate, 512);
        core.recordSwitchChanged (true);
        core.transportStarted();
    }

    void process (float* left, float* right, int numSamples) override { core.process (left, right, numSamples); }

private:
    void write (Preset preset)
    {
        const SamplerCore defaults;
        core.stereo = defaults.stereo;
        core.triggerMode = defaults.triggerMode;
        core.thresholdDb = defaults.thresholdDb;
        core.markMs = defaults.markMs;
        core.ratePercent = defaults.ratePercent;
        core.fadeMs = defaults.fadeMs;
        core.mix = defaults.mix;
        core.playing = true;
        core.lengthSeconds = 0.5f;
        switch (preset)
        {
            case Preset::defaults: break;
            case Preset::minimum:
                core.stereo = false;
                core.lengthSeconds = 0.1f;
                core.triggerMode = SamplerCore::triggerManual;
                core.thresholdDb = -60.0f;
                core.markMs = 0.0f;
                core.ratePercent = -100.0f;
                core.fadeMs = 0.0f;
                core.mix = 0.0f;
                break;
            case Preset::maximum:
            case Preset::maximumFeedback:
                core.lengthSeconds = 21.8f;
                core.triggerMode = SamplerCore::triggerTransport;
                core.thresholdDb = 0.0f;
                core.markMs = 20.0f;
                core.ratePercent = 199.0f;
                core.fadeMs = 50.0f;
                break;
            case Preset::neutral: core.mix = 0.0f; break;
        }
    }

    SamplerCore core;
    double sampleRate = 48000.0;
};

template <typename Adapter>
std::unique_ptr<CoreUnderTest> make()
{
    return std::make_unique<Adapter>();
}

struct ExtremeRun
{
    Preset preset;
    double seconds;
    float inputPeak;
    uint32_t seed;
};

/** How long each invariant runs a core, and from where. The delay networks (reverb, space,
    time) are also pushed with a huge input; the other cores get longer runs, long enough for
    the sampler to capture its half second and loop it, and a long run at maximum feedback. */
struct RunPlan
{
    // Reset: the used core either takes the maximum as a block update from defaults, or is
    // switched to it; then it runs historySeconds, is switched to defaults and runs afterSeconds.
    bool maximumAsUpdate;
    double historySeconds;
    double afterResetSeconds;

    double splitSeconds;

    std::vector<ExtremeRun> extremes;

    // Neutral: from leadPreset, glide to neutral without a reset and compare once settled.
    Preset leadPreset;
    double leadSeconds;
    double settleSeconds;
    float neutralTolerance;

    bool tailMustStayNormal; // the subnormal check runs 30 s of silence after the signal

    int samplesAfterInertCalls;
    int samplesAtBadRate;
};

const RunPlan delayNetworkPlan {
    true, 0.4, 0.5,
    0.5,
    { { Preset::defaults, 3.0, 1.0f, defaultNoiseSeed }, { Preset::defaults, 3.0, 1.0e6f, defaultNoiseSeed },
      { Preset::minimum, 3.0, 1.0f, defaultNoiseSeed }, { Preset::minimum, 3.0, 1.0e6f, defaultNoiseSeed },
      { Preset::maximum, 3.0, 1.0f, defaultNoiseSeed }, { Preset::maximum, 3.0, 1.0e6f, defaultNoiseSeed } },
    // A glide stalls within a few float steps of its target: 3e-5 of the dry gain at most.
    Preset::defaults, 0.25, 2.0, 1.0e-4f,
    false,
    2000, 4800
};

const RunPlan processorPlan {
    false, 0.6, 1.0,
    1.5,
    { { Preset::defaults, 2.0, 1.0f, 5u }, { Preset::minimum, 2.0, 1.0f, 5u },
      { Preset::maximum, 2.0, 1.0f, 5u }, { Preset::maximumFeedback, 12.0, 1.0f, 5u } },
    // From the far end of every range. A glide stalls where one step rounds away: 2^-24 x its
    // time constant in samples below the target, 1.2e-4 for 20 ms at 96 kHz. The mastering
    // core chains four such gains.
    Preset::maximum, 0.5, 1.5, 2.5e-4f,
    true,
    48000, 48000
};

struct CoreKind
{
    const char* name;
    std::unique_ptr<CoreUnderTest> (*make)();
    float outputPeakPerUnitInput;
    double impulseTailSeconds; // an impulse at default settings is gone (below -120 dB) after this; 0: not checked
    const RunPlan* plan;
};

const CoreKind coreKinds[] = {
    // The feedback paths saturate at ±4; what reaches the output without feedback (dry path,
    // early taps) scales with the input, so the bound does too.
    { "Reverb", make<ReverbAdapter>, 32.0f, 20.0, &delayNetworkPlan },
    { "Space", make<SpaceAdapter>, 32.0f, 6.0, &delayNetworkPlan },
    { "Time", make<TimeAdapter>, 32.0f, 8.0, &delayNetworkPlan },
    // Equal-power dry (<= 1) plus wet taps that read lines bounded at +-4.
    { "Pitch", make<PitchAdapter>, 5.0f, 0.0, &processorPlan },
    // The gain staging at its top: +12 dB trim (3.98) x side 2 sqrt2 x +18 dB EQ (7.94)
    // x +12 dB out (3.98) = 357 for a full-scale tone at the EQ centre.
    { "Mastering", make<MasteringAdapter>, 360.0f, 0.0, &processorPlan },
    // Gain reduction never adds gain; makeup at most +18 dB.
    { "Dynamics", make<DynamicsAdapter>, 7.95f, 0.0, &processorPlan },
    // Four band lines bounded at +-4 plus the dry path.
    { "Classic", make<ClassicAdapter>, 17.0f, 0.0, &processorPlan },
    // A linear crossfade of the input and a capture of it.
    { "Sampler", make<SamplerAdapter>, 1.0f, 0.0, &processorPlan },
};

void PrintTo (const CoreKind& kind, std::ostream* os) { *os << kind.name; }

template <typename Keep>
std::vector<CoreKind> coreKindsWhere (Keep keep)
{
    std::vector<CoreKind> kept;
    std::copy_if (std::begin (coreKinds), std::end (coreKinds), std::back_inserter (kept), keep);
    return kept;
}

const std::vector<double> commonRates { 44100.0, 48000.0, 96000.0 };

std::unique_ptr<CoreUnderTest> preparedCore (const CoreKind& kind, double sampleRate, Preset preset)
{
    auto core = kind.make();
    core->prepare (sampleRate);
    core->apply (preset, true);
    return core;
}

void run (CoreUnderTest& core, StereoBuffer& buffer)
{
    processInBlocks (core, buffer, 512);
}

std::string fileName (const CoreKind& kind, double sampleRate, const std::string& what)
{
    return std::string (kind.name) + "_" + std::to_string (static_cast<int> (sampleRate)) + "_" + what + ".wav";
}

class CoreAtRate : public ::testing::TestWithParam<std::tuple<CoreKind, double>>
{
protected:
    const CoreKind& kind = std::get<0> (GetParam());
    const RunPlan& plan = *kind.plan;
    const double sampleRate = std::get<1> (GetParam());

    int samples (double seconds) const { return static_cast<int> (seconds * sampleRate); }
};

std::string caseName (const ::testing::TestParamInfo<std::tuple<CoreKind, double>>& info)
{
    return std::string (std::get<0> (info.param).name) + "_" + std::to_string (static_cast<int> (std::get<1> (info.param)));
}

class CoreInvariants : public CoreAtRate
{
};

TEST_P (CoreInvariants, ResetAfterUseMatchesAFreshCore)
{
    // Used with other settings first, then switched to, as the machine does on an engine change.
    auto used = preparedCore (kind, sampleRate, plan.maximumAsUpdate ? Preset::defaults : Preset::maximum);
    if (plan.maximumAsUpdate)
        used->apply (Preset::maximum, false);
    StereoBuffer history = whiteNoise (samples (plan.historySeconds), 0.5f, 7u);
    run (*used, history);
    used->apply (Preset::defaults, true);

    auto fresh = preparedCore (kind, sampleRate, Preset::defaults);

    StereoBuffer fromUsed = whiteNoise (samples (plan.afterResetSeconds), 0.5f, 11u);
    StereoBuffer fromFresh = fromUsed;
    run (*used, fromUsed);
    run (*fresh, fromFresh);
    EXPECT_TRUE (bitIdentical (fromUsed, fromFresh))
        << "outputs in " << writeWav (fileName (kind, sampleRate, "after_reset"), fromUsed, sampleRate)
        << " and " << writeWav (fileName (kind, sampleRate, "fresh"), fromFresh, sampleRate);
}

TEST_P (CoreInvariants, RandomBlockSplitsGiveTheSameOutputAsOneBlock)
{
    auto whole = preparedCore (kind, sampleRate, Preset::defaults);
    auto split = preparedCore (kind, sampleRate, Preset::defaults);
    StereoBuffer oneBlock = whiteNoise (samples (plan.splitSeconds), 0.5f);
    StereoBuffer pieces = oneBlock;

    whole->process (oneBlock.left.data(), oneBlock.right.data(), oneBlock.size());

    std::mt19937 random (1234u);
    std::uniform_int_distribution<int> blockLength (1, 700);
    for (int start = 0; start < pieces.size();)
    {
        const int count = std::min (blockLength (random), pieces.size() - start);
        split->process (pieces.left.data() + start, pieces.right.data() + start, count);
        start += count;
    }
    EXPECT_TRUE (bitIdentical (oneBlock, pieces))
        << "outputs in " << writeWav (fileName (kind, sampleRate, "one_block"), oneBlock, sampleRate)
        << " and " << writeWav (fileName (kind, sampleRate, "split"), pieces, sampleRate);
}

TEST_P (CoreInvariants, OutputStaysFiniteAndBoundedAtEveryExtreme)
{
    for (const ExtremeRun& r : plan.extremes)
    {
        auto core = preparedCore (kind, sampleRate, r.preset);
        StereoBuffer buffer = whiteNoise (samples (r.seconds), r.inputPeak, r.seed);
        run (*core, buffer);

        const std::string where = std::string (presetName (r.preset)) + " settings, input peak " + std::to_string (r.inputPeak);
        const float bound = kind.outputPeakPerUnitInput * r.inputPeak;
        const float peak = std::max (peakAbsolute (buffer.left), peakAbsolute (buffer.right));
        EXPECT_TRUE (allFinite (buffer) && peak <= bound)
            << where << ": output peak " << peak << " (bound " << bound << ") in "
            << writeWav (fileName (kind, sampleRate, std::string ("bounded_") + presetName (r.preset)
                                                         + (r.inputPeak > 1.0f ? "_loud" : "")),
                         buffer, sampleRate);

        if (const auto feedbackPeak = core->largestFeedbackSample())
        {
            EXPECT_LE (*feedbackPeak, 4.0f) << where << ": feedback line holds more than ±4";
        }
    }
}

TEST_P (CoreInvariants, NeutralSettingsReturnTheInputOnceTheSmoothersSettle)
{
    auto core = preparedCore (kind, sampleRate, plan.leadPreset);
    StereoBuffer lead = whiteNoise (samples (plan.leadSeconds), 0.5f, 3u);
    run (*core, lead);

    core->apply (Preset::neutral, false);
    StereoBuffer settling = whiteNoise (samples (plan.settleSeconds), 0.5f, 5u);
    run (*core, settling);

    const StereoBuffer input = whiteNoise (samples (0.25), 0.5f, 9u);
    StereoBuffer output = input;
    run (*core, output);

    EXPECT_LT (largestDifference (output, input), plan.neutralTolerance)
        << writeWav (fileName (kind, sampleRate, "neutral"), output, sampleRate);
}

INSTANTIATE_TEST_SUITE_P (CoresAndRates, CoreInvariants,
                          ::testing::Combine (::testing::ValuesIn (coreKinds), ::testing::ValuesIn (commonRates)),
                          caseName);

class CoreImpulseTail : public CoreAtRate
{
};

TEST_P (CoreImpulseTail, ImpulseDiesAwayAfterTheTail)
{
    auto core = preparedCore (kind, sampleRate, Preset::defaults);
    StereoBuffer response = impulse (samples (kind.impulseTailSeconds + 0.5));
    run (*core, response);

    const size_t tailEnd = static_cast<size_t> (samples (kind.impulseTailSeconds));
    const float residue = std::max (peakAbsolute (response.left, tailEnd), peakAbsolute (response.right, tailEnd));
    EXPECT_LT (residue, 1.0e-6f) << "after " << kind.impulseTailSeconds << " s; response in "
                                 << writeWav (fileName (kind, sampleRate, "impulse"), response, sampleRate);
}

INSTANTIATE_TEST_SUITE_P (CoresAndRates, CoreImpulseTail,
                          ::testing::Combine (::testing::ValuesIn (coreKindsWhere ([] (const CoreKind& k) { return k.impulseTailSeconds > 0.0; })),
                                              ::testing::ValuesIn (commonRates)),
                          caseName);

class CoreSilentTail : public CoreAtRate
{
};

TEST_P (CoreSilentTail, ADecayingTailNeverTurnsSubnormal)
{
    // Arithmetic on subnormal numbers runs a hundred times slower where the host leaves
    // flush-to-zero off, so silence after signal would cost far more than the signal did.
    // A tail has to stop short of them, the longest (every setting at its top, the loop at its
    // strongest) as much as any.
    for (const auto preset : { Preset::defaults, Preset::maximum, Preset::maximumFeedback })
    {
        SCOPED_TRACE (presetName (preset));
        auto core = preparedCore (kind, sampleRate, preset);
        StereoBuffer buffer = whiteNoise (samples (0.5), 0.5f);
        buffer.left.resize (static_cast<size_t> (samples (30.5)), 0.0f);
        buffer.right.resize (buffer.left.size(), 0.0f);
        run (*core, buffer);

        auto subnormal = [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; };
        const auto left = std::find_if (buffer.left.begin(), buffer.left.end(), subnormal);
        const auto right = std::find_if (buffer.right.begin(), buffer.right.end(), subnormal);
        EXPECT_TRUE (left == buffer.left.end() && right == buffer.right.end())
            << "first subnormal output at sample " << std::min (left - buffer.left.begin(), right - buffer.right.begin())
            << "; output in "
            << writeWav (fileName (kind, sampleRate, std::string ("tail_") + presetName (preset)), buffer, sampleRate);
    }
}

INSTANTIATE_TEST_SUITE_P (CoresAndRates, CoreSilentTail,
                          ::testing::Combine (::testing::ValuesIn (coreKindsWhere ([] (const CoreKind& k) { return k.plan->tailMustStayNormal; })),
                                              ::testing::ValuesIn (commonRates)),
                          caseName);

class CoreContract : public ::testing::TestWithParam<CoreKind>
{
};

TEST_P (CoreContract, NullChannelsAndEmptyBlocksChangeNothing)
{
    const CoreKind& kind = GetParam();
    auto core = preparedCore (kind, 48000.0, Preset::defaults);
    auto untouched = preparedCore (kind, 48000.0, Preset::defaults);

    const StereoBuffer input = whiteNoise (100, 0.5f);
    StereoBuffer buffer = input;
    core->process (nullptr, buffer.right.data(), buffer.size());
    core->process (buffer.left.data(), nullptr, buffer.size());
    core->process (buffer.left.data(), buffer.right.data(), 0);
    core->process (buffer.left.data(), buffer.right.data(), -5);
    EXPECT_TRUE (bitIdentical (buffer, input));

    // Nothing advanced either: the next blocks match a core that never saw those calls.
    StereoBuffer after = whiteNoise (kind.plan->samplesAfterInertCalls, 0.5f, 21u);
    StereoBuffer reference = after;
    run (*core, after);
    run (*untouched, reference);
    EXPECT_TRUE (bitIdentical (after, reference));
}

TEST_P (CoreContract, AnUnpreparedCorePassesAudioUnchanged)
{
    auto core = GetParam().make();
    const StereoBuffer input = whiteNoise (256, 0.5f);
    StereoBuffer buffer = input;
    core->process (buffer.left.data(), buffer.right.data(), buffer.size());
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST_P (CoreContract, ANonPositiveRateRunsAt48k)
{
    const CoreKind& kind = GetParam();
    for (const double badRate : { 0.0, -44100.0 })
    {
        auto core = preparedCore (kind, badRate, Preset::defaults);
        auto reference = preparedCore (kind, 48000.0, Preset::defaults);
        StereoBuffer buffer = whiteNoise (kind.plan->samplesAtBadRate, 0.5f);
        StereoBuffer expected = buffer;
        run (*core, buffer);
        run (*reference, expected);
        EXPECT_TRUE (bitIdentical (buffer, expected)) << "rate " << badRate;
    }
}

INSTANTIATE_TEST_SUITE_P (Cores, CoreContract, ::testing::ValuesIn (coreKinds),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace sorvel::test
