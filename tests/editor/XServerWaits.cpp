#include "XServerWaits.h"

#include <chrono>
#include <dlfcn.h>

// Every Xlib call that waits for the server's answer ends in one of these libxcb functions;
// this binary exports its own versions (see CMakeLists.txt), which time the real ones.
struct xcb_connection_t;
struct xcb_generic_error_t;

namespace
{
thread_local double replyWaitMs = 0.0;

template <typename Function, typename... Arguments>
auto timed (const char* name, Arguments... arguments)
{
    static const auto real = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    const auto started = std::chrono::steady_clock::now();
    auto result = real (arguments...);
    replyWaitMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
    return result;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) void* xcb_wait_for_reply (xcb_connection_t* connection, unsigned int request, xcb_generic_error_t** error)
{
    return timed<void* (*) (xcb_connection_t*, unsigned int, xcb_generic_error_t**)> ("xcb_wait_for_reply", connection, request, error);
}

extern "C" __attribute__ ((visibility ("default"))) void* xcb_wait_for_reply64 (xcb_connection_t* connection, unsigned long long request, xcb_generic_error_t** error)
{
    return timed<void* (*) (xcb_connection_t*, unsigned long long, xcb_generic_error_t**)> ("xcb_wait_for_reply64", connection, request, error);
}

namespace orbel::test
{
double xServerReplyWaitMs()
{
    return replyWaitMs;
}
} // namespace orbel::test
