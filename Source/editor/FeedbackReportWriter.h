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
/** The longest file name, in UTF-8 bytes, that common file systems take (ext4, APFS; NTFS
    counts 255 UTF-16 units, never fewer than the bytes). */
constexpr int maxFileNameBytes = 255;
}

/** How much the report root may hold, all saved reports together, so that a page saving
    without end cannot fill the disk. A save that would go beyond it is refused before anything
    is written. */
struct ReportStorageCap
{
    int reports = 200;
    juce::int64 bytes = 256 * 1024 * 1024;
};

/** The user's application-data folder + "Tovarel/Drovena/Feedback", where reports go. */
juce::File defaultFeedbackReportRoot();

/** Saves a "drovenaSaveFeedback" payload as a new folder under `reportRoot` (named from the
    local time and a random UUID) holding report.json and the decoded attachments, and
    returns the "drovenaFeedbackSaved" reply { ok, path, error }. A failed save leaves no
    folder behind; nothing is ever written outside the new folder. Attachment names are
    shortened, by whole characters and keeping their extension, to fit the file system. */
juce::var saveFeedback (const juce::var& payload, const juce::File& reportRoot, const ReportStorageCap& cap = {});

/** The "drovenaFeedbackSaved" reply to a save whose message was too large to be read at all:
    "Report is too large", with the path of a report folder that was never created, as every
    failed save's reply has. */
juce::var tooLargeFeedbackReply (const juce::File& reportRoot);

/** JUCE's multi-line JSON layout (CR LF, two-space indent) as UTF-8 bytes, with non-ASCII
    characters written as themselves rather than as \u escapes. */
std::string toReportJson (const juce::var& value);

} // namespace orbel
