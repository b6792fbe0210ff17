#include "FuzzSupport.h"
#include "editor/PageResources.h"

#include <array>

// The web view's resource provider with any request path: whatever the path, the answer is one
// of the four page files exactly as its own name serves it, or nothing.

namespace
{
using orbel::fuzz::require;

const std::array<const char*, 4> servedPaths { "/", "/styles.css", "/app.js", "/assets/tovarel_logo_gold.png" };

const std::vector<orbel::PageResource>& pageFiles()
{
    static const auto files = []
    {
        std::vector<orbel::PageResource> found;
        for (const auto* path : servedPaths)
        {
            auto resource = orbel::lookupResource (path);
            require (resource.has_value(), "every page file is served under its own name", path);
            found.push_back (std::move (*resource));
        }
        return found;
    }();
    return files;
}

bool isPageFile (const orbel::PageResource& resource)
{
    for (const auto& file : pageFiles())
        if (resource.mimeType == file.mimeType && resource.data == file.data)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A JUCE string must be valid UTF-8, so each byte becomes one character up to U+00FF. The
    // bridge itself passes printable ASCII only.
    juce::String path;
    for (size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            path += juce::String::charToString (static_cast<juce::juce_wchar> (data[i]));

    const auto resource = orbel::lookupResource (path);

    if (resource.has_value())
        require (isPageFile (*resource), "only the page's own files are served, unchanged", path);

    return 0;
}
