#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace orbel
{

/** One file served to the editor's web view. */
struct PageResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** The web view's resource provider: maps a request path ("/", "/app.js?x=1",
    "/assets/tovarel_logo_gold.png") to the embedded page file of that name. Only the last
    path component counts and it matches case-sensitively; the query string is ignored.
    The document gets the current release's version mark stamped in on the way out. */
std::optional<PageResource> lookupResource (const juce::String& path);

/** The bytes of the embedded file with exactly this name, or nothing. */
std::optional<std::vector<std::byte>> findEmbeddedFile (const juce::String& fileName);

/** The document is built with the mark of the release that last changed the page; the
    plug-in shows its own release instead. */
juce::String stampVersionMark (const juce::String& documentText);

/** MIME type by the name's ending, compared without regard to case. */
juce::String mimeTypeForFileName (const juce::String& fileName);

} // namespace orbel
