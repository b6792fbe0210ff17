#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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

/** The frame in text, or nothing when it is not JSON, not an object or has no string "event". */
std::optional<EventFrame> decodeEventFrame (const juce::String& text);
} // namespace orbel
