#pragma once

#include <string_view>

namespace orbel
{
/** JUCE 7's JSON and XML readers call themselves once per level of nesting, with no limit: text
    nested some ten thousand levels deep overflows the stack of whichever thread reads it (a host's
    message thread, for a saved state). Text from outside (page events, saved states) is measured
    with these before it reaches those readers. Nothing the plug-in or its page writes comes near
    this depth. */
inline constexpr int maxNestingDepth = 64;

/** True when no array or object in the JSON text opens more than maxDepth levels deep. Brackets
    inside strings do not count; strings open with either quote, as JUCE reads them. */
bool jsonNestsWithin (std::string_view json, int maxDepth = maxNestingDepth) noexcept;

/** True when no element of the XML text opens more than maxDepth levels deep, counted as JUCE's
    reader walks the text (comments, processing instructions, CDATA and quoted attribute values do
    not count). A document type declaration is never within: its entities can expand to elements
    nested to any depth. */
bool xmlNestsWithin (std::string_view xml, int maxDepth = maxNestingDepth) noexcept;
} // namespace orbel
