/*
 * Recognises HTML by its MIME type and splices the bridge script into a document. withBridgeScript
 * asks insertionPoint for an offset, which endOfOpeningTag finds by scanning the text for a tag,
 * then joins the two halves around the script element. The scan is a plain text search, not an
 * HTML parser.
 */
#include "ScriptInjection.h"

#include "BridgeScript.h"

#include <algorithm>
#include <cctype>

namespace orbel
{
namespace
{
    bool startsWithIgnoringCase (std::string_view text, std::string_view prefix) noexcept
    {
        // The length test comes first because std::equal reads as many characters of text as
        // prefix has.
        return text.size() >= prefix.size()
            && std::equal (prefix.begin(), prefix.end(), text.begin(), [] (char a, char b)
                           { return std::tolower (static_cast<unsigned char> (a)) == std::tolower (static_cast<unsigned char> (b)); });
    }

    /** Offset just past the '>' of the first tag named by opening ("<head"), or npos. The name
        must end there, so "<head" never matches "<header". */
    std::size_t endOfOpeningTag (std::string_view html, std::string_view opening) noexcept
    {
        for (auto start = html.find ('<'); start != std::string_view::npos; start = html.find ('<', start + 1))
        {
            const auto rest = html.substr (start);

            // A text that ends with the name has no following character, so the index below would
            // be out of range.
            if (! startsWithIgnoringCase (rest, opening) || rest.size() == opening.size())
                continue;

            const auto next = static_cast<unsigned char> (rest[opening.size()]);

            if (next != '>' && next != '/' && ! std::isspace (next))
                continue;

            const auto close = html.find ('>', start);
            // npos is passed on as it is, since adding 1 would wrap it to 0, a valid offset. For
            // "<head>" at 0, close is 5 and the result 6.
            return close == std::string_view::npos ? close : close + 1;
        }

        return std::string_view::npos;
    }

    std::size_t insertionPoint (std::string_view html) noexcept
    {
        // Tried in order of preference, not of position in the document.
        for (auto opening : { "<head", "<html", "<!doctype" })
            if (const auto offset = endOfOpeningTag (html, opening); offset != std::string_view::npos)
                return offset;

        return 0;
    }
} // namespace

bool isHtmlMimeType (std::string_view mimeType) noexcept
{
    if (! startsWithIgnoringCase (mimeType, "text/html"))
        return false;

    // Skips the 9 characters of "text/html"; what follows must be a separator, so "text/html5" is
    // refused.
    const auto rest = mimeType.substr (9);
    return rest.empty() || rest.front() == ';' || rest.front() == ' ';
}

std::string withBridgeScript (std::string_view html, std::string_view nonce)
{
    const auto offset = insertionPoint (html);
    std::string result;
    // The tags take 26 characters, leaving 38 of the 64 for the nonce; a longer one only costs a
    // reallocation.
    result.reserve (html.size() + bridgeScript.size() + 64);
    result.append (html.substr (0, offset));
    result.append ("<script nonce=\"").append (nonce).append ("\">");
    result.append (bridgeScript);
    result.append ("</script>");
    result.append (html.substr (offset));
    return result;
}
} // namespace orbel
