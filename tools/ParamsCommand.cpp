/*
 * Lists the plug-in's parameters as tab-separated lines, one for each entry of the parameter
 * table, in table order and numbered from 1. Ranges, defaults and texts come from a live
 * processor, while ids, names and kinds come from the table.
 */
#include "Commands.h"
#include "ProcessorSetup.h"

#include <iostream>

namespace orbel::tool
{
namespace
{
const char* kindName (ParameterKind kind)
{
    switch (kind)
    {
        case ParameterKind::floating: return "float";
        case ParameterKind::choice: return "choice";
        case ParameterKind::boolean: return "bool";
    }
    return "float";
}
} // namespace

int runParams (ArgumentReader& arguments)
{
    if (! arguments.atEnd())
        throw CommandError (("params takes no arguments, got '" + arguments.peek() + "'").toStdString());

    PellavoxAudioProcessor processor;
    int index = 1;
    for (const auto& info : parameterTable())
    {
        auto* parameter = processor.parameters.getParameter (info.id);
        const auto range = parameter->getNormalisableRange();
        // This default is normalised from 0 to 1. It is converted back below for the plain value,
        // but getText expects it normalised: on a linear range from 0 to 200, 0.25 prints as 50.
        const float defaultValue = parameter->getDefaultValue();
        std::cout << index++ << '\t' << info.id << '\t' << info.name << '\t' << kindName (info.kind) << '\t'
                  << juce::String (range.start) << '\t' << juce::String (range.end) << '\t'
                  << juce::String (parameter->convertFrom0to1 (defaultValue)) << '\t'
                  << parameter->getText (defaultValue, 1024) << '\n';
    }
    return 0;
}

} // namespace orbel::tool
