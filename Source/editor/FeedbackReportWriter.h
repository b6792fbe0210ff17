#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace orbel
{

/** Limits of one saved report. */
namespace feedback_report
{
constexpr int maxPayloadJsonCharacters = 15 * 1024 * 1024;
constexpr int maxAttachments = 8;
constexpr juce::int64 maxAttachmentBytes = 10 * 1024 * 1024;
}

/** The user's application-data folder + "Tovarel/Drovena/Feedback", where reports go. */
juce::File defaultFeedbackReportRoot();

/** Saves a "drovenaSaveFeedback" payload as a new folder under `reportRoot` (named from the
    local time and a random UUID) holding report.json and the decoded attachments, and
    returns the "drovenaFeedbackSaved" reply { ok, path, error }. A failed save leaves no
    folder behind; nothing is ever written outside the new folder. */
juce::var saveFeedback (const juce::var& payload, const juce::File& reportRoot);

/** JUCE's multi-line JSON layout (CR LF, two-space indent) as UTF-8 bytes, with non-ASCII
    characters written as themselves rather than as \u escapes. */
std::string toReportJson (const juce::var& value);

} // namespace orbel
