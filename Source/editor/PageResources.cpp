/*
 * Turns a web view's request path into the bytes and MIME type of a file compiled into the binary.
 * The path is cut to a bare file name, which must equal an embedded original name, or nothing is
 * returned. Only the document is decoded, stamped and encoded again; other files pass through byte
 * for byte.
 */
#include "PageResources.h"

#include <BinaryData.h>

namespace orbel
{

namespace
{
const juce::String documentFileName { "index.html" };

std::vector<std::byte> copyBytes (const void* data, size_t numBytes)
{
    const auto* first = static_cast<const std::byte*> (data);
    return { first, first + numBytes };
}

juce::String requestedFileName (const juce::String& path)
{
    auto name = path.startsWithChar ('/') ? path.substring (1) : path;
    // The query goes before the search for the last slash, so a slash inside it cannot count:
    // "/app.js?from=/a/b" gives "app.js".
    name = name.upToFirstOccurrenceOf ("?", false, false);

    // Both "/" and "/?x=1" end up here, while "/assets/" yields an empty name below, which the
    // lookup refuses.
    if (name.isEmpty())
        return documentFileName;

    return name.fromLastOccurrenceOf ("/", false, false);
}
} // namespace

std::optional<std::vector<std::byte>> findEmbeddedFile (const juce::String& fileName)
{
    if (fileName.isEmpty())
        return std::nullopt;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // The two lists run in parallel: the original name is matched here, and the identifier at
        // the same index fetches the data.
        if (fileName != BinaryData::originalFilenames[i])
            continue;

        int numBytes = 0;
        if (const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], numBytes))
            return copyBytes (data, static_cast<size_t> (juce::jmax (0, numBytes)));
    }

    return std::nullopt;
}

juce::String stampVersionMark (const juce::String& documentText)
{
    // A text without the old mark comes back unchanged.
    return documentText.replace ("v260906.2100", "v260928.2250");
}

juce::String mimeTypeForFileName (const juce::String& fileName)
{
    struct Ending { const char* ending; const char* mimeType; };
    static constexpr Ending endings[] = {
        { ".html", "text/html" },
        { ".css", "text/css" },
        { ".js", "text/javascript" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".svg", "image/svg+xml" },
        { ".json", "application/json" },
        { ".woff2", "font/woff2" },
    };

    for (const auto& entry : endings)
        if (fileName.endsWithIgnoreCase (entry.ending))
            return entry.mimeType;

    return "application/octet-stream";
}

std::optional<PageResource> lookupResource (const juce::String& path)
{
    const auto fileName = requestedFileName (path);
    auto bytes = findEmbeddedFile (fileName);

    if (! bytes.has_value())
        return std::nullopt;

    if (fileName == documentFileName)
    {
        const auto text = stampVersionMark (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes->data()),
                                                                    static_cast<int> (bytes->size())));
        return PageResource { copyBytes (text.toRawUTF8(), text.getNumBytesAsUTF8()), "text/html" };
    }

    return PageResource { std::move (*bytes), mimeTypeForFileName (fileName) };
}

} // namespace orbel
