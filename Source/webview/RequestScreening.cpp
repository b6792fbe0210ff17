#include "RequestScreening.h"

#include "AccessToken.h"

#include <array>
#include <cctype>

namespace orbel
{
namespace
{
    bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept
    {
        if (a.size() != b.size())
            return false;

        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower (static_cast<unsigned char> (a[i])) != std::tolower (static_cast<unsigned char> (b[i])))
                return false;

        return true;
    }

    bool containsIgnoringCase (std::string_view text, std::string_view part) noexcept
    {
        for (std::size_t start = 0; start + part.size() <= text.size(); ++start)
            if (equalsIgnoringCase (text.substr (start, part.size()), part))
                return true;

        return false;
    }

    bool isDotDotSegment (std::string_view segment) noexcept
    {
        static constexpr std::array<std::string_view, 4> spellings { "..", "%2e%2e", ".%2e", "%2e." };

        for (auto spelling : spellings)
            if (equalsIgnoringCase (segment, spelling))
                return true;

        return false;
    }

    /** Browsers percent-encode every other byte of a URL. Any other byte would reach the resource
        provider as a JUCE string, which must be strict UTF-8: broken or overlong sequences made
        its copies write past their end (found by fuzzing). */
    bool hasOnlyUrlCharacters (std::string_view path) noexcept
    {
        for (const auto c : path)
            if (static_cast<unsigned char> (c) < 0x21 || static_cast<unsigned char> (c) > 0x7e)
                return false;

        return true;
    }

    bool couldEscapeFolder (std::string_view path) noexcept
    {
        // A resource provider may decode, split on either separator or hand the path to the file
        // system; none of these spellings has a use in our pages, so they are refused outright.
        if (path.find ('\0') != std::string_view::npos || path.find ('\\') != std::string_view::npos)
            return true;

        for (auto encoded : { "%00", "%2f", "%5c" })
            if (containsIgnoringCase (path, encoded))
                return true;

        const auto withoutQuery = path.substr (0, path.find ('?'));

        for (std::size_t start = 0; start <= withoutQuery.size();)
        {
            auto end = withoutQuery.find ('/', start);

            if (end == std::string_view::npos)
                end = withoutQuery.size();

            if (isDotDotSegment (withoutQuery.substr (start, end - start)))
                return true;

            start = end + 1;
        }

        return false;
    }
} // namespace

bool isLoopbackHost (std::string_view hostHeader, unsigned short port)
{
    const auto portText = ":" + std::to_string (port);
    return hostHeader == "127.0.0.1" + portText || hostHeader == "localhost" + portText;
}

bool isLoopbackOrigin (std::string_view originHeader, unsigned short port)
{
    const auto portText = ":" + std::to_string (port);
    return originHeader == "http://127.0.0.1" + portText || originHeader == "http://localhost" + portText;
}

std::optional<std::string> pathBehindToken (std::string_view target, std::string_view token)
{
    // "/" + token + "/" at least
    if (token.empty() || target.size() < token.size() + 2 || target.front() != '/')
        return std::nullopt;

    if (! secretsMatch (token, target.substr (1, token.size())) || target[token.size() + 1] != '/')
        return std::nullopt;

    const auto path = target.substr (token.size() + 1);

    if (! hasOnlyUrlCharacters (path) || couldEscapeFolder (path))
        return std::nullopt;

    return std::string (path);
}
} // namespace orbel
