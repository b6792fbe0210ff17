/*
 * Checks which stored sample a delay line returns for a requested delay, both just before and just
 * after the current sample is written. A parameterised test fills the line with a ramp longer than
 * its buffer, reads, writes one more sample and reads again; both reads must give the same value.
 * The cases cover whole, fractional, out-of-range and NaN delays.
 */
#include "Primitives.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorvel::test
{
namespace
{

// Each sample written is its own index, so a read shows how far back it landed.
constexpr int lineLength = 16;
constexpr int currentSample = 40; // past the buffer length, so the reads wrap

struct DelayCase
{
    float delaySamples;
    float samplesBack;
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup and prints the reason as the parameter, not
// the raw bytes of the struct.
void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.why; }

class DelayLineReads : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P (DelayLineReads, BothReadsCountFromTheCurrentSample)
{
    const DelayCase& c = GetParam();
    DelayLine line;
    line.allocate (lineLength);
    for (int n = 0; n < currentSample; ++n)
        line.write (static_cast<float> (n));

    // For a delay of 2.25 this is 40 - 2.25 = 37.75, a quarter of the way from sample 38 to sample
    // 37.
    const float expected = static_cast<float> (currentSample) - c.samplesBack;
    EXPECT_FLOAT_EQ (line.readBeforeWrite (c.delaySamples), expected) << "read before the write: " << c.why;

    line.write (static_cast<float> (currentSample));
    EXPECT_FLOAT_EQ (line.read (c.delaySamples), expected) << "read after the write: " << c.why;
}

INSTANTIATE_TEST_SUITE_P (
    Length16, DelayLineReads,
    ::testing::Values (DelayCase { 3.0f, 3.0f, "whole delay" },
                       DelayCase { 2.25f, 2.25f, "a fraction interpolates towards the older sample" },
                       DelayCase { 1.0f, 1.0f, "shortest delay: the previous sample" },
                       DelayCase { 0.0f, 1.0f, "0 is raised to 1" },
                       DelayCase { -5.0f, 1.0f, "negative is raised to 1" },
                       DelayCase { std::numeric_limits<float>::quiet_NaN(), 1.0f, "NaN reads 1 back" },
                       DelayCase { 14.0f, 14.0f, "longest delay: length - 2" },
                       DelayCase { 100.0f, 14.0f, "beyond the buffer is held at length - 2" }));

} // namespace
} // namespace sorvel::test
