#include "EventFrame.h"

namespace orbel
{
namespace
{
    const juce::Identifier eventProperty { "event" };
    const juce::Identifier payloadProperty { "payload" };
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
    const auto parsed = juce::JSON::parse (text);
    auto* frame = parsed.getDynamicObject();

    if (frame == nullptr || ! frame->getProperty (eventProperty).isString())
        return std::nullopt;

    return EventFrame { frame->getProperty (eventProperty).toString(), frame->getProperty (payloadProperty) };
}
} // namespace orbel
