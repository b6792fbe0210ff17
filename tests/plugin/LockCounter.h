#pragma once

namespace orbel::test
{

/** Counts pthread mutex locks and try-locks taken on this thread while an instance is alive.
    The test binary defines pthread_mutex_lock and pthread_mutex_trylock itself, so every lock
    taken through them (JUCE's CriticalSection, std::mutex, ...) passes through the count. */
class ScopedLockCounter
{
public:
    ScopedLockCounter();
    ~ScopedLockCounter();
    long count() const;
};

} // namespace orbel::test
