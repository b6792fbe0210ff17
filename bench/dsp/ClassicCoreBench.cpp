/*
 * Benchmarks ClassicCore at its default settings. The core is prepared once, and the callback then
 * applies the settings before processing, so its work includes both calls.
 */
#include "ClassicCore.h"
#include "StereoBlockBench.h"

namespace
{

void ClassicCoreDefaults (benchmark::State& state)
{
    sorvel::ClassicCore core;
    core.prepare (sorvel::bench::sampleRate, sorvel::bench::blockSize);
    const sorvel::ClassicParameters defaults;
    core.applySettings (defaults, true);

    sorvel::bench::timeStereoBlocks (state, [&] (float* left, float* right, int numSamples)
    {
        core.applySettings (defaults, false);
        core.process (left, right, numSamples);
    });
}

} // namespace

BENCHMARK (ClassicCoreDefaults);
