/*
 * Turns a JSON programme export into checked records, and each record into a saved plug-in state
 * plus the labels and keys that preset files use. readFactoryProgrammes checks every entry before
 * it returns, so factoryState and the naming functions can rely on a plain family id and a bank
 * number of at least 1. Whether a bank is shared is settled only once the whole list has been
 * read, and presetLabel depends on that flag.
 */
#include "FactoryProgrammes.h"

#include "CommandLine.h"

#include <editor/PageParameterEdit.h>

#include <map>
#include <set>

namespace orbel::tool
{
namespace
{
// Never returns, so callers may use the value they have just tested without an else branch.
[[noreturn]] void malformed (const juce::File& file, const juce::String& what)
{
    throw CommandError (("'" + file.getFullPathName() + "' is no programme export: " + what).toStdString());
}

FactoryProgramme readProgramme (const juce::var& entry, const juce::File& file)
{
    if (! entry.isObject() || ! entry["values"].isArray())
        malformed (file, "a programme without values");

    FactoryProgramme programme;
    programme.familyId = entry["family"].toString();
    programme.familyName = entry["familyName"].toString();
    programme.bankIndex = static_cast<int> (entry["bank"]);
    programme.bankNumber = static_cast<int> (entry["bankNumber"]);
    programme.bankName = entry["bankName"].toString();
    programme.programmeIndex = static_cast<int> (entry["programme"]);
    programme.name = entry["name"].toString();
    // Kept as raw JSON and not checked here; factoryState hands it to the processor as it is.
    programme.uiContext = entry["uiContext"];
    // The family id and the numbers make file names and URIs, so they must be plain.
    if (! programme.familyId.containsOnly ("abcdefghijklmnopqrstuvwxyz") || programme.familyId.isEmpty()
        || programme.bankNumber < 1 || programme.programmeIndex < 0 || programme.name.isEmpty())
        malformed (file, "a programme without a plain family, bank and position");

    for (const auto& pair : *entry["values"].getArray())
    {
        // Booleans and numeric strings are refused too, since either would otherwise convert
        // silently to a number.
        if (! pair.isArray() || pair.size() != 2 || ! (pair[1].isDouble() || pair[1].isInt() || pair[1].isInt64()))
            malformed (file, "a value that is no [id, number] pair");
        programme.values.emplace_back (pair[0].toString(), static_cast<double> (pair[1]));
    }
    return programme;
}

// Pads but never cuts: 3 gives "03" and 120 stays "120".
juce::String twoDigits (int number)
{
    return juce::String (number).paddedLeft ('0', 2);
}
} // namespace

std::vector<FactoryProgramme> readFactoryProgrammes (const juce::File& file)
{
    if (! file.existsAsFile())
        throw CommandError (("cannot read programme export '" + file.getFullPathName() + "'").toStdString());
    const auto parsed = juce::JSON::parse (file);
    // Unparsable JSON yields a void value, whose lookup gives no array, so it ends in the same
    // error as a missing list. The pointer refers into parsed, which must outlive the loop.
    const auto* entries = parsed["programmes"].getArray();
    if (entries == nullptr || entries->isEmpty())
        malformed (file, "no programmes");

    std::vector<FactoryProgramme> programmes;
    std::map<int, std::set<juce::String>> familiesByBank;
    for (const auto& entry : *entries)
    {
        programmes.push_back (readProgramme (entry, file));
        familiesByBank[programmes.back().bankNumber].insert (programmes.back().familyId);
    }
    // Needs a second pass because a later entry can still add a family to a bank. If "reverb" and
    // then "delay" both use bank 3, the set holds two ids and the programmes of both are marked.
    for (auto& programme : programmes)
        programme.bankShared = familiesByBank[programme.bankNumber].size() > 1;
    return programmes;
}

juce::MemoryBlock factoryState (const FactoryProgramme& programme)
{
    // A new processor for each call keeps one programme's values from leaking into the next state.
    PellavoxAudioProcessor processor;
    for (const auto& [id, value] : programme.values)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            throw CommandError (("programme '" + programme.name + "' sets unknown parameter '" + id + "'").toStdString());
        orbel::applyPageValue (*parameter, value);
    }
    {
        // The inner scope releases the lock before the state is taken below.
        const juce::ScopedLock lock (processor.uiContextLock);
        processor.uiContext = programme.uiContext;
    }
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::String presetLabel (const FactoryProgramme& programme)
{
    // Most programme names carry their bank's name already ("Open Halls / Soft").
    const auto prefix = programme.bankName + " / ";
    // With bank "Open Halls", both "Soft" and "Open Halls / Soft" come out as "Open Halls / Soft";
    // a shared bank adds the family name in brackets.
    auto label = programme.name.startsWith (prefix) ? programme.name : prefix + programme.name;
    if (programme.bankShared)
        label << " (" << programme.familyName << ")";
    return label;
}

juce::String bankLabel (const FactoryProgramme& programme)
{
    return programme.familyName + " " + twoDigits (programme.bankNumber) + " " + programme.bankName;
}

juce::String bankKey (const FactoryProgramme& programme)
{
    return programme.familyId + "-" + twoDigits (programme.bankNumber);
}

juce::String programmeKey (const FactoryProgramme& programme)
{
    // The stored position counts from 0 and the key from 1, so index 9 in reverb bank 3 gives
    // "reverb-03-10".
    return bankKey (programme) + "-" + twoDigits (programme.programmeIndex + 1);
}

} // namespace orbel::tool
