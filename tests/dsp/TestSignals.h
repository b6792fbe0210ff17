#pragma once

// Signals, block runners and measurements shared by the DSP core tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sorvel::test
{

struct StereoBuffer
{
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoBuffer (size_t numSamples = 0) : left (numSamples, 0.0f), right (numSamples, 0.0f) {}

    int size() const noexcept { return static_cast<int> (left.size()); }
};

constexpr uint32_t defaultNoiseSeed = 0x9e3779b9u;

/** Deterministic white noise in [-amplitude, amplitude), independent per channel. */
inline StereoBuffer whiteNoise (int numSamples, float amplitude, uint32_t seed = defaultNoiseSeed)
{
    StereoBuffer buffer (static_cast<size_t> (numSamples));
    uint32_t state = seed;
    auto next = [&state, amplitude]
    {
        // xorshift32: the same sequence on every platform, unlike <random>'s distributions
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return amplitude * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    };
    for (int i = 0; i < numSamples; ++i)
    {
        buffer.left[static_cast<size_t> (i)] = next();
        buffer.right[static_cast<size_t> (i)] = next();
    }
    return buffer;
}

/** A unit impulse in both channels at sample 0. */
inline StereoBuffer impulse (int numSamples)
{
    StereoBuffer buffer (static_cast<size_t> (numSamples));
    buffer.left[0] = 1.0f;
    buffer.right[0] = 1.0f;
    return buffer;
}

/** Runs any core over the whole buffer in blocks of blockSize samples (the last one shorter). */
template <typename Core>
void processInBlocks (Core& core, StereoBuffer& buffer, int blockSize)
{
    for (int start = 0; start < buffer.size(); start += blockSize)
    {
        const int count = std::min (blockSize, buffer.size() - start);
        core.process (buffer.left.data() + start, buffer.right.data() + start, count);
    }
}

inline float peakAbsolute (const std::vector<float>& samples, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < samples.size(); ++i)
        peak = std::max (peak, std::fabs (samples[i]));
    return peak;
}

inline bool allFinite (const StereoBuffer& buffer)
{
    auto finite = [] (float v) { return std::isfinite (v); };
    return std::all_of (buffer.left.begin(), buffer.left.end(), finite)
           && std::all_of (buffer.right.begin(), buffer.right.end(), finite);
}

/** Writes a 32-bit float stereo WAV into the test output folder and returns its path,
    so that a failing test can name the audio it rejected. */
inline std::string writeWav (const std::string& fileName, const StereoBuffer& buffer, double sampleRate)
{
    const std::string path = std::string (ORBEL_TEST_OUTPUT_DIR) + "/" + fileName;
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return path + " (could not be written)";

    auto put32 = [file] (uint32_t v) { std::fwrite (&v, 4, 1, file); };
    auto put16 = [file] (uint16_t v) { std::fwrite (&v, 2, 1, file); };
    const uint32_t frames = static_cast<uint32_t> (buffer.size());
    const uint32_t rate = static_cast<uint32_t> (sampleRate);
    const uint32_t dataBytes = frames * 2u * 4u;

    std::fwrite ("RIFF", 1, 4, file);
    put32 (36u + dataBytes);
    std::fwrite ("WAVEfmt ", 1, 8, file);
    put32 (16u);
    put16 (3u); // IEEE float
    put16 (2u);
    put32 (rate);
    put32 (rate * 8u);
    put16 (8u);
    put16 (32u);
    std::fwrite ("data", 1, 4, file);
    put32 (dataBytes);
    for (size_t i = 0; i < buffer.left.size(); ++i)
    {
        std::fwrite (&buffer.left[i], 4, 1, file);
        std::fwrite (&buffer.right[i], 4, 1, file);
    }
    std::fclose (file);
    return path;
}

/** Second-order band-pass (0 dB at centreHz) run over a copy of the signal, to measure one
    band of a response on its own. */
inline std::vector<float> bandPass (const std::vector<float>& samples, double sampleRate, double centreHz, double q)
{
    const double omega = 2.0 * 3.14159265358979323846 * centreHz / sampleRate;
    const double alpha = std::sin (omega) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0;
    const double a1 = -2.0 * std::cos (omega) / a0, a2 = (1.0 - alpha) / a0;

    std::vector<float> filtered (samples.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double x = samples[i];
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        filtered[i] = static_cast<float> (y);
    }
    return filtered;
}

/** RT60 of an impulse response by Schroeder backward integration: the energy decay curve is
    fitted by least squares between fromDb and toDb below its start and extrapolated to 60 dB.
    Returns 0 when the curve never falls as far as toDb. */
inline double schroederRt60Seconds (const std::vector<float>& response, double sampleRate,
                                    double fromDb = -5.0, double toDb = -35.0)
{
    std::vector<double> decayDb (response.size());
    double energy = 0.0;
    for (size_t i = response.size(); i-- > 0;)
    {
        energy += static_cast<double> (response[i]) * response[i];
        decayDb[i] = energy;
    }
    if (energy <= 0.0)
        return 0.0;
    for (auto& value : decayDb)
        value = 10.0 * std::log10 (std::max (value / energy, 1.0e-30));

    double sumT = 0.0, sumD = 0.0, sumTT = 0.0, sumTD = 0.0;
    int count = 0;
    bool reachedEnd = false;
    for (size_t i = 0; i < decayDb.size(); ++i)
    {
        if (decayDb[i] > fromDb)
            continue;
        if (decayDb[i] < toDb)
        {
            reachedEnd = true;
            break;
        }
        const double t = static_cast<double> (i) / sampleRate;
        sumT += t;
        sumD += decayDb[i];
        sumTT += t * t;
        sumTD += t * decayDb[i];
        ++count;
    }
    if (! reachedEnd || count < 2)
        return 0.0;
    const double slopeDbPerSecond = (count * sumTD - sumT * sumD) / (count * sumTT - sumT * sumT);
    return slopeDbPerSecond < 0.0 ? -60.0 / slopeDbPerSecond : 0.0;
}

} // namespace sorvel::test
