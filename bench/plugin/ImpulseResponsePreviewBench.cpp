/*
 * Times a full render of the impulse response preview and reports its cost per frame and its speed
 * against real time. One untimed render comes first, so a render that yields nothing or an
 * envelope of another size ends in an error instead of a figure.
 */
#include <editor/ImpulseResponsePreview.h>

#include <benchmark/benchmark.h>

namespace
{
// One preview render at the default reverb settings and 48 kHz: 471321 stereo samples.
void renderDefaultImpulseResponse (benchmark::State& state)
{
    const std::atomic<bool> cancel { false };
    const sorvel::ReverbParameters defaults;
    const auto check = orbel::renderImpulseResponse (defaults, 48000.0, cancel);

    if (! check.has_value() || (*check)["levelsDb"].size() != 96
        || static_cast<double> ((*check)["lengthSeconds"]) != 9.8191875)
    {
        state.SkipWithError ("the render does not give the 96-bucket, 9.8191875 s envelope");
        return;
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (orbel::renderImpulseResponse (defaults, 48000.0, cancel));

    const auto numFrames = static_cast<double> (orbel::impulseResponseLengthSamples (defaults, 48000.0));
    // With the rate inverted, the counter shows seconds divided by this value, and the 1.0e-9
    // makes that nanoseconds: 471321 frames in 0.1 s come to about 212 ns each.
    state.counters["ns_per_frame"] = benchmark::Counter (numFrames * static_cast<double> (state.iterations()) * 1.0e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (numFrames / 48000.0 * static_cast<double> (state.iterations()),
                                                            benchmark::Counter::kIsRate);
}

BENCHMARK (renderDefaultImpulseResponse)->Unit (benchmark::kMillisecond);
} // namespace
