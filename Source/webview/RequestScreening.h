#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbel
{
/** True for the Host headers a page served by us sends: "127.0.0.1:port" or "localhost:port".
    Anything else is a DNS-rebinding attempt (a foreign name resolving to the loopback address). */
bool isLoopbackHost (std::string_view hostHeader, unsigned short port);

/** True for the origins of our own page: "http://127.0.0.1:port" or "http://localhost:port".
    A missing origin is refused too: every browser sends one on a WebSocket handshake. */
bool isLoopbackOrigin (std::string_view originHeader, unsigned short port);

/** The part of a request target after the "/<token>" prefix ("/", "/styles.css", "/assets/x.png?v=2"),
    or nothing when the token is missing or wrong, the path holds a byte outside printable ASCII
    (which a browser would have percent-encoded), or the path could escape its folder: a ".."
    segment (also percent-encoded), an encoded slash or backslash, a raw backslash, or a NUL byte. */
std::optional<std::string> pathBehindToken (std::string_view target, std::string_view token);
} // namespace orbel
