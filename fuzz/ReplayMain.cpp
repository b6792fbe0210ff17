#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

// Runs a fuzz target on each input given, files or folders of them, without libFuzzer: for
// builds libFuzzer cannot join (ThreadSanitizer) that still want the corpus replayed.
// "--rounds N" replays the whole set N times, giving a target's threads longer together.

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
    int rounds = 1;
    juce::Array<juce::MemoryBlock> inputs;

    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--rounds" && i + 1 < argc)
        {
            rounds = juce::jmax (1, juce::String (argv[++i]).getIntValue());
            continue;
        }

        for (const auto& file : inputsIn (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i])))
        {
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
            inputs.add (std::move (bytes));
        }
    }

    if (inputs.isEmpty())
    {
        std::fprintf (stderr, "usage: %s [--rounds N] INPUT_FILE_OR_FOLDER...\n", argv[0]);
        return 1;
    }

    for (int round = 0; round < rounds; ++round)
        for (const auto& input : inputs)
            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (input.getData()), input.getSize());

    std::printf ("replayed %d inputs %d times\n", inputs.size(), rounds);
    return 0;
}
