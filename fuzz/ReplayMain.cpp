#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

// Runs a fuzz target once on each input given, files or folders of them, without libFuzzer:
// for builds libFuzzer cannot join (ThreadSanitizer) that still want the corpus replayed.

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
juce::Array<juce::File> inputsIn (const juce::File& fileOrFolder)
{
    if (! fileOrFolder.isDirectory())
        return { fileOrFolder };

    auto files = fileOrFolder.findChildFiles (juce::File::findFiles, false);
    files.sort();
    return files;
}
} // namespace

int main (int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        for (const auto& input : inputsIn (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i])))
        {
            juce::MemoryBlock bytes;
            if (! input.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "cannot read %s\n", input.getFullPathName().toRawUTF8());
                return 1;
            }

            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }

    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
