/*
 * Shared helpers that look up and set parameters and move a processor's state to and from files.
 * Failures surface as CommandError, so callers need no checks of their own.
 */
#include "ProcessorSetup.h"

namespace orbel::tool
{

juce::RangedAudioParameter& findParameter (PellavoxAudioProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        throw CommandError (("unknown parameter id '" + id + "' (orbel params lists them)").toStdString());
    return *parameter;
}

void applySetting (PellavoxAudioProcessor& processor, const ParameterSetting& setting)
{
    auto& parameter = findParameter (processor, setting.id);
    // The host-facing setter takes a normalised value, so the plain one is converted through the
    // parameter's range first.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (setting.value));
}

void loadState (PellavoxAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        throw CommandError (("cannot read state file '" + file.getFullPathName() + "'").toStdString());

    // setStateInformation returns no result, so success is read from the revision counter: if it
    // has not moved, the processor did not take the state.
    const int revisionBefore = processor.uiRevision.load();
    processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    if (processor.uiRevision.load() == revisionBefore)
        throw CommandError (("state file '" + file.getFullPathName() + "' was rejected: not a saved Tovarel Orbel state").toStdString());
}

void saveState (PellavoxAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);

    // Writing to a temporary file and then swapping it in keeps an existing state file intact if
    // the write fails.
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        throw CommandError (("cannot write state file '" + file.getFullPathName() + "'").toStdString());
}

} // namespace orbel::tool
