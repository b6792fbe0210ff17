#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbel
{
/** Headers sent with every response of the loopback server. The content security policy lets
    the page load only its own files, run only its own scripts plus the bridge script carrying
    scriptNonce (none when empty), and open no connection but the bridge's WebSocket. */
std::vector<std::pair<std::string, std::string>> securityHeaders (unsigned short port, std::string_view scriptNonce);
} // namespace orbel
