#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <vector>

namespace orbel::tool
{

/** A mistake in what the user asked for: reported as one line, never half-done. */
struct CommandError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** One `ID=VALUE` from the command line, in the parameter's own unit. */
struct ParameterSetting
{
    juce::String id;
    float value = 0.0f;
};

/** A setting that takes effect from the block holding `atSeconds`. */
struct TimedSetting
{
    double atSeconds = 0.0;
    ParameterSetting setting;
};

ParameterSetting parseSetting (const juce::String& text);
double parseNumber (const juce::String& text, const juce::String& what);

/** Walks the arguments after the subcommand; each option takes its values in order. */
class ArgumentReader
{
public:
    explicit ArgumentReader (std::vector<juce::String> arguments);

    bool atEnd() const { return position >= arguments.size(); }
    const juce::String& peek() const { return arguments[position]; }
    juce::String next();
    juce::String valueFor (const juce::String& option);

private:
    std::vector<juce::String> arguments;
    size_t position = 0;
};

} // namespace orbel::tool
