#pragma once

#include <atomic>

namespace orbel::test
{

/** Counts heap allocations made on this thread while an instance is alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    long count() const;
};

} // namespace orbel::test
