/*
 * Benchmarks MasteringCore at its default settings. Preparation and the first applySettings stay
 * outside the callback, which repeats the settings call before it processes the samples.
 */
#include "MasteringCore.h"
#include "StereoBlockBench.h"

namespace
{

void MasteringCoreDefaults (benchmark::State& state)
{
    sorvel::MasteringCore core;
    core.prepare (sorvel::bench::sampleRate, sorvel::bench::blockSize);
    const sorvel::MasteringCore::Settings defaults;
    core.applySettings (defaults, true);

    sorvel::bench::timeStereoBlocks (state, [&] (float* left, float* right, int numSamples)
    {
        core.applySettings (defaults, false);
        core.process (left, right, numSamples);
    });
}

} // namespace

BENCHMARK (MasteringCoreDefaults);
