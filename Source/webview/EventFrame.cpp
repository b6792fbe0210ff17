#include "EventFrame.h"

#include "NestingDepth.h"

#include <string>
#include <string_view>

namespace orbel
{
namespace
{
    const juce::Identifier eventProperty { "event" };
    const juce::Identifier payloadProperty { "payload" };

    /** The page's JSON.stringify writes a NUL character as the escape \u0000, which JUCE's
        reader refuses outright (its strings end at a zero, so the whole frame was lost). A
        juce::String cannot hold a NUL either: it is read as U+FFFD, the replacement character,
        as browsers read a NUL in a document. A backslash takes the next character with it, so
        an escaped backslash followed by "u0000" stays as it is. */
    std::string withNulEscapesReplaced (std::string_view json)
    {
        std::string out;
        out.reserve (json.size());

        for (std::size_t i = 0; i < json.size(); ++i)
        {
            if (json[i] != '\\')
            {
                out += json[i];
            }
            else if (json.compare (i, 6, "\\u0000") == 0)
            {
                out += "\\ufffd";
                i += 5;
            }
            else
            {
                out.append (json.substr (i, 2));
                ++i;
            }
        }

        return out;
    }

    /** Moves `at` past white space and then `expected`; false when the text holds something else. */
    bool consume (std::string_view text, std::size_t& at, std::string_view expected) noexcept
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;

        if (text.compare (at, expected.size(), expected) != 0)
            return false;

        at += expected.size();
        return true;
    }
} // namespace

juce::String encodeEventFrame (const juce::String& eventId, const juce::var& payload)
{
    juce::DynamicObject::Ptr frame = new juce::DynamicObject();
    frame->setProperty (eventProperty, eventId);
    frame->setProperty (payloadProperty, payload);
    return juce::JSON::toString (juce::var (frame.get()), true);
}

std::optional<EventFrame> decodeEventFrame (const juce::String& text)
{
    const std::string_view json { text.toRawUTF8(), text.getNumBytesAsUTF8() };

    if (! jsonNestsWithin (json))
        return std::nullopt;

    juce::var parsed;

    if (json.find ("\\u0000") == std::string_view::npos)
    {
        parsed = juce::JSON::parse (text);
    }
    else
    {
        const auto readable = withNulEscapesReplaced (json);
        parsed = juce::JSON::parse (juce::String::fromUTF8 (readable.data(), static_cast<int> (readable.size())));
    }

    auto* frame = parsed.getDynamicObject();

    if (frame == nullptr || ! frame->getProperty (eventProperty).isString())
        return std::nullopt;

    return EventFrame { frame->getProperty (eventProperty).toString(), frame->getProperty (payloadProperty) };
}

std::optional<juce::String> eventIdAtStartOf (std::string_view head)
{
    std::size_t at = 0;

    if (! consume (head, at, "{") || ! consume (head, at, "\"event\"") || ! consume (head, at, ":") || ! consume (head, at, "\""))
        return std::nullopt;

    const auto end = head.find_first_of ("\"\\", at);

    if (end == std::string_view::npos || head[end] != '"')
        return std::nullopt;

    const auto name = head.substr (at, end - at);

    if (! juce::CharPointer_UTF8::isValidString (name.data(), static_cast<int> (name.size())))
        return std::nullopt;

    return juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()));
}
} // namespace orbel
