// The whole plug-in as a host drives it: parameters read, machines run, gains and meters,
// 48 kHz, 512-sample blocks.

#include "../dsp/StereoBlockBench.h"

#include <PluginProcessor.h>

namespace
{
void setPlain (PellavoxAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void timeProcessor (benchmark::State& state, std::initializer_list<std::pair<const char*, float>> settings)
{
    PellavoxAudioProcessor processor;
    for (const auto& [id, value] : settings)
        setPlain (processor, id, value);
    processor.setRateAndBufferSizeDetails (sorvel::bench::sampleRate, sorvel::bench::blockSize);
    processor.prepareToPlay (sorvel::bench::sampleRate, sorvel::bench::blockSize);

    juce::MidiBuffer midi;
    sorvel::bench::timeStereoBlocks (state, [&] (float* left, float* right, int numSamples)
    {
        float* channels[] = { left, right };
        juce::AudioBuffer<float> buffer (channels, 2, numSamples);
        processor.processBlock (buffer, midi);
    });
}

void BM_ProcessBlockDefaults (benchmark::State& state) { timeProcessor (state, {}); }
void BM_ProcessBlockReverbPlusTimeParallel (benchmark::State& state)
{
    timeProcessor (state, { { "engine_b", 3 }, { "machine_routing", 1 } });
}
void BM_ProcessBlockTwoReverbsParallel (benchmark::State& state)
{
    timeProcessor (state, { { "engine_b", 1 }, { "machine_routing", 1 } });
}
// Machine A running each family at its defaults: the plug-in's cost per family, for the
// side-by-side comparison with the LV2 peers (bench/lv2).
void BM_ProcessBlockFamily (benchmark::State& state)
{
    timeProcessor (state, { { "engine", static_cast<float> (state.range (0)) } });
}
} // namespace

BENCHMARK (BM_ProcessBlockFamily)->ArgName ("engine")->DenseRange (0, 6);
BENCHMARK (BM_ProcessBlockDefaults);
BENCHMARK (BM_ProcessBlockReverbPlusTimeParallel);
BENCHMARK (BM_ProcessBlockTwoReverbsParallel);
