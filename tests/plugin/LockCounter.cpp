#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace
{
thread_local bool counting = false;
thread_local long locks = 0;

using LockFunction = int (*) (pthread_mutex_t*);

/** The C library's own function behind ours. dlsym takes only the loader's internal lock,
    so looking it up never comes back through the hooks. */
LockFunction nextDefinition (std::atomic<LockFunction>& slot, const char* name) noexcept
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}

std::atomic<LockFunction> realLock { nullptr };
std::atomic<LockFunction> realTryLock { nullptr };

// Looked up while the program is still single-threaded.
[[maybe_unused]] const bool resolvedEarly = nextDefinition (realLock, "pthread_mutex_lock") != nullptr
                             && nextDefinition (realTryLock, "pthread_mutex_trylock") != nullptr;
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting)
        ++locks;
    return nextDefinition (realLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (counting)
        ++locks;
    return nextDefinition (realTryLock, "pthread_mutex_trylock") (mutex);
}

namespace orbel::test
{
ScopedLockCounter::ScopedLockCounter()
{
    locks = 0;
    counting = true;
}

ScopedLockCounter::~ScopedLockCounter() { counting = false; }

long ScopedLockCounter::count() const { return locks; }
} // namespace orbel::test
