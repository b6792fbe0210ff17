// Properties the pitch, mastering, dynamics, classic and sampler cores must all keep, at every
// common rate.

#include "ClassicCore.h"
#include "DynamicsCore.h"
#include "MasteringCore.h"
#include "PitchCore.h"
#include "SamplerCore.h"
#include "SignalAnalysis.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <tuple>

namespace sorvel::test
{
namespace
{

enum class Preset
{
    defaults,
    minimum,          // every setting at the low end of its parameter range
    maximum,          // every setting at the high end of its parameter range
    maximumFeedback,  // the loop at its strongest, fully wet (maximum where there is no loop)
    neutral           // mix 0; without a mix, the settings that leave the signal alone
};

/** Test-side view of a core, so that one table runs over all five. */
class CoreUnderTest
{
public:
    virtual ~CoreUnderTest() = default;
    virtual void prepare (double sampleRate) = 0;
    /** resetState true is what an engine switch does; false is the per-block update. */
    virtual void apply (Preset preset, bool resetState) = 0;
    virtual void process (float* left, float* right, int numSamples) = 0;
};

template <typename Core, typename Settings>
class EngineAdapter : public CoreUnderTest
{
public:
    void prepare (double sampleRate) override { core.prepare (sampleRate, 512); }
    void apply (Preset preset, bool resetState) override { core.applySettings (settingsFor (preset), resetState); }
    void process (float* left, float* right, int numSamples) override { core.process (left, right, numSamples); }

private:
    static Settings settingsFor (Preset preset);
    Core core;
};

using PitchAdapter = EngineAdapter<PitchCore, PitchCore::Settings>;
using MasteringAdapter = EngineAdapter<MasteringCore, MasteringCore::Settings>;
using DynamicsAdapter = EngineAdapter<DynamicsCore, DynamicsCore::Settings>;
using ClassicAdapter = EngineAdapter<ClassicCore, ClassicParameters>;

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

struct CoreKind
{
    const char* name;
    std::function<std::unique_ptr<CoreUnderTest>()> make;
    float outputBound; // largest output peak for a full-scale input
};

const CoreKind coreKinds[] = {
    // Equal-power dry (<= 1) plus wet taps that read lines bounded at +-4.
    { "Pitch", [] { return std::make_unique<PitchAdapter>(); }, 5.0f },
    // The gain staging at its top: +12 dB trim (3.98) x side 2 sqrt2 x +18 dB EQ (7.94)
    // x +12 dB out (3.98) = 357 for a full-scale tone at the EQ centre.
    { "Mastering", [] { return std::make_unique<MasteringAdapter>(); }, 360.0f },
    // Gain reduction never adds gain; makeup at most +18 dB.
    { "Dynamics", [] { return std::make_unique<DynamicsAdapter>(); }, 7.95f },
    // Four band lines bounded at +-4 plus the dry path.
    { "Classic", [] { return std::make_unique<ClassicAdapter>(); }, 17.0f },
    // A linear crossfade of the input and a capture of it.
    { "Sampler", [] { return std::make_unique<SamplerAdapter>(); }, 1.0f },
};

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

class PitchToSamplerInvariants : public ::testing::TestWithParam<std::tuple<CoreKind, double>>
{
protected:
    const CoreKind& kind = std::get<0> (GetParam());
    const double sampleRate = std::get<1> (GetParam());

    int samples (double seconds) const { return static_cast<int> (seconds * sampleRate); }
};

TEST_P (PitchToSamplerInvariants, ResetAfterUseMatchesAFreshCore)
{
    auto used = preparedCore (kind, sampleRate, Preset::maximum);
    StereoBuffer history = whiteNoise (samples (0.6), 0.5f, 7u);
    run (*used, history);
    used->apply (Preset::defaults, true);

    auto fresh = preparedCore (kind, sampleRate, Preset::defaults);

    StereoBuffer fromUsed = whiteNoise (samples (1.0), 0.5f, 11u);
    StereoBuffer fromFresh = fromUsed;
    run (*used, fromUsed);
    run (*fresh, fromFresh);
    EXPECT_TRUE (bitIdentical (fromUsed, fromFresh))
        << "outputs in " << writeWav (fileName (kind, sampleRate, "after_reset"), fromUsed, sampleRate)
        << " and " << writeWav (fileName (kind, sampleRate, "fresh"), fromFresh, sampleRate);
}

TEST_P (PitchToSamplerInvariants, RandomBlockSplitsGiveTheSameOutputAsOneBlock)
{
    auto whole = preparedCore (kind, sampleRate, Preset::defaults);
    auto split = preparedCore (kind, sampleRate, Preset::defaults);
    // Long enough for the sampler to capture its half second and loop it.
    StereoBuffer oneBlock = whiteNoise (samples (1.5), 0.5f);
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

TEST_P (PitchToSamplerInvariants, OutputStaysFiniteAndBoundedAtEveryExtreme)
{
    struct Run
    {
        Preset preset;
        double seconds;
        const char* name;
    };
    const Run runs[] = { { Preset::defaults, 2.0, "defaults" },
                         { Preset::minimum, 2.0, "minimum" },
                         { Preset::maximum, 2.0, "maximum" },
                         { Preset::maximumFeedback, 12.0, "maximum_feedback" } };

    for (const Run& r : runs)
    {
        auto core = preparedCore (kind, sampleRate, r.preset);
        StereoBuffer buffer = whiteNoise (samples (r.seconds), 1.0f, 5u);
        run (*core, buffer);

        const float peak = std::max (peakAbsolute (buffer.left), peakAbsolute (buffer.right));
        EXPECT_TRUE (allFinite (buffer) && peak <= kind.outputBound)
            << r.name << ": output peak " << peak << " (bound " << kind.outputBound << ") in "
            << writeWav (fileName (kind, sampleRate, r.name), buffer, sampleRate);
    }
}

TEST_P (PitchToSamplerInvariants, NeutralSettingsReturnTheInputOnceTheSmoothersSettle)
{
    // From the far end of every range, gliding back without a reset.
    auto core = preparedCore (kind, sampleRate, Preset::maximum);
    StereoBuffer lead = whiteNoise (samples (0.5), 0.5f, 3u);
    run (*core, lead);

    core->apply (Preset::neutral, false);
    StereoBuffer settling = whiteNoise (samples (1.5), 0.5f, 5u);
    run (*core, settling);

    const StereoBuffer input = whiteNoise (samples (0.25), 0.5f, 9u);
    StereoBuffer output = input;
    run (*core, output);

    // A glide stalls where one step rounds away: 2^-24 x its time constant in samples below
    // the target, 1.2e-4 for 20 ms at 96 kHz. The mastering core chains four such gains.
    EXPECT_LT (largestDifference (output, input), 0.5f * 5.0e-4f)
        << writeWav (fileName (kind, sampleRate, "neutral"), output, sampleRate);
}

std::string caseName (const ::testing::TestParamInfo<std::tuple<CoreKind, double>>& info)
{
    return std::string (std::get<0> (info.param).name) + "_" + std::to_string (static_cast<int> (std::get<1> (info.param)));
}

TEST_P (PitchToSamplerInvariants, ADecayingTailNeverTurnsSubnormal)
{
    // Arithmetic on subnormal numbers runs a hundred times slower where the host leaves
    // flush-to-zero off, so silence after signal would cost far more than the signal did.
    // A tail has to stop short of them.
    auto core = preparedCore (kind, sampleRate, Preset::defaults);
    StereoBuffer buffer = whiteNoise (samples (0.5), 0.5f);
    buffer.left.resize (static_cast<size_t> (samples (30.5)), 0.0f);
    buffer.right.resize (buffer.left.size(), 0.0f);
    run (*core, buffer);

    auto subnormal = [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; };
    const auto left = std::find_if (buffer.left.begin(), buffer.left.end(), subnormal);
    const auto right = std::find_if (buffer.right.begin(), buffer.right.end(), subnormal);
    EXPECT_TRUE (left == buffer.left.end() && right == buffer.right.end())
        << "first subnormal output at sample " << std::min (left - buffer.left.begin(), right - buffer.right.begin())
        << "; output in " << writeWav (fileName (kind, sampleRate, "tail"), buffer, sampleRate);
}

INSTANTIATE_TEST_SUITE_P (PitchToSampler, PitchToSamplerInvariants,
                          ::testing::Combine (::testing::ValuesIn (coreKinds), ::testing::Values (44100.0, 48000.0, 96000.0)),
                          caseName);

class PitchToSamplerContract : public ::testing::TestWithParam<CoreKind>
{
};

TEST_P (PitchToSamplerContract, NullChannelsAndEmptyBlocksChangeNothing)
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
    StereoBuffer after = whiteNoise (48000, 0.5f, 21u);
    StereoBuffer reference = after;
    run (*core, after);
    run (*untouched, reference);
    EXPECT_TRUE (bitIdentical (after, reference));
}

TEST_P (PitchToSamplerContract, AnUnpreparedCorePassesAudioUnchanged)
{
    auto core = GetParam().make();
    const StereoBuffer input = whiteNoise (256, 0.5f);
    StereoBuffer buffer = input;
    core->process (buffer.left.data(), buffer.right.data(), buffer.size());
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST_P (PitchToSamplerContract, ANonPositiveRateRunsAt48k)
{
    const CoreKind& kind = GetParam();
    for (const double badRate : { 0.0, -44100.0 })
    {
        auto core = preparedCore (kind, badRate, Preset::defaults);
        auto reference = preparedCore (kind, 48000.0, Preset::defaults);
        StereoBuffer buffer = whiteNoise (48000, 0.5f);
        StereoBuffer expected = buffer;
        run (*core, buffer);
        run (*reference, expected);
        EXPECT_TRUE (bitIdentical (buffer, expected)) << "rate " << badRate;
    }
}

INSTANTIATE_TEST_SUITE_P (PitchToSampler, PitchToSamplerContract, ::testing::ValuesIn (coreKinds),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace sorvel::test
