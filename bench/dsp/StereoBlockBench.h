#pragma once

// Times one core the way the machine stage drives it: 48 kHz, 512-sample stereo blocks of
// noise, the per-block settings update included. Reports ns per stereo frame and the
// real-time factor (seconds of audio per second of CPU).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sorvel::bench
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** One second of deterministic noise in each channel, -12 dBFS peak. */
struct NoiseSource
{
    std::vector<float> left, right;

    NoiseSource() : left (static_cast<size_t> (sampleRate)), right (static_cast<size_t> (sampleRate))
    {
        uint32_t state = 0x2545f491u;
        auto next = [&state]
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return 0.25f * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
        };
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = next();
            right[i] = next();
        }
    }

    int numBlocks() const { return static_cast<int> (left.size()) / blockSize; }
};

/** runBlock (left, right, numSamples) processes one block in place. It is first run over one
    second of noise, which must come out finite; only then is it timed. */
template <typename RunBlock>
void timeStereoBlocks (benchmark::State& state, RunBlock&& runBlock)
{
    const NoiseSource noise;
    std::vector<float> left (blockSize), right (blockSize);

    auto loadBlock = [&] (int index)
    {
        const auto start = static_cast<std::ptrdiff_t> (index % noise.numBlocks()) * blockSize;
        std::copy_n (noise.left.begin() + start, blockSize, left.begin());
        std::copy_n (noise.right.begin() + start, blockSize, right.begin());
    };

    for (int block = 0; block < noise.numBlocks(); ++block)
    {
        loadBlock (block);
        runBlock (left.data(), right.data(), blockSize);
        const auto finite = [] (float v) { return std::isfinite (v); };
        if (! std::all_of (left.begin(), left.end(), finite) || ! std::all_of (right.begin(), right.end(), finite))
        {
            state.SkipWithError ("output is not finite");
            return;
        }
    }

    int block = 0;
    for (auto _ : state)
    {
        loadBlock (block++);
        runBlock (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const double frames = static_cast<double> (state.iterations()) * blockSize;
    // CPU time per stereo frame (shown as e.g. "45.2ns"), and seconds of audio per CPU second.
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rt_factor"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

} // namespace sorvel::bench
