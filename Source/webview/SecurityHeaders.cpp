/*
 * Builds the fixed list of response headers, of which only the content security policy varies,
 * with the port and the nonce.
 */
#include "SecurityHeaders.h"

namespace orbel
{
namespace
{
    std::string contentSecurityPolicy (unsigned short port, std::string_view scriptNonce)
    {
        const auto portText = std::to_string (port);
        std::string scriptSources = "'self'";

        // An empty nonce adds no source, so inline scripts stay blocked.
        if (! scriptNonce.empty())
            scriptSources += " 'nonce-" + std::string (scriptNonce) + "'";

        // default-src covers the resource types not listed here, but base-uri, form-action and
        // frame-ancestors never fall back to it, so each is closed by name.
        return "default-src 'self'; "
               "script-src " + scriptSources + "; "
               "style-src 'self' 'unsafe-inline'; "
               "img-src 'self' data:; "
               "connect-src 'self' ws://127.0.0.1:" + portText + " ws://localhost:" + portText + "; "
               "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    }
} // namespace

std::vector<std::pair<std::string, std::string>> securityHeaders (unsigned short port, std::string_view scriptNonce)
{
    return {
        { "Cache-Control", "no-store" },
        { "X-Content-Type-Options", "nosniff" },
        // The access token is part of every URL; no request may carry it elsewhere.
        { "Referrer-Policy", "no-referrer" },
        { "Content-Security-Policy", contentSecurityPolicy (port, scriptNonce) },
    };
}
} // namespace orbel
