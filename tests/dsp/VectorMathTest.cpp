/*
 * Measures the block functions sinesOf, log10sOf and powersOfTen against the double-precision
 * standard functions. Each Range pairs a function with its exact counterpart, an input interval
 * and an allowed error; one shared test body fills the interval with inputs, calls the function
 * once for the whole block and judges the single worst result. On failure writeCsv dumps the
 * inputs and outputs. A last test checks NaN, infinities and inputs whose results overflow or
 * vanish.
 */
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace sorvel::test
{
namespace
{

using BlockFunction = void (*) (const float*, float*, int);

// At least one of the two limits must be above 0, since the test divides each error by the larger
// one.
struct Range
{
    const char* name;
    BlockFunction function;
    double (*exact) (double);
    float from;
    float to;
    bool logarithmic;       // spread evenly in log (from and to positive) rather than linearly
    double absoluteLimit;   // allowed error, or
    double stepsLimit;      // allowed error in float steps of the exact result, whichever is larger
};

void PrintTo (const Range& c, std::ostream* os) { *os << c.name; }

double exactLog10 (double x) { return std::log10 (x); }
double exactPowerOfTen (double y) { return std::pow (10.0, y); }
double exactSine (double x) { return std::sin (x); }

std::string writeCsv (const Range& c, const std::vector<float>& inputs, const std::vector<float>& outputs)
{
    std::string name = c.name;
    // Anything but a letter or digit becomes an underscore, so "log10 around one" ends up in
    // vector_math_log10_around_one.csv. The cast is needed because std::isalnum is undefined for
    // negative char values.
    for (char& ch : name)
        if (! std::isalnum (static_cast<unsigned char> (ch)))
            ch = '_';
    const std::string path = std::string (ORBEL_TEST_OUTPUT_DIR) + "/vector_math_" + name + ".csv";
    if (FILE* file = std::fopen (path.c_str(), "w"))
    {
        std::fprintf (file, "input,output,exact\n");
        for (size_t i = 0; i < inputs.size(); ++i)
            std::fprintf (file, "%.9g,%.9g,%.17g\n", inputs[i], outputs[i], c.exact (inputs[i]));
        std::fclose (file);
    }
    return path;
}

class VectorMath : public ::testing::TestWithParam<Range>
{
};

TEST_P (VectorMath, StaysWithinItsErrorOfTheExactValue)
{
    // 200002 inputs: the count leaves a tail shorter than the vector width.
    const Range& c = GetParam();
    constexpr int count = 200002;
    std::vector<float> inputs;
    for (int i = 0; i < count; ++i)
    {
        // t runs from exactly 0 to exactly 1, so both ends are tested. In the logarithmic case,
        // halfway between 1e-6 and 1e6 is 1e-6 × (1e12)^0.5 = 1, which gives each decade an equal
        // share; linear inputs would lie about 5 apart, with only the first below 1.
        const double t = static_cast<double> (i) / (count - 1);
        inputs.push_back (static_cast<float> (c.logarithmic ? c.from * std::pow (static_cast<double> (c.to) / c.from, t)
                                                            : c.from + (static_cast<double> (c.to) - c.from) * t));
    }
    std::vector<float> outputs (inputs.size());
    c.function (inputs.data(), outputs.data(), count);

    // Errors are kept as fractions of their limit, so results with different limits can be ranked
    // together; 1.0 is the largest that passes.
    double worstExcess = 0.0;
    size_t worst = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const double exact = c.exact (inputs[i]);
        const auto exactFloat = static_cast<float> (exact);
        // The gap to the next float away from zero: 2.4e-7 for an exact 2, so five steps allow
        // 1.2e-6. For an exact 0, as from log10 of 1, it is the smallest subnormal: the limit
        // stays positive, but the output must be practically 0.
        const double step = std::nextafter (std::fabs (exactFloat), std::numeric_limits<float>::infinity()) - std::fabs (exactFloat);
        const double limit = std::max (c.absoluteLimit, c.stepsLimit * step);
        const double excess = std::fabs (outputs[i] - exact) / limit;
        if (excess > worstExcess)
        {
            worstExcess = excess;
            worst = i;
        }
    }
    EXPECT_LE (worstExcess, 1.0) << c.name << ": " << inputs[worst] << " gave " << outputs[worst] << " for "
                                 << c.exact (inputs[worst]) << "; every value in " << writeCsv (c, inputs, outputs);
}

// Sines: two float steps at full scale (1.2e-7), also where the sine is tiny. Logarithms: five
// float steps of the result; powers of ten: two.
INSTANTIATE_TEST_SUITE_P (
    Blocks, VectorMath,
    ::testing::Values (Range { "sine over one turn", sinesOf, exactSine, 0.0f, 6.2832f, false, 1.0e-7, 0.0 },
                       Range { "sine of negative angles", sinesOf, exactSine, -20.0f, 0.0f, false, 1.0e-7, 0.0 },
                       Range { "sine of chorus angles up to 26 rad", sinesOf, exactSine, 0.0f, 26.0f, false, 1.0e-7, 0.0 },
                       Range { "sine near the end of the fast range", sinesOf, exactSine, 8100.0f, 8192.0f, false, 1.0e-7, 0.0 },
                       Range { "sine beyond it through std::sin", sinesOf, exactSine, 8192.0f, 9000.0f, false, 1.0e-7, 0.0 },
                       Range { "log10 from 1e-6 to 1e6", log10sOf, exactLog10, 1.0e-6f, 1.0e6f, true, 0.0, 5.0 },
                       Range { "log10 around one", log10sOf, exactLog10, 0.5f, 2.0f, false, 0.0, 5.0 },
                       Range { "log10 of the smallest normal floats", log10sOf, exactLog10, 1.2e-38f, 1.0e-30f, true, 0.0, 5.0 },
                       Range { "log10 of subnormals through std::log10", log10sOf, exactLog10, 1.0e-44f, 1.0e-39f, true, 0.0, 5.0 },
                       Range { "power of ten over the fast range", powersOfTen, exactPowerOfTen, -37.0f, 37.0f, false, 0.0, 2.0 },
                       Range { "power of ten for gains down to -140 dB", powersOfTen, exactPowerOfTen, -7.0f, 0.0f, false, 0.0, 2.0 }));

TEST (VectorMathSpecialValues, FollowTheStandardFunctions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    const float angles[] = { nan, infinity, 0.5f, -0.0f };
    float sines[4];
    sinesOf (angles, sines, 4);
    EXPECT_TRUE (std::isnan (sines[0]) && std::isnan (sines[1]));
    EXPECT_EQ (sines[3], 0.0f);

    // Zero must give -infinity, and a negative number, which has no real logarithm, must give NaN.
    // The log of 100 is compared without tolerance.
    const float values[] = { 0.0f, -1.0f, nan, infinity, 100.0f };
    float logs[5];
    log10sOf (values, logs, 5);
    EXPECT_EQ (logs[0], -infinity);
    EXPECT_TRUE (std::isnan (logs[1]) && std::isnan (logs[2]));
    EXPECT_EQ (logs[3], infinity);
    EXPECT_EQ (logs[4], 2.0f);

    // 1e40 is above the largest float, 3.4e38, and must overflow to infinity; 1e-50 is below the
    // smallest subnormal, 1.4e-45, and must become 0. The powers for 0 and 2 must come out exact.
    const float exponents[] = { nan, 40.0f, -50.0f, 0.0f, 2.0f };
    float powers[5];
    powersOfTen (exponents, powers, 5);
    EXPECT_TRUE (std::isnan (powers[0]));
    EXPECT_EQ (powers[1], infinity);
    EXPECT_EQ (powers[2], 0.0f);
    EXPECT_EQ (powers[3], 1.0f);
    EXPECT_EQ (powers[4], 100.0f);
}

} // namespace
} // namespace sorvel::test
