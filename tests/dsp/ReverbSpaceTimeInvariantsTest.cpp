// Properties every one of the reverb, space and time cores must keep, at every common rate.

#include "ReverbCore.h"
#include "SpaceCore.h"
#include "TimeCore.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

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
    minimum,   // every setting at the low end of its range, fully wet
    maximum,   // every setting at the high end of its range, fully wet
    dryOnly    // defaults with the mix at 0
};

// Used only to label failures. The switch has no default, so a compiler that warns about unhandled
// enum values can point out a preset added without a name here.
const char* presetName (Preset preset)
{
    switch (preset)
    {
        case Preset::defaults: return "default";
        case Preset::minimum: return "minimum";
        case Preset::maximum: return "maximum";
        case Preset::dryOnly: return "dry-only";
    }
    return "";
}

/** Test-side view of a core, so that one table can run over all three. */
class CoreUnderTest
{
public:
    // Tests own their cores through std::unique_ptr<CoreUnderTest>, so deletion goes through this
    // base and the destructor has to be virtual.
    virtual ~CoreUnderTest() = default;
    virtual void prepare (double sampleRate) = 0;
    // With resetState true the core starts over from the preset. With false its audio history
    // stays and the new settings take effect while it runs, which the mix test uses to make the
    // gains glide.
    virtual void apply (Preset preset, bool resetState) = 0;
    virtual void process (float* left, float* right, int numSamples) = 0;
    /** The largest magnitude held in the lines whose writes pass through the ±4 saturator. */
    virtual float largestFeedbackSample() const = 0;
};

// Forwards the shared interface to one concrete core. settingsFor and largestFeedbackSample have
// no general body, because they depend on the core's own fields. Each alias below supplies both as
// explicit specialisations, and a new core needs the same pair or the tests will not link.
template <typename Core, typename Settings>
class Adapter : public CoreUnderTest
{
public:
    // The 512 given here does not cap the blocks the tests send: the block-split test passes half
    // a second in one call, and random pieces of up to 700 samples.
    void prepare (double sampleRate) override { core.prepare (sampleRate, 512); }
    void process (float* left, float* right, int numSamples) override { core.process (left, right, numSamples); }
    void apply (Preset preset, bool resetState) override { core.applySettings (settingsFor (preset), resetState); }
    float largestFeedbackSample() const override;

    Core core;

private:
    static Settings settingsFor (Preset preset);
};

using ReverbAdapter = Adapter<ReverbCore, ReverbParameters>;
using SpaceAdapter = Adapter<SpaceCore, SpaceCore::Settings>;
using TimeAdapter = Adapter<TimeCore, TimeCore::Settings>;

// The braced values are matched by position, so changing the order of the fields in
// ReverbParameters means changing both lists here. Preset::defaults matches no branch and returns
// the struct as constructed.
template <>
ReverbParameters ReverbAdapter::settingsFor (Preset preset)
{
    ReverbParameters p;
    if (preset == Preset::minimum)
        p = { 0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 800.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f };
    if (preset == Preset::maximum)
        p = { 24.0f, 1.9f, 1.0f, 1.0f, 180.0f, 1.0f, 2.4f, 15000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    if (preset == Preset::dryOnly)
        p.mix = 0.0f;
    return p;
}

// Walks the whole line from position 0 to length() - 1, so a peak is found wherever the write
// position currently stands.
float largestSample (const DelayLine& line)
{
    float largest = 0.0f;
    for (int d = 0; d < line.length(); ++d)
        largest = std::max (largest, std::fabs (line.readWhole (d)));
    return largest;
}

// The tank keeps its lines in one object, read by line and position, so this loops over both
// instead of calling largestSample.
template <>
float ReverbAdapter::largestFeedbackSample() const
{
    float largest = 0.0f;
    for (int line = 0; line < core.tankLines.numLines(); ++line)
        for (int d = 0; d < core.tankLines.length(); ++d)
            largest = std::max (largest, std::fabs (core.tankLines.readWhole (line, d)));
    return largest;
}

// Positional like the reverb's lists. In the minimum set the last value is the wet mix: it stays
// at 1 so that the low end of the other settings is heard at all.
template <>
SpaceCore::Settings SpaceAdapter::settingsFor (Preset preset)
{
    SpaceCore::Settings s;
    if (preset == Preset::minimum)
        s = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    if (preset == Preset::maximum)
        s = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    if (preset == Preset::dryOnly)
        s.wetMix = 0.0f;
    return s;
}

// Looks at the late lines alone. Early taps are outside the feedback and scale with the input, so
// the ±4 limit does not apply to them.
template <>
float SpaceAdapter::largestFeedbackSample() const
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
    if (preset == Preset::dryOnly)
        s.mix = 0.0f;
    return s;
}

template <>
float TimeAdapter::largestFeedbackSample() const
{
    return std::max (largestSample (core.lineA), largestSample (core.lineB));
}

// One row of the table that drives both test suites. The name becomes part of test names and WAV
// file names, so it must be unique and made of letters, digits or underscores. A plain function
// pointer keeps the row copyable as a test parameter, and a test can call make several times for
// independent cores.
struct CoreKind
{
    const char* name;
    std::unique_ptr<CoreUnderTest> (*make)();
    double tailSeconds; // an impulse at default settings is gone (below -120 dB) after this
};

// A row added here joins every test of both suites. The lambdas spell out their return type
// because make_unique would otherwise give a pointer to the adapter, and the lambda would no
// longer convert to the type of make.
const CoreKind coreKinds[] = {
    { "Reverb", [] () -> std::unique_ptr<CoreUnderTest> { return std::make_unique<ReverbAdapter>(); }, 20.0 },
    { "Space", [] () -> std::unique_ptr<CoreUnderTest> { return std::make_unique<SpaceAdapter>(); }, 6.0 },
    { "Time", [] () -> std::unique_ptr<CoreUnderTest> { return std::make_unique<TimeAdapter>(); }, 8.0 },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CoreKind. Without it a failure would show the parameter as raw bytes.
void PrintTo (const CoreKind& kind, std::ostream* os) { *os << kind.name; }

// The order matters: the core learns its rate first, then takes the preset with a reset, so a test
// starts from that preset with no earlier audio.
std::unique_ptr<CoreUnderTest> preparedCore (const CoreKind& kind, double sampleRate, Preset preset)
{
    auto core = kind.make();
    core->prepare (sampleRate);
    core->apply (preset, true);
    return core;
}

// Exact comparison with no tolerance. A NaN never equals itself, so two buffers that both hold one
// still count as different.
bool identical (const StereoBuffer& a, const StereoBuffer& b)
{
    return a.left == b.left && a.right == b.right;
}

std::string fileName (const CoreKind& kind, double sampleRate, const std::string& what)
{
    return std::string (kind.name) + "_" + std::to_string (static_cast<int> (sampleRate)) + "_" + what + ".wav";
}

// GoogleTest sets the parameter before it constructs the fixture, so the member initialisers may
// call GetParam(). kind refers into that parameter and is not a copy.
class CoreInvariants : public ::testing::TestWithParam<std::tuple<CoreKind, double>>
{
protected:
    const CoreKind& kind = std::get<0> (GetParam());
    const double sampleRate = std::get<1> (GetParam());

    // Rounds down to whole samples: 0.25 s at 44100 Hz gives 11025.
    int samples (double seconds) const { return static_cast<int> (seconds * sampleRate); }
};

TEST_P (CoreInvariants, ResetAfterUseMatchesAFreshCore)
{
    // Used with other settings first, then switched to, as the machine does on an engine change.
    auto used = preparedCore (kind, sampleRate, Preset::defaults);
    // Switching without a reset and then playing loud noise leaves the lines full and the settings
    // far from the defaults, so anything the later reset forgets shows up in the comparison.
    used->apply (Preset::maximum, false);
    StereoBuffer history = whiteNoise (samples (0.4), 0.5f, 7u);
    processInBlocks (*used, history, 512);
    used->apply (Preset::defaults, true);

    auto fresh = preparedCore (kind, sampleRate, Preset::defaults);

    StereoBuffer fromUsed = whiteNoise (samples (0.5), 0.5f, 11u);
    // Processing works in place, so the second core needs its own copy of the same noise.
    StereoBuffer fromFresh = fromUsed;
    processInBlocks (*used, fromUsed, 512);
    processInBlocks (*fresh, fromFresh, 512);
    // The streamed message is evaluated only when the check fails, so passing runs write no WAV
    // files.
    EXPECT_TRUE (identical (fromUsed, fromFresh))
        << "outputs in " << writeWav (fileName (kind, sampleRate, "after_reset"), fromUsed, sampleRate)
        << " and " << writeWav (fileName (kind, sampleRate, "fresh"), fromFresh, sampleRate);
}

TEST_P (CoreInvariants, RandomBlockSplitsGiveTheSameOutputAsOneBlock)
{
    auto whole = preparedCore (kind, sampleRate, Preset::defaults);
    auto split = preparedCore (kind, sampleRate, Preset::defaults);
    StereoBuffer oneBlock = whiteNoise (samples (0.5), 0.5f);
    StereoBuffer pieces = oneBlock;

    whole->process (oneBlock.left.data(), oneBlock.right.data(), oneBlock.size());

    std::mt19937 random (1234u);
    // Lengths from 1 to 700 cover single samples and blocks on both sides of the prepared 512. The
    // fixed seed repeats the same splits from run to run.
    std::uniform_int_distribution<int> blockLength (1, 700);
    for (int start = 0; start < pieces.size();)
    {
        // The last piece is cut to what remains. A count is at least 1, so the loop always moves
        // on.
        const int count = std::min (blockLength (random), pieces.size() - start);
        split->process (pieces.left.data() + start, pieces.right.data() + start, count);
        start += count;
    }
    EXPECT_TRUE (identical (oneBlock, pieces))
        << "outputs in " << writeWav (fileName (kind, sampleRate, "one_block"), oneBlock, sampleRate)
        << " and " << writeWav (fileName (kind, sampleRate, "split"), pieces, sampleRate);
}

TEST_P (CoreInvariants, ImpulseDiesAwayAfterTheTail)
{
    auto core = preparedCore (kind, sampleRate, Preset::defaults);
    StereoBuffer response = impulse (samples (kind.tailSeconds + 0.5));
    processInBlocks (*core, response, 512);

    // The response runs half a second past the tail, and only that stretch is measured. For the
    // reverb at 48 kHz that is samples 960000 to 983999, and the limit of 1e-6 is -120 dB.
    const size_t tailEnd = static_cast<size_t> (samples (kind.tailSeconds));
    const float residue = std::max (peakAbsolute (response.left, tailEnd), peakAbsolute (response.right, tailEnd));
    EXPECT_LT (residue, 1.0e-6f) << "after " << kind.tailSeconds << " s; response in "
                                 << writeWav (fileName (kind, sampleRate, "impulse"), response, sampleRate);
}

TEST_P (CoreInvariants, OutputStaysFiniteAndBoundedAtEveryExtreme)
{
    // The feedback paths saturate at ±4; what reaches the output without feedback (dry path,
    // early taps) scales with the input, so the bound does too.
    constexpr float boundPerUnitInput = 32.0f;
    for (const Preset preset : { Preset::defaults, Preset::minimum, Preset::maximum })
    {
        for (const float amplitude : { 1.0f, 1.0e6f })
        {
            // A new core for each combination, so that energy left by one extreme cannot hide or
            // cause a failure in the next.
            auto core = preparedCore (kind, sampleRate, preset);
            StereoBuffer buffer = whiteNoise (samples (3.0), amplitude);
            processInBlocks (*core, buffer, 512);

            const std::string where = std::string (presetName (preset)) + " settings, input peak " + std::to_string (amplitude);
            const float peak = std::max (peakAbsolute (buffer.left), peakAbsolute (buffer.right));
            EXPECT_TRUE (allFinite (buffer) && peak <= boundPerUnitInput * amplitude)
                << where << ": output peak " << peak << " in "
                << writeWav (fileName (kind, sampleRate, "bounded"), buffer, sampleRate);

            // Unlike the output bound, this one does not grow with the input. At amplitude 1e6 the
            // output may reach 3.2e7, yet the feedback lines must still stay within 4.
            EXPECT_LE (core->largestFeedbackSample(), 4.0f) << where << ": feedback line holds more than ±4";
        }
    }
}

TEST_P (CoreInvariants, MixZeroReturnsTheInputOnceTheSmoothersSettle)
{
    auto core = preparedCore (kind, sampleRate, Preset::defaults);
    // Fills the lines at the default mix first, so the change below starts with wet sound still
    // present.
    StereoBuffer lead = whiteNoise (samples (0.25), 0.5f, 3u);
    processInBlocks (*core, lead, 512);

    // No reset here: the mix has to travel to 0 by itself, and the two seconds of noise that
    // follow give it time to settle.
    core->apply (Preset::dryOnly, false);
    StereoBuffer settling = whiteNoise (samples (2.0), 0.5f, 5u);
    processInBlocks (*core, settling, 512);

    const StereoBuffer input = whiteNoise (samples (0.25), 0.5f, 9u);
    StereoBuffer output = input;
    processInBlocks (*core, output, 512);

    // A glide stalls within a few float steps of its target: 3e-5 of the dry gain at most.
    float largestError = 0.0f;
    for (size_t i = 0; i < input.left.size(); ++i)
        largestError = std::max ({ largestError, std::fabs (output.left[i] - input.left[i]),
                                   std::fabs (output.right[i] - input.right[i]) });
    // With input peaks of 0.5, a dry gain off by 3e-5 gives an error of about 1.5e-5, which leaves
    // room below this limit.
    EXPECT_LT (largestError, 1.0e-4f) << writeWav (fileName (kind, sampleRate, "mix0"), output, sampleRate);
}

// Gives names such as Reverb_44100. The cast to int matters, because std::to_string on a double
// adds a decimal point, which GoogleTest does not accept in a test name.
std::string caseName (const ::testing::TestParamInfo<std::tuple<CoreKind, double>>& info)
{
    return std::string (std::get<0> (info.param).name) + "_" + std::to_string (static_cast<int> (std::get<1> (info.param)));
}

INSTANTIATE_TEST_SUITE_P (CoresAndRates, CoreInvariants,
                          ::testing::Combine (::testing::ValuesIn (coreKinds), ::testing::Values (44100.0, 48000.0, 96000.0)),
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
    // One channel is null at a time, so a core that checks just one of the two pointers fails
    // here.
    core->process (nullptr, buffer.right.data(), buffer.size());
    core->process (buffer.left.data(), nullptr, buffer.size());
    core->process (buffer.left.data(), buffer.right.data(), 0);
    core->process (buffer.left.data(), buffer.right.data(), -5);
    EXPECT_TRUE (identical (buffer, input));

    // Nothing advanced either: the next block matches a core that never saw those calls.
    StereoBuffer after = whiteNoise (2000, 0.5f, 21u);
    StereoBuffer reference = after;
    processInBlocks (*core, after, 512);
    processInBlocks (*untouched, reference, 512);
    EXPECT_TRUE (identical (after, reference));
}

TEST_P (CoreContract, AnUnpreparedCorePassesAudioUnchanged)
{
    // Calls make directly, because preparedCore would prepare the core and apply settings.
    auto core = GetParam().make();
    const StereoBuffer input = whiteNoise (256, 0.5f);
    StereoBuffer buffer = input;
    core->process (buffer.left.data(), buffer.right.data(), buffer.size());
    EXPECT_TRUE (identical (buffer, input));
}

TEST_P (CoreContract, ANonPositiveRateRunsAt48k)
{
    const CoreKind& kind = GetParam();
    for (const double badRate : { 0.0, -44100.0 })
    {
        auto core = preparedCore (kind, badRate, Preset::defaults);
        // Exact equality with a core prepared at 48 kHz shows that the fallback reaches everything
        // derived from the rate that affects these 4800 samples.
        auto reference = preparedCore (kind, 48000.0, Preset::defaults);
        StereoBuffer buffer = whiteNoise (4800, 0.5f);
        StereoBuffer expected = buffer;
        processInBlocks (*core, buffer, 512);
        processInBlocks (*reference, expected, 512);
        EXPECT_TRUE (identical (buffer, expected)) << "rate " << badRate;
    }
}

INSTANTIATE_TEST_SUITE_P (Cores, CoreContract, ::testing::ValuesIn (coreKinds),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace sorvel::test
