#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace orbel::fuzz
{
/** A broken promise of the code under test: libFuzzer keeps the input that led here as a crash. */
inline void require (bool holds, const char* promise, const juce::String& detail = {})
{
    if (holds)
        return;

    std::fprintf (stderr, "broken: %s\n%s\n", promise, detail.toRawUTF8());
    std::abort();
}

/** The input as the bridge hands text on: a std::string, so JUCE's UTF-8 reading always finds
    the terminating zero however the last character is cut. */
inline std::string bytesOf (const uint8_t* data, size_t size)
{
    return { reinterpret_cast<const char*> (data), size };
}

/** Nesting far deeper than mutation reaches in a run of minutes (libFuzzer grows an input a few
    bytes at a time): "<count, two bytes little-endian><prefix>\0<open>\0<close>\0<suffix>" stands
    for the prefix, `open` four times count times, `close` as often, then the suffix. Nothing when
    the input has not that shape or would expand beyond 8 MiB. */
inline std::optional<std::string> expandNesting (const std::string& pattern)
{
    constexpr size_t largestExpansion = 8 * 1024 * 1024;

    if (pattern.size() < 2)
        return std::nullopt;

    const size_t count = 4 * (static_cast<size_t> (static_cast<uint8_t> (pattern[0])) | static_cast<size_t> (static_cast<uint8_t> (pattern[1])) << 8);
    std::string parts[4];
    size_t start = 2;

    for (int i = 0; i < 3; ++i)
    {
        const auto end = pattern.find ('\0', start);
        if (end == std::string::npos)
            return std::nullopt;
        parts[i] = pattern.substr (start, end - start);
        start = end + 1;
    }
    parts[3] = pattern.substr (start);

    const auto& [prefix, open, close, suffix] = parts;
    if ((open.size() + close.size()) * count > largestExpansion)
        return std::nullopt;

    std::string text = prefix;
    text.reserve (prefix.size() + (open.size() + close.size()) * count + suffix.size());
    for (size_t i = 0; i < count; ++i)
        text += open;
    for (size_t i = 0; i < count; ++i)
        text += close;
    return text + suffix;
}

inline juce::String textOf (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
}

/** A new folder under the system's temporary folder, removed with its content at the end. */
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& prefix)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + juce::Uuid().toString()))
    {
        require (folder.createDirectory().wasOk(), "a scratch folder can be created", folder.getFullPathName());
    }

    ~ScratchFolder() { folder.deleteRecursively (false); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};
} // namespace orbel::fuzz
