#pragma once

namespace sorvel
{

/** sines[i] = sin (angles[i]) for a block of angles, four at a time, for the loops that need
    several sines per sample. Each is within 1e-7 of the exact sine (under two units in the
    last place at full scale) and the same on every machine; angles beyond ±8192 rad,
    infinities and NaN go to std::sin. In place is allowed. */
void sinesOf (const float* angles, float* sines, int count) noexcept;

} // namespace sorvel
