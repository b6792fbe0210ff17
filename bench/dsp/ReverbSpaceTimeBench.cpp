#include "ReverbCore.h"
#include "SpaceCore.h"
#include "StereoBlockBench.h"
#include "TimeCore.h"

namespace
{

using sorvel::bench::blockSize;

/** A core that was never prepared passes its input unchanged and still looks busy on a
    meter, so before timing, the output must carry signal and differ from the input. */
template <typename RunBlock>
bool audiblyProcesses (RunBlock& runBlock)
{
    const sorvel::bench::NoiseSource noise;
    std::vector<float> left (blockSize), right (blockSize);
    double outputEnergy = 0.0;
    float largestChange = 0.0f;
    for (int block = 0; block < noise.numBlocks(); ++block)
    {
        const auto start = static_cast<std::ptrdiff_t> (block) * blockSize;
        std::copy_n (noise.left.begin() + start, blockSize, left.begin());
        std::copy_n (noise.right.begin() + start, blockSize, right.begin());
        runBlock (left.data(), right.data(), blockSize);
        for (size_t i = 0; i < left.size(); ++i)
        {
            outputEnergy += static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i];
            largestChange = std::max ({ largestChange, std::fabs (left[i] - noise.left[static_cast<size_t> (start) + i]),
                                        std::fabs (right[i] - noise.right[static_cast<size_t> (start) + i]) });
        }
    }
    return outputEnergy > 0.0 && largestChange > 1.0e-3f;
}

/** Default settings, re-applied before every block as the machine stage does. */
template <typename Core, typename Settings>
void timeCoreAtDefaults (benchmark::State& state)
{
    Core core;
    core.prepare (sorvel::bench::sampleRate, blockSize);
    const Settings defaults;
    core.applySettings (defaults, true);

    auto runBlock = [&] (float* left, float* right, int numSamples)
    {
        core.applySettings (defaults, false);
        core.process (left, right, numSamples);
    };
    if (! audiblyProcesses (runBlock))
    {
        state.SkipWithError ("output is silent or equal to the input");
        return;
    }
    core.applySettings (defaults, true);
    sorvel::bench::timeStereoBlocks (state, runBlock);
}

void ReverbCoreDefaults (benchmark::State& state) { timeCoreAtDefaults<sorvel::ReverbCore, sorvel::ReverbParameters> (state); }
void SpaceCoreDefaults (benchmark::State& state) { timeCoreAtDefaults<sorvel::SpaceCore, sorvel::SpaceCore::Settings> (state); }
void TimeCoreDefaults (benchmark::State& state) { timeCoreAtDefaults<sorvel::TimeCore, sorvel::TimeCore::Settings> (state); }

} // namespace

BENCHMARK (ReverbCoreDefaults);
BENCHMARK (SpaceCoreDefaults);
BENCHMARK (TimeCoreDefaults);
