/*
 * Parses each input as JSON and saves it as a feedback report between two listings of the sandbox
 * tree. The reply is checked on its own first, then against what changed between the listings, and
 * a broken promise aborts the process. One sandbox serves all inputs, so each run deletes its
 * report folder once the checks are done.
 */
#include "FuzzSupport.h"
#include "editor/FeedbackReportWriter.h"

#include <algorithm>
#include <set>

// The feedback report writer with any payload the page might send, its report root two folders
// deep inside a sandbox folder: after each save the sandbox holds nothing new but the one report
// folder the reply names, complete, and that only when the save succeeded; nothing is removed.

namespace
{
using orbel::fuzz::require;

const juce::StringArray saveErrors { "Details are required", "Report is too large", "Cannot create local report folder",
                                     "Too many attachments", "Invalid attachment", "Attachments exceed 10 MB",
                                     "Cannot save attachment", "Cannot save report" };

// The set keeps the paths sorted, which std::includes and std::set_difference in checkTree rely
// on. Links are not followed, so the listing stays inside the folder.
std::set<juce::String> listTree (const juce::File& folder)
{
    std::set<juce::String> paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        paths.insert (entry.getFile().getFullPathName());
    return paths;
}

struct Sandbox
{
    Sandbox()
    {
        require (reportRoot.createDirectory().wasOk(), "the report root can be created", reportRoot.getFullPathName());
    }

    // Declared before reportRoot, whose initialiser reads it.
    orbel::fuzz::ScratchFolder sandbox { "orbel-fuzz-feedback-" };
    juce::File reportRoot = sandbox.get().getChildFile ("Tovarel/Drovena/Feedback");
};

void checkReply (const juce::var& reply, const juce::File& reportRoot)
{
    const auto json = juce::JSON::toString (reply, true);
    require (reply["ok"].isBool() && reply["path"].isString() && reply["error"].isString(), "the reply is { ok, path, error }", json);

    const auto error = reply["error"].toString();
    require (static_cast<bool> (reply["ok"]) == error.isEmpty(), "ok exactly when there is no error", json);
    require (error.isEmpty() || saveErrors.contains (error), "the error is one of the eight messages", json);
    // Holds for failed saves too: checkTree looks for the folder at this path, and the fuzz target
    // later deletes whatever is there, so the path must not point elsewhere.
    require (juce::File (reply["path"].toString()).getParentDirectory() == reportRoot, "the report folder lies directly in the root", json);
}

void checkTree (const std::set<juce::String>& before, const std::set<juce::String>& after, const juce::var& reply)
{
    const juce::File folder (reply["path"].toString());
    const auto json = juce::JSON::toString (reply, true);

    require (std::includes (after.begin(), after.end(), before.begin(), before.end()), "a save removes nothing it did not create", json);

    std::vector<juce::String> created;
    std::set_difference (after.begin(), after.end(), before.begin(), before.end(), std::back_inserter (created));

    if (! static_cast<bool> (reply["ok"]))
    {
        require (created.empty() && ! folder.exists(), "a failed save leaves nothing behind", json);
        return;
    }

    require (folder.getChildFile ("report.json").existsAsFile(), "a successful save leaves its report.json", json);
    for (const auto& path : created)
    {
        const juce::File file (path);
        // The new folder is itself among the created paths and is no child of itself, hence the
        // first comparison.
        require (file == folder || file.isAChildOf (folder), "nothing is written outside the new report folder", path);
        require (! file.getFileName().startsWithChar ('.'), "no temporary file is left behind", path);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Sandbox box;

    // The payload arrives in a WebSocket text frame, which the server has checked to be UTF-8.
    const auto bytes = orbel::fuzz::bytesOf (data, size);
    // Returning -1 tells libFuzzer to keep the input out of its corpus.
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), static_cast<int> (bytes.size())))
        return -1;

    // Text that is not valid JSON becomes a void var and still goes through the save.
    const auto payload = juce::JSON::parse (orbel::fuzz::textOf (bytes));

    const auto before = listTree (box.sandbox.get());
    const auto reply = orbel::saveFeedback (payload, box.reportRoot);
    const auto after = listTree (box.sandbox.get());

    checkReply (reply, box.reportRoot);
    checkTree (before, after, reply);

    // Done only after the second listing, which has to see the report. After a failed save there
    // is nothing here to delete. Either way the next input starts from just the three nested
    // folders of the report root.
    juce::File (reply["path"].toString()).deleteRecursively (false);
    return 0;
}
