/*
 * Tests the two checks that tell whether a JSON or XML text nests deeply enough to be refused
 * before a recursive reader follows it. Both suites share one case type and build their long texts
 * with the same two helpers. The tables put the bound at 64 levels, then probe what must not be
 * counted, such as brackets in strings or tags in comments, and what must not lower the count.
 */
#include <NestingDepth.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// A count of zero or less gives an empty string.
std::string repeated (const std::string& part, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

/** `depth` levels of open, with inner in the middle, closed again. */
std::string nested (const std::string& open, const std::string& inner, const std::string& close, int depth)
{
    return repeated (open, depth) + inner + repeated (close, depth);
}

// One text with the answer expected for it; why is printed when the check disagrees.
struct DepthCase
{
    const char* why;
    std::string text;
    bool within;
};

class JsonDepth : public testing::TestWithParam<DepthCase> {};

TEST_P (JsonDepth, CountsTheLevelsJucesReaderWouldFollow)
{
    EXPECT_EQ (orbel::jsonNestsWithin (GetParam().text), GetParam().within) << GetParam().why;
}

// The mixed case opens two levels per repeat, so 32 x 2 plus the inner array makes 65. In the
// quote cases the outer array adds one to the 65 inside, so treating those brackets as string
// content would wrongly accept 66 levels. In the last case a counter allowed to go negative would
// stand at -10 after the ten closings and peak at 55, so it has to stop at zero.
INSTANTIATE_TEST_SUITE_P (Cases, JsonDepth, testing::Values (
    DepthCase { "an empty array", "[]", true },
    DepthCase { "a page event", R"({"event":"drovenaUiContext","payload":{"familyIndex":2,"list":[1,[2]]}})", true },
    DepthCase { "64 arrays, the bound", nested ("[", "", "]", 64), true },
    DepthCase { "65 arrays", nested ("[", "", "]", 65), false },
    DepthCase { "65 levels of objects and arrays", nested (R"({"a":[)", "[]", "]}", 32), false },
    DepthCase { "the 100,000-deep event that overflowed the stack",
                R"({"event":"drovenaUiContext","payload":)" + nested ("[", "", "]", 100000) + "}", false },
    DepthCase { "brackets inside a string", "[\"" + repeated ("[{", 100) + "\"]", true },
    DepthCase { "brackets inside a single-quoted string, as JUCE reads them", "['" + repeated ("[", 100) + "']", true },
    DepthCase { "a double quote inside a single-quoted string hides nothing",
                "['\"', " + nested ("[", "", "]", 65) + ", '\"']", false },
    DepthCase { "an escaped quote does not end the string", "[\"\\\"" + repeated ("[", 100) + "\"]", true },
    DepthCase { "an escaped backslash does end it", "[\"\\\\\"" + nested ("[", "", "]", 65) + "]", false },
    DepthCase { "closings without openings give no credit", repeated ("]", 10) + nested ("[", "", "]", 65), false }));

class XmlDepth : public testing::TestWithParam<DepthCase> {};

TEST_P (XmlDepth, CountsTheLevelsJucesReaderWouldFollow)
{
    EXPECT_EQ (orbel::xmlNestsWithin (GetParam().text), GetParam().within) << GetParam().why;
}

// Sibling cases stay at two levels however many there are, because each closing tag takes its
// level back. With closing tags inside a value, counting them would take two levels off for each
// one opened and hide the 65. In the case of a comment inside a tag, r plus 64 nested elements
// makes 65. The document type is refused outright, although its visible elements are one level
// deep, because entity expansion adds levels that the text does not show.
INSTANTIATE_TEST_SUITE_P (Cases, XmlDepth, testing::Values (
    DepthCase { "a saved state's shape",
                R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS drovenaUiContext="{}"><PARAM id="a" value="1"/><PARAM id="b" value="2"/></PARAMETERS>)",
                true },
    DepthCase { "64 elements, the bound", nested ("<a>", "", "</a>", 64), true },
    DepthCase { "65 elements", nested ("<a>", "", "</a>", 65), false },
    DepthCase { "the 100,000-deep state that overflowed the stack", nested ("<a>", "", "</a>", 100000), false },
    DepthCase { "empty elements do not open a level", "<r>" + repeated ("<p x=\"1\"/>", 1000) + "</r>", true },
    DepthCase { "siblings close what they open", "<r>" + repeated ("<a></a>", 1000) + "</r>", true },
    DepthCase { "tags inside an attribute value", "<r x=\"" + repeated ("<a>", 100) + "\"/>", true },
    DepthCase { "a '>' inside a single-quoted value does not end the tag", "<r x='>" + repeated ("<a>", 100) + "'/>", true },
    DepthCase { "closing tags inside a value close nothing", nested ("<a x=\"</a></a>\">", "", "</a>", 65), false },
    DepthCase { "a comment", "<r><!-- " + repeated ("<a>", 100) + " --></r>", true },
    DepthCase { "a comment inside a tag", "<r <!-- > --> >" + nested ("<a>", "", "</a>", 64) + "</r>", false },
    DepthCase { "CDATA", "<r><![CDATA[" + repeated ("<a>", 100) + "]]></r>", true },
    DepthCase { "a processing instruction", "<r><?x " + repeated ("<a>", 100) + "?></r>", true },
    DepthCase { "a document type, whose entities expand to any depth", "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>", false }));
} // namespace
