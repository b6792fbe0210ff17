/*
 * Turns command line text into numbers, ID=VALUE settings and option values, and throws
 * CommandError with a message naming the bad input. ArgumentReader walks the arguments from front
 * to back.
 */
#include "CommandLine.h"

#include <charconv>

namespace orbel::tool
{

double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto trimmed = text.trim().toStdString();
    double value = 0.0;
    const auto* end = trimmed.data() + trimmed.size();
    const auto result = std::from_chars (trimmed.data(), end, value);
    // from_chars stops at the first character it cannot use, so "1.5x" is caught by the end check.
    // It also accepts "inf" and "nan", hence the finite check.
    if (result.ec != std::errc() || result.ptr != end || ! std::isfinite (value))
        throw CommandError (("malformed " + what + " '" + text + "': expected a number").toStdString());
    return value;
}

ParameterSetting parseSetting (const juce::String& text)
{
    const int equals = text.indexOfChar ('=');
    // Covers both a missing sign (-1) and one with nothing before it (0).
    if (equals <= 0)
        throw CommandError (("malformed setting '" + text + "': expected ID=VALUE").toStdString());

    ParameterSetting setting;
    setting.id = text.substring (0, equals).trim();
    setting.value = static_cast<float> (parseNumber (text.substring (equals + 1), "value for " + setting.id));
    return setting;
}

ArgumentReader::ArgumentReader (std::vector<juce::String> args) : arguments (std::move (args)) {}

// Does not check the range; call it while atEnd() is false.
juce::String ArgumentReader::next()
{
    return arguments[position++];
}

juce::String ArgumentReader::valueFor (const juce::String& option)
{
    if (atEnd())
        throw CommandError ((option + " needs a value").toStdString());
    return next();
}

} // namespace orbel::tool
