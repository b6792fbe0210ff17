#pragma once

// Tones and spectral measurements for the pitch, mastering, dynamics, classic and sampler tests.

#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sorvel::test
{

constexpr double twoPiDouble = 2.0 * 3.14159265358979323846;

inline std::vector<float> sineWave (int numSamples, double frequencyHz, double sampleRate, float amplitude = 0.5f)
{
    std::vector<float> samples (static_cast<size_t> (numSamples));
    const double step = twoPiDouble * frequencyHz / sampleRate;
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float> (std::sin (step * static_cast<double> (i)));
    return samples;
}

/** Magnitude of one frequency in an already windowed stretch (Goertzel). */
inline double goertzelMagnitude (const std::vector<double>& windowed, double frequencyHz, double sampleRate)
{
    const double coefficient = 2.0 * std::cos (twoPiDouble * frequencyHz / sampleRate);
    double previous = 0.0, beforePrevious = 0.0;
    for (double x : windowed)
    {
        const double current = x + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return std::sqrt (std::max (0.0, previous * previous + beforePrevious * beforePrevious
                                         - coefficient * previous * beforePrevious));
}

/** Frequency of the strongest component between lowHz and highHz in a Hann-windowed stretch:
    a 1 Hz scan, then a 0.02 Hz scan around its peak. One second of signal resolves a peak
    to well below 1 Hz. */
inline double dominantFrequencyHz (const std::vector<float>& samples, size_t from, size_t count,
                                   double sampleRate, double lowHz, double highHz)
{
    std::vector<double> windowed (count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = (0.5 - 0.5 * std::cos (twoPiDouble * static_cast<double> (i) / static_cast<double> (count - 1)))
                      * static_cast<double> (samples[from + i]);

    auto strongestBetween = [&] (double startHz, double endHz, double stepHz)
    {
        double bestHz = startHz, bestMagnitude = -1.0;
        for (double hz = startHz; hz <= endHz; hz += stepHz)
        {
            const double magnitude = goertzelMagnitude (windowed, hz, sampleRate);
            if (magnitude > bestMagnitude)
            {
                bestMagnitude = magnitude;
                bestHz = hz;
            }
        }
        return bestHz;
    };
    const double coarseHz = strongestBetween (lowHz, highHz, 1.0);
    return strongestBetween (coarseHz - 1.0, coarseHz + 1.0, 0.02);
}

/** Largest sample difference between two stereo buffers of the same length. */
inline float largestDifference (const StereoBuffer& a, const StereoBuffer& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.left.size(); ++i)
        largest = std::max ({ largest, std::fabs (a.left[i] - b.left[i]), std::fabs (a.right[i] - b.right[i]) });
    return largest;
}

inline bool bitIdentical (const StereoBuffer& a, const StereoBuffer& b)
{
    return a.left == b.left && a.right == b.right;
}

} // namespace sorvel::test
