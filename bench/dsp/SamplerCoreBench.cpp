#include "SamplerCore.h"
#include "StereoBlockBench.h"

namespace
{

/** Default settings, enabled and looping a capture taken by the default level trigger. */
void SamplerCorePlayingDefaults (benchmark::State& state)
{
    sorvel::SamplerCore sampler;
    sampler.prepare (sorvel::bench::sampleRate, sorvel::bench::blockSize);
    sampler.recordSwitchChanged (true);

    const sorvel::bench::NoiseSource noise;
    for (int pass = 0; pass < 3 && sampler.recordedLength == 0; ++pass)
    {
        std::vector<float> left = noise.left, right = noise.right;
        sampler.process (left.data(), right.data(), static_cast<int> (left.size()));
    }
    if (sampler.recordedLength == 0)
    {
        state.SkipWithError ("nothing was captured");
        return;
    }
    sampler.playing = true;

    sorvel::bench::timeStereoBlocks (state, [&] (float* blockLeft, float* blockRight, int numSamples)
    {
        sampler.updateDerived();
        sampler.process (blockLeft, blockRight, numSamples);
    });
}

} // namespace

BENCHMARK (SamplerCorePlayingDefaults);
