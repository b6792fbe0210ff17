#pragma once

// Standard functions over blocks of floats, several at a time, for the loops that need them
// every sample. Each result is the same on every machine. In place is allowed.

namespace sorvel
{

/** sines[i] = sin (angles[i]), within 1e-7 of the exact sine (under two units in the last
    place at full scale); angles beyond ±8192 rad, infinities and NaN go to std::sin. */
void sinesOf (const float* angles, float* sines, int count) noexcept;

/** logs[i] = log10 (values[i]), within five units in the last place (the rounding of each
    float step adds up); zero, negative, subnormal and non-finite values go to std::log10. */
void log10sOf (const float* values, float* logs, int count) noexcept;

/** powers[i] = 10^exponents[i], within two units in the last place; exponents beyond ±37
    and NaN go to std::pow. */
void powersOfTen (const float* exponents, float* powers, int count) noexcept;

} // namespace sorvel
