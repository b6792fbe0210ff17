/*
 * Benchmarks DynamicsCore at its default settings. One prepared core serves the whole run, so its
 * state carries over from one callback to the next.
 */
#include "DynamicsCore.h"
#include "StereoBlockBench.h"

namespace
{

void DynamicsCoreDefaults (benchmark::State& state)
{
    sorvel::DynamicsCore core;
    core.prepare (sorvel::bench::sampleRate, sorvel::bench::blockSize);
    const sorvel::DynamicsCore::Settings defaults;
    core.applySettings (defaults, true);

    sorvel::bench::timeStereoBlocks (state, [&] (float* left, float* right, int numSamples)
    {
        core.applySettings (defaults, false);
        core.process (left, right, numSamples);
    });
}

} // namespace

BENCHMARK (DynamicsCoreDefaults);
