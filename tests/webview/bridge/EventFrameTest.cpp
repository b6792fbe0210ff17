/*
 * Tests the two ways an event frame from the page is read. decodeEventFrame parses a complete
 * frame into an event id and payload, and eventIdAtStartOf picks the name out of the beginning of
 * a frame that may be cut off. Both tests run over tables in which a null expectation means that
 * nothing may be returned.
 */
#include "webview/EventFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace orbel::test
{
namespace
{
    // Takes the length from the string, so the bytes are read as UTF-8 without relying on a
    // terminator.
    juce::String utf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }

    struct NulCase
    {
        const char* why;
        // A std::string because the deep nesting case is put together at run time.
        std::string frame;
        const char* details; // UTF-8; null when the frame is refused
    };

    class EventFrameNul : public ::testing::TestWithParam<NulCase> {};

    // JUCE's reader refused the whole frame on \u0000, so a report whose text held a NUL got no
    // answer at all. A juce::String ends at a zero, so the NUL reads as U+FFFD (EF BF BD).
    TEST_P (EventFrameNul, ReadsTheEscapeAsTheReplacementCharacter)
    {
        const auto& c = GetParam();
        const auto frame = decodeEventFrame (utf8 (c.frame));

        if (c.details == nullptr)
        {
            EXPECT_FALSE (frame.has_value()) << c.why;
            return;
        }

        // Asserted, since the next lines dereference the optional.
        ASSERT_TRUE (frame.has_value()) << c.why;
        EXPECT_EQ (frame->eventId, "drovenaSaveFeedback") << c.why;
        EXPECT_EQ (frame->payload["details"].toString(), utf8 (c.details)) << c.why;
    }

    // The raw literals keep the escapes as text for the decoder to read. The first expected value
    // is split before "after" because the letter a would otherwise count as a further hex digit of
    // \xBD. The last case reaches 65 levels with the outer object plus 64 arrays, and must be
    // refused.
    INSTANTIATE_TEST_SUITE_P (
        Cases, EventFrameNul,
        ::testing::Values (
            NulCase { "a NUL in a report's text", R"({"event":"drovenaSaveFeedback","payload":{"details":"before\u0000after"}})",
                      "before\xEF\xBF\xBD" "after" },
            NulCase { "two in a row", R"({"event":"drovenaSaveFeedback","payload":{"details":"\u0000\u0000"}})",
                      "\xEF\xBF\xBD\xEF\xBF\xBD" },
            NulCase { "an escaped backslash before u0000 is text", R"({"event":"drovenaSaveFeedback","payload":{"details":"\\u0000"}})",
                      "\\u0000" },
            NulCase { "other escapes as before", R"({"event":"drovenaSaveFeedback","payload":{"details":"a\u00e9\n"}})",
                      "a\xC3\xA9\n" },
            NulCase { "65 levels deep", R"({"event":"drovenaSaveFeedback","payload":)" + std::string (64, '[') + std::string (64, ']') + "}",
                      nullptr }));

    struct HeadCase
    {
        const char* why;
        const char* head;
        const char* eventId; // null: none
    };

    class EventIdAtStart : public ::testing::TestWithParam<HeadCase> {};

    TEST_P (EventIdAtStart, ReadsTheNameTheBridgeScriptWritesFirst)
    {
        const auto& c = GetParam();
        const auto eventId = eventIdAtStartOf (c.head);

        // The "(none)" fallback makes a missing name fail the comparison with readable output.
        if (c.eventId == nullptr)
            EXPECT_FALSE (eventId.has_value()) << c.why;
        else
            EXPECT_EQ (eventId.value_or ("(none)"), juce::String (c.eventId)) << c.why;
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, EventIdAtStart,
        ::testing::Values (
            HeadCase { "as the bridge writes it", R"({"event":"drovenaSaveFeedback","payload":{"details":"xxxx)", "drovenaSaveFeedback" },
            HeadCase { "with white space", " {\n \"event\" : \"drovenaSaveFeedback\" ,", "drovenaSaveFeedback" },
            HeadCase { "the name cut off", R"({"event":"drovenaSave)", nullptr },
            HeadCase { "an escape in the name", R"({"event":"drovena\u0053aveFeedback","payload":)", nullptr },
            HeadCase { "the payload first", R"({"payload":{},"event":"drovenaSaveFeedback"})", nullptr },
            HeadCase { "not an object", R"(["event","drovenaSaveFeedback"])", nullptr }));
} // namespace
} // namespace orbel::test
