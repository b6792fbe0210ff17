#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
