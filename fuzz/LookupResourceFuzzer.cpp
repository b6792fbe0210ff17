#include "FuzzSupport.h"
#include "editor/PageResources.h"

#include <array>

// The web view's resource provider with any request path the loopback server might pass on:
// whatever the path, the answer is one of the four page files exactly as its own name serves
// it, or nothing.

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
    // The bridge passes UTF-8 paths only, the one thing a JUCE string may hold.
    const auto bytes = orbel::fuzz::bytesOf (data, size);
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), static_cast<int> (bytes.size())))
        return -1;

    const auto path = orbel::fuzz::textOf (bytes);
    const auto resource = orbel::lookupResource (path);

    if (resource.has_value())
        require (isPageFile (*resource), "only the page's own files are served, unchanged", path);

    return 0;
}
