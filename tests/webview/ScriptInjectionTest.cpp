/*
 * Checks that a bridge script carrying a nonce is put into an HTML page at the right spot, and
 * that MIME types are sorted into HTML and not HTML. The table gives each document with the offset
 * where the script must start, and one parameterised test runs over it. The MIME checks stand
 * apart and share nothing with the table.
 */
#include "webview/ScriptInjection.h"

#include <gtest/gtest.h>

namespace orbel
{
namespace
{
    struct Injection
    {
        const char* why;
        const char* html;
        std::size_t scriptOffset;
    };

    class InjectionTest : public ::testing::TestWithParam<Injection>
    {
    };

    TEST_P (InjectionTest, PutsTheScriptFirstInTheHead)
    {
        const auto& injection = GetParam();
        const std::string html = injection.html;
        // The nonce passed here must come back in the opening tag compared below.
        const auto result = withBridgeScript (html, "abc123");
        const std::string opening = "<script nonce=\"abc123\">";
        const std::string closing = "</script>";

        // Stops here on a mismatch, because the cut below assumes a script at this offset.
        ASSERT_EQ (result.compare (injection.scriptOffset, opening.size(), opening), 0) << injection.why << "\n" << result;

        // Cutting the script out must give back the input byte for byte, so nothing else was
        // changed.
        const auto end = result.find (closing, injection.scriptOffset) + closing.size();
        EXPECT_EQ (result.substr (0, injection.scriptOffset) + result.substr (end), html) << injection.why;
    }

    // In the first case the doctype takes 15 characters and the two tags 6 each, so the script
    // starts at 27.
    INSTANTIATE_TEST_SUITE_P (
        Documents, InjectionTest,
        ::testing::Values (
            Injection { "plain head", "<!DOCTYPE html><html><head><title>x</title></head></html>", 27 },
            Injection { "head with attributes, upper case", "<HTML><HEAD lang=\"ko\"><title>x</title></HEAD></HTML>", 22 },
            Injection { "a header element is not the head", "<html><header>x</header><head></head></html>", 30 },
            Injection { "no head: after the html tag", "<!doctype html><html lang=\"ko\"><body></body></html>", 31 },
            Injection { "only a doctype", "<!DOCTYPE html><p>x</p>", 15 },
            Injection { "a fragment", "<p>x</p>", 0 },
            Injection { "empty", "", 0 }));

    TEST (ScriptInjection, OnlyHtmlTypesCountAsHtml)
    {
        EXPECT_TRUE (isHtmlMimeType ("text/html"));
        EXPECT_TRUE (isHtmlMimeType ("Text/HTML; charset=utf-8"));
        // A matching prefix is not enough: the type has to end after "html" or go on with
        // parameters.
        EXPECT_FALSE (isHtmlMimeType ("text/html5"));
        EXPECT_FALSE (isHtmlMimeType ("text/css"));
        EXPECT_FALSE (isHtmlMimeType ("application/xhtml+xml"));
        EXPECT_FALSE (isHtmlMimeType (""));
    }
} // namespace
} // namespace orbel
