#include "PitchCore.h"
#include "StereoBlockBench.h"

namespace
{

void PitchCoreDefaults (benchmark::State& state)
{
    sorvel::PitchCore core;
    core.prepare (sorvel::bench::sampleRate, sorvel::bench::blockSize);
    const sorvel::PitchCore::Settings defaults;
    core.applySettings (defaults, true);

    sorvel::bench::timeStereoBlocks (state, [&] (float* left, float* right, int numSamples)
    {
        core.applySettings (defaults, false);
        core.process (left, right, numSamples);
    });
}

} // namespace

BENCHMARK (PitchCoreDefaults);
