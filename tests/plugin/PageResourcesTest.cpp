/*
 * Tests how a path requested by the editor page becomes an embedded file with a MIME type. Lookup
 * results are compared with the bytes from findEmbeddedFile, except that index.html must first
 * pass through stampVersionMark, which swaps the old version mark for the current one. Further
 * tests cover the stamping, the presence of the main page files and the choice of MIME type by
 * file ending.
 */
#include <editor/PageResources.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A null fileName means the lookup must find nothing, and mimeType is then null too.
struct LookupCase
{
    const char* path;
    const char* fileName;  // embedded file expected, or nullptr for no resource
    const char* mimeType;
    const char* why;
};

// The query has to be cut off before the last slash is searched for. With
// "/assets/tovarel_logo_gold.png?x=/y" the other order would give "y" as the file name. Folders
// are ignored, so the logo is found under different paths, while a path ending in a slash leaves
// an empty name and finds nothing.
const LookupCase lookupCases[] = {
    { "/", "index.html", "text/html", "the document at the root" },
    { "", "index.html", "text/html", "an empty path is the root" },
    { "/?v=2", "index.html", "text/html", "root with a query string" },
    { "/index.html?cache=1", "index.html", "text/html", "document with a query string" },
    { "//index.html", "index.html", "text/html", "two leading slashes resolve by the last component" },
    { "/styles.css", "styles.css", "text/css", "style sheet" },
    { "/app.js", "app.js", "text/javascript", "script" },
    { "/controller.js", "controller.js", "text/javascript", "a module the script imports" },
    { "/orbel-hangul.woff2", "orbel-hangul.woff2", "font/woff2", "the page's Korean font, cut by the build" },
    { "app.js", "app.js", "text/javascript", "no leading slash" },
    { "/assets/tovarel_logo_gold.png", "tovarel_logo_gold.png", "image/png", "logo where the page asks for it" },
    { "/tovarel_logo_gold.png", "tovarel_logo_gold.png", "image/png", "logo at the root" },
    { "/a/b/c/tovarel_logo_gold.png", "tovarel_logo_gold.png", "image/png", "logo under several folders" },
    { "/assets/tovarel_logo_gold.png?x=/y", "tovarel_logo_gold.png", "image/png", "slash inside the query is ignored" },
    { "/APP.JS", nullptr, nullptr, "file names match case-sensitively" },
    { "/theme.css", nullptr, nullptr, "a style sheet that is not embedded" },
    { "/assets/", nullptr, nullptr, "a bare folder has an empty file name" },
    { "/assets", nullptr, nullptr, "the folder name is not a file" },
    { "/index_html", nullptr, nullptr, "resource names are not file names" },
};

class LookupResource : public testing::TestWithParam<LookupCase> {};

TEST_P (LookupResource, MapsPathToEmbeddedFile)
{
    const auto& c = GetParam();
    const auto resource = orbel::lookupResource (c.path);

    if (c.fileName == nullptr)
    {
        EXPECT_FALSE (resource.has_value()) << c.why;
        // Leaves before the checks below, which need both a resource and a non-null mimeType.
        return;
    }

    ASSERT_TRUE (resource.has_value()) << c.why;
    EXPECT_EQ (resource->mimeType, c.mimeType) << c.why;

    const auto embedded = orbel::findEmbeddedFile (c.fileName);
    ASSERT_TRUE (embedded.has_value()) << c.why;

    // Wrapped in a juce::String so that the text is compared; == on two char pointers would
    // compare addresses.
    if (juce::String (c.fileName) == "index.html")
    {
        // The size is passed explicitly, so the conversion does not depend on a terminating zero
        // after the embedded bytes.
        const auto source = juce::String::fromUTF8 (reinterpret_cast<const char*> (embedded->data()),
                                                    static_cast<int> (embedded->size()));
        const auto served = juce::String::fromUTF8 (reinterpret_cast<const char*> (resource->data.data()),
                                                    static_cast<int> (resource->data.size()));
        EXPECT_EQ (served, orbel::stampVersionMark (source)) << c.why;
        // The check above would still hold if stampVersionMark changed nothing, so this one makes
        // sure the old mark is really gone from the served page.
        EXPECT_FALSE (served.contains ("v260906.2100")) << c.why;
    }
    else
    {
        // Compared as raw bytes, since images and fonts are not text and a conversion could change
        // them.
        EXPECT_EQ (resource->data, *embedded) << c.why << ": bytes are served unchanged";
    }
}

INSTANTIATE_TEST_SUITE_P (PageResources, LookupResource, testing::ValuesIn (lookupCases));

TEST (PageResources, EmbedsTheFourPageFiles)
{
    for (const auto* name : { "index.html", "styles.css", "app.js", "tovarel_logo_gold.png" })
        EXPECT_TRUE (orbel::findEmbeddedFile (name).has_value()) << name;

    const auto logo = orbel::findEmbeddedFile ("tovarel_logo_gold.png");
    ASSERT_TRUE (logo.has_value());
    // Must stay fatal and come before the memcmp, which reads eight bytes of the file.
    ASSERT_GE (logo->size(), 8u);
    // The eight bytes are the standard PNG signature. The \x89 escape ends at P because P is not a
    // hexadecimal digit.
    EXPECT_EQ (std::memcmp (logo->data(), "\x89PNG\r\n\x1a\n", 8), 0) << "the logo is a PNG file";
}

TEST (PageResources, StampsEveryOldVersionMarkCaseSensitively)
{
    // Two lower-case marks, one inside markup and one in plain text, are both replaced, while the
    // one with a capital V stays as it was.
    EXPECT_EQ (orbel::stampVersionMark ("<span class=\"version-mark\">v260906.2100</span> v260906.2100 V260906.2100"),
               "<span class=\"version-mark\">v260928.2250</span> v260928.2250 V260906.2100");
    EXPECT_EQ (orbel::stampVersionMark ("no mark"), "no mark");
}

struct MimeCase
{
    const char* fileName;
    const char* mimeType;
};

// Mixed-case endings give the same type as lower-case ones. A name without a dot and an ending
// that is not known, such as .zip, fall back to application/octet-stream; .htm does too, so it is
// not treated as a short form of .html.
const MimeCase mimeCases[] = {
    { "index.html", "text/html" },      { "INDEX.HTML", "text/html" },
    { "styles.css", "text/css" },       { "app.js", "text/javascript" },
    { "App.Js", "text/javascript" },    { "logo.png", "image/png" },
    { "LOGO.PNG", "image/png" },        { "photo.jpg", "image/jpeg" },
    { "photo.jpeg", "image/jpeg" },     { "icon.svg", "image/svg+xml" },
    { "data.json", "application/json" }, { "archive.zip", "application/octet-stream" },
    { "README", "application/octet-stream" }, { "page.htm", "application/octet-stream" },
};

class MimeType : public testing::TestWithParam<MimeCase> {};

TEST_P (MimeType, ChosenByEndingIgnoringCase)
{
    EXPECT_EQ (orbel::mimeTypeForFileName (GetParam().fileName), GetParam().mimeType) << GetParam().fileName;
}

INSTANTIATE_TEST_SUITE_P (PageResources, MimeType, testing::ValuesIn (mimeCases));
} // namespace
