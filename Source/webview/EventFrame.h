#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace orbel
{
/** One event as it crosses the bridge's WebSocket: {"event": name, "payload": value} in JSON. */
struct EventFrame
{
    juce::String eventId;
    juce::var payload;
};

/** Compact JSON text of the frame. */
juce::String encodeEventFrame (const juce::String& eventId, const juce::var& payload);

/** The frame in text, or nothing when it is not JSON, not an object, has no string "event" or is
    nested deeper than maxNestingDepth. A NUL in its strings (the escape \u0000) reads as U+FFFD. */
std::optional<EventFrame> decodeEventFrame (const juce::String& text);
/** The event name at the start of a frame's text, as the page's bridge writes its frames
    ({"event":"<name>", ... with the name first), read from the first bytes alone; nothing when
    the text does not start so or the name holds an escape. For a message too large to read whole. */
std::optional<juce::String> eventIdAtStartOf (std::string_view head);
} // namespace orbel
