/*
 * Checks sinesOf, which fills an array with the sines of an array of angles, against std::sin in
 * double precision. The parameterised test sweeps one range per case and judges only the worst
 * error, writing all the samples to a CSV when that error is too large. A separate plain test
 * covers NaN, infinity and negative zero.
 */
#include "Sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace sorvel::test
{
namespace
{

struct AngleRange
{
    const char* name;
    float from;
    float to;
};

void PrintTo (const AngleRange& c, std::ostream* os) { *os << c.name; }

class SinesOf : public ::testing::TestWithParam<AngleRange>
{
};

TEST_P (SinesOf, StayWithinTwoFloatStepsOfTheExactSine)
{
    // Every float of the range when it is small, evenly spread ones otherwise; the odd count
    // leaves a tail shorter than four.
    const AngleRange& c = GetParam();
    std::vector<float> angles;
    // The subtraction is done in double so that step keeps its precision. From 8100 to 8192 it is
    // 92 / 200001 = 4.6e-4, below the float spacing of 4.9e-4 there, so no float in between is
    // skipped; from 8192 to 9000 it is 0.004, about four spacings.
    const double step = (static_cast<double> (c.to) - c.from) / 200001.0;
    for (int i = 0; i <= 200001; ++i)
        angles.push_back (static_cast<float> (c.from + step * i));
    std::vector<float> sines (angles.size());
    sinesOf (angles.data(), sines.data(), static_cast<int> (angles.size()));

    double worstError = 0.0;
    size_t worstIndex = 0;
    for (size_t i = 0; i < angles.size(); ++i)
    {
        // The reference takes the angle after its rounding to float, so the rounding of the angle
        // is not counted as an error of sinesOf.
        const double error = std::fabs (sines[i] - std::sin (static_cast<double> (angles[i])));
        if (error > worstError)
        {
            worstError = error;
            worstIndex = i;
        }
    }
    // Two steps of a float at full scale are 1.19e-7.
    if (worstError > 1.0e-7)
    {
        const std::string path = std::string (ORBEL_TEST_OUTPUT_DIR) + "/sines_" + std::to_string (static_cast<int> (c.from)) + ".csv";
        // If the file cannot be opened the dump is skipped, and the failure below is still
        // reported.
        if (FILE* file = std::fopen (path.c_str(), "w"))
        {
            std::fprintf (file, "angle,sine,exact\n");
            for (size_t i = 0; i < angles.size(); ++i)
                std::fprintf (file, "%.9g,%.9g,%.17g\n", angles[i], sines[i], std::sin (static_cast<double> (angles[i])));
            std::fclose (file);
        }
        ADD_FAILURE() << c.name << ": sin (" << angles[worstIndex] << ") came out as " << sines[worstIndex] << ", "
                      << worstError << " off; every sine in " << path;
    }
}

INSTANTIATE_TEST_SUITE_P (Ranges, SinesOf,
                          ::testing::Values (AngleRange { "one turn", 0.0f, 6.2832f },
                                             AngleRange { "negative", -20.0f, 0.0f },
                                             AngleRange { "chorus angles up to 3.1 turns of 2 pi", 0.0f, 26.0f },
                                             AngleRange { "near the largest in the fast range", 8100.0f, 8192.0f },
                                             AngleRange { "beyond it, through std::sin", 8192.0f, 9000.0f }));

TEST (SinesOfSpecialValues, NanAndInfinityGiveNan)
{
    const float angles[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f, -0.0f };
    float sines[4];
    sinesOf (angles, sines, 4);
    EXPECT_TRUE (std::isnan (sines[0]));
    EXPECT_TRUE (std::isnan (sines[1]));
    EXPECT_FLOAT_EQ (sines[2], std::sin (0.5f));
    // -0.0f and 0.0f compare equal, so either sign of zero passes.
    EXPECT_EQ (sines[3], 0.0f);
}

} // namespace
} // namespace sorvel::test
