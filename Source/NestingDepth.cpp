#include "NestingDepth.h"

namespace orbel
{
namespace
{
    constexpr auto npos = std::string_view::npos;

    /** Just past the first `terminator` at or after `from`, or npos. */
    std::size_t skipPast (std::string_view text, std::size_t from, std::string_view terminator) noexcept
    {
        const auto at = text.find (terminator, from);
        return at == npos ? npos : at + terminator.size();
    }

    bool startsAt (std::string_view text, std::size_t at, std::string_view prefix) noexcept
    {
        return text.compare (at, prefix.size(), prefix) == 0;
    }

    /** Comments and processing instructions, which JUCE's reader skips wherever it skips white
        space, inside tags too: just past one starting at `at`, `at` itself when none starts
        there, npos when one never ends. */
    std::size_t skipIgnorable (std::string_view xml, std::size_t at) noexcept
    {
        if (startsAt (xml, at, "<!--"))
            return skipPast (xml, at + 4, "-->");

        if (startsAt (xml, at, "<?"))
            return skipPast (xml, at + 2, "?>");

        return at;
    }

    /** Walks one tag from just past its '<'. Sets `opens` when the tag has content (ends in '>'
        rather than "/>") and returns the offset just past it, or npos when it never ends. */
    std::size_t skipTag (std::string_view xml, std::size_t at, bool& opens) noexcept
    {
        while (at < xml.size())
        {
            if (const auto next = skipIgnorable (xml, at); next != at)
            {
                at = next;
                if (at == npos)
                    return npos;
                continue;
            }

            const auto c = xml[at];

            if (c == '"' || c == '\'')
            {
                const auto close = xml.find (c, at + 1);
                if (close == npos)
                    return npos;
                at = close + 1;
            }
            else if (startsAt (xml, at, "/>"))
            {
                opens = false;
                return at + 2;
            }
            else if (c == '>')
            {
                opens = true;
                return at + 1;
            }
            else
            {
                ++at;
            }
        }

        return npos;
    }
} // namespace

bool jsonNestsWithin (std::string_view json, int maxDepth) noexcept
{
    int depth = 0;

    for (std::size_t i = 0; i < json.size(); ++i)
    {
        const auto c = json[i];

        if (c == '"' || c == '\'')
        {
            // A backslash takes the next character with it, whatever it is.
            for (++i; i < json.size() && json[i] != c; ++i)
                if (json[i] == '\\')
                    ++i;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

bool xmlNestsWithin (std::string_view xml, int maxDepth) noexcept
{
    if (xml.find ("<!DOCTYPE") != npos)
        return false;

    int depth = 0;

    for (std::size_t at = xml.find ('<'); at != npos; at = xml.find ('<', at))
    {
        if (const auto next = skipIgnorable (xml, at); next != at)
            at = next;
        else if (startsAt (xml, at, "<![CDATA["))
            at = skipPast (xml, at + 9, "]]>");
        else if (startsAt (xml, at, "</"))
        {
            // The reader takes any closing tag as the end of the element it is in.
            at = skipPast (xml, at + 2, ">");
            depth = depth > 0 ? depth - 1 : 0;
        }
        else
        {
            bool opens = false;
            at = skipTag (xml, at + 1, opens);

            if (opens && ++depth > maxDepth)
                return false;
        }

        // Whatever never ends stops the reader there too.
        if (at == npos)
            return true;
    }

    return true;
}
} // namespace orbel
