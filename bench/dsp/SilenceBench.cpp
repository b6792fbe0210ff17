// Silence must cost no more than signal. A decaying tail passes through values so small that
// arithmetic on them (subnormal numbers) can take a hundred times longer on a processor whose
// host left flush-to-zero off; the cores flush their own states instead. Each case runs one
// 61-second episode per iteration, in 512-sample blocks: either noise all along, or one second
// of noise and then a minute of silence, through every depth of the tail. At defaults and with
// the longest tail the core makes, both with and without flush-to-zero and
// denormals-are-zero set, as a host might.

#include "ClassicCore.h"
#include "DynamicsCore.h"
#include "MasteringCore.h"
#include "PitchCore.h"
#include "ReverbCore.h"
#include "SpaceCore.h"
#include "StereoBlockBench.h"
#include "TimeCore.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define ORBEL_BENCH_HAS_FTZ 1
#endif

namespace
{

using sorvel::bench::blockSize;
using sorvel::bench::sampleRate;

constexpr int episodeSeconds = 61;

/** Sets flush-to-zero and denormals-are-zero for the scope when asked, as a host can. */
class FlushToZeroScope
{
public:
    explicit FlushToZeroScope (bool enable)
    {
#if ORBEL_BENCH_HAS_FTZ
        saved = _mm_getcsr();
        if (enable)
            _mm_setcsr (saved | 0x8040u);
        else
            _mm_setcsr (saved & ~0x8040u);
#else
        (void) enable;
#endif
    }
    ~FlushToZeroScope()
    {
#if ORBEL_BENCH_HAS_FTZ
        _mm_setcsr (saved);
#endif
    }

private:
    unsigned int saved = 0;
};

/** The longest tail each core makes: its decay or feedback at the top of its range, fully wet.
    Mastering and Dynamics hold no loop and keep their defaults. */
template <typename Settings>
Settings longestTail (Settings s) { return s; }
sorvel::ReverbParameters longestTail (sorvel::ReverbParameters p) { p.rtMid = 24.0f; p.bassMult = 2.4f; p.mix = 1.0f; return p; }
sorvel::SpaceCore::Settings longestTail (sorvel::SpaceCore::Settings s) { s.depth = 1.0f; s.gate = 0.0f; s.wetMix = 1.0f; return s; }
sorvel::PitchCore::Settings longestTail (sorvel::PitchCore::Settings s) { s.feedback = 0.9f; s.mix = 1.0f; return s; }
sorvel::ClassicParameters longestTail (sorvel::ClassicParameters p) { p.feedback = 0.92f; p.mix = 1.0f; return p; }
sorvel::TimeCore::Settings longestTail (sorvel::TimeCore::Settings s)
{
    s.feedbackA = 0.96f;
    s.feedbackB = 0.96f;
    s.crossFeedback = 0.9f;
    s.mix = 1.0f;
    return s;
}

template <typename Core, typename Settings>
void timeEpisode (benchmark::State& state)
{
    const bool silentAfterFirstSecond = state.range (0) != 0;
    const FlushToZeroScope flushToZero (state.range (1) != 0);
    const sorvel::bench::NoiseSource noise;
    const Settings settings = state.range (2) != 0 ? longestTail (Settings {}) : Settings {};
    Core core;
    core.prepare (sampleRate, blockSize);
    std::vector<float> left (blockSize), right (blockSize);
    const int blocksPerSecond = noise.numBlocks();

    double peakOfLastSecond = 0.0;
    for (auto _ : state)
    {
        core.applySettings (settings, true);
        for (int block = 0; block < episodeSeconds * blocksPerSecond; ++block)
        {
            const bool silent = silentAfterFirstSecond && block >= blocksPerSecond;
            const auto start = static_cast<std::ptrdiff_t> (block % blocksPerSecond) * blockSize;
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = silent ? 0.0f : noise.left[static_cast<size_t> (start) + i];
                right[i] = silent ? 0.0f : noise.right[static_cast<size_t> (start) + i];
            }
            core.applySettings (settings, false);
            core.process (left.data(), right.data(), blockSize);
            if (block >= (episodeSeconds - 1) * blocksPerSecond)
                for (size_t i = 0; i < left.size(); ++i)
                    peakOfLastSecond = std::max ({ peakOfLastSecond, static_cast<double> (std::fabs (left[i])), static_cast<double> (std::fabs (right[i])) });
        }
        benchmark::ClobberMemory();
    }

    const double frames = static_cast<double> (state.iterations()) * episodeSeconds * sampleRate;
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["last_second_peak"] = peakOfLastSecond;
}

void configure (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "silent_tail", "ftz", "longest_tail" });
    for (const int longest : { 0, 1 })
        for (const int ftz : { 0, 1 })
            for (const int silent : { 0, 1 })
                b->Args ({ silent, ftz, longest });
    b->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->ReportAggregatesOnly (true);
}

void ReverbEpisode (benchmark::State& state) { timeEpisode<sorvel::ReverbCore, sorvel::ReverbParameters> (state); }
void SpaceEpisode (benchmark::State& state) { timeEpisode<sorvel::SpaceCore, sorvel::SpaceCore::Settings> (state); }
void TimeEpisode (benchmark::State& state) { timeEpisode<sorvel::TimeCore, sorvel::TimeCore::Settings> (state); }
void PitchEpisode (benchmark::State& state) { timeEpisode<sorvel::PitchCore, sorvel::PitchCore::Settings> (state); }
void MasteringEpisode (benchmark::State& state) { timeEpisode<sorvel::MasteringCore, sorvel::MasteringCore::Settings> (state); }
void DynamicsEpisode (benchmark::State& state) { timeEpisode<sorvel::DynamicsCore, sorvel::DynamicsCore::Settings> (state); }
void ClassicEpisode (benchmark::State& state) { timeEpisode<sorvel::ClassicCore, sorvel::ClassicParameters> (state); }

} // namespace

BENCHMARK (ReverbEpisode)->Apply (configure);
BENCHMARK (SpaceEpisode)->Apply (configure);
BENCHMARK (TimeEpisode)->Apply (configure);
BENCHMARK (PitchEpisode)->Apply (configure);
BENCHMARK (MasteringEpisode)->Apply (configure);
BENCHMARK (DynamicsEpisode)->Apply (configure);
BENCHMARK (ClassicEpisode)->Apply (configure);
