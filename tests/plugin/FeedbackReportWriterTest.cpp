/*
 * Feeds hand-built JSON payloads to orbel::saveFeedback and checks both the reply (ok, error and
 * path) and what is then on disk. Small builders make the payloads, a table pairs them with the
 * expected error or files, and one parameterised test runs the table. Separate tests cover the
 * exact bytes of the report, folder names, an unwritable root and the storage caps. Each test
 * works in a temporary folder of its own, so the counts of files and folders are exact.
 */
#include <editor/FeedbackReportWriter.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
constexpr int mebibyte = 1024 * 1024;

// A void name leaves the member out altogether, which is how the "no name" case is made; an empty
// string would still add it.
juce::var attachment (const juce::var& name, const juce::String& base64)
{
    // juce::var takes over the raw pointer and counts references to it, so nothing has to be
    // deleted here.
    auto* entry = new juce::DynamicObject();
    if (! name.isVoid())
        entry->setProperty ("name", name);
    entry->setProperty ("data", base64);
    return juce::var (entry);
}

juce::var attachmentOfSize (const juce::String& name, int numBytes)
{
    juce::MemoryBlock bytes (static_cast<size_t> (numBytes));
    // Multiplying by 7 and keeping the low byte runs through all 256 values before repeating, so
    // lost, swapped or shifted bytes show up in a comparison.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = static_cast<char> (i * 7);
    return attachment (name, juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
}

// Void details leave the member out, while attachments is set in every case, so passing {} stores
// a void value there.
juce::var payloadWith (const juce::var& details, const juce::var& attachments)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("kind", "report");
    payload->setProperty ("title", "");
    if (! details.isVoid())
        payload->setProperty ("details", details);
    payload->setProperty ("attachments", attachments);
    payload->setProperty ("context", juce::JSON::parse (R"({"family": "reverb", "bank": 3, "program": 7, "parameters": []})"));
    return juce::var (payload);
}

juce::var withAttachments (std::initializer_list<juce::var> entries)
{
    return payloadWith ("Clicks when the tail ends", juce::Array<juce::var> (entries));
}

juce::var ofSizes (std::initializer_list<int> sizes)
{
    juce::Array<juce::var> entries;
    // Names follow the position in the list, take-1.wav, take-2.wav and so on, and the expected
    // file names in the table rely on this.
    for (auto size : sizes)
        entries.add (attachmentOfSize ("take-" + juce::String (entries.size() + 1) + ".wav", size));
    return payloadWith ("Clicks when the tail ends", entries);
}

/** A payload whose JSON text is exactly `numCharacters` long; one character is not ASCII,
    so a count in bytes would be two higher. */
juce::var payloadOfJsonLength (juce::int64 numCharacters)
{
    // The size is in UTF-8 bytes, and the one Korean character takes three of them, so subtracting
    // 2 turns it into a count of characters.
    const auto base = static_cast<juce::int64> (orbel::toReportJson (payloadWith (juce::String::fromUTF8 ("가"), {})).size()) - 2;
    // Each added "x" is one character of JSON with no escaping, so the text grows by exactly the
    // padding. If the base were 300 characters, a target of 15728640 would need 15728340 of them.
    // The target must not be below the base.
    const auto padding = juce::String::repeatedString ("x", static_cast<int> (numCharacters - base));
    return payloadWith (padding + juce::String::fromUTF8 ("가"), {});
}

using FileSizes = std::map<std::string, juce::int64>;

// Builds the expected name from whole characters, so 74 copies of a three-byte character make 222
// bytes.
std::string repeatedUtf8 (const char* character, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += character;
    return text;
}

// One payload and its expected outcome. The payload is a function so that the large ones, up to 15
// MiB of text, are built only while their own case runs and not when the table is initialised.
struct SaveCase
{
    const char* why;
    juce::var (*payload)();
    const char* error;  // empty when the save succeeds
    // Expected name and size of every file besides report.json. It stays empty for a refused save,
    // and also for a good one that writes no attachments.
    FileSizes attachments;
};

// Most limits are tested in pairs, the last accepted value beside the first refused one. Eight
// attachments of 1310720 bytes make exactly 10485760, or 10 MiB, and one byte more is refused. The
// number in a file name is the attachment's place in the payload, so after an empty first entry
// the next file is still attachment-2. Four Base64 characters carry three bytes, less one for each
// "=", which gives the sizes 3, 2 and 1 in the small cases.
const SaveCase saveCases[] = {
    { "exactly 10 MiB in eight attachments",
      [] { return ofSizes ({ 1310720, 1310720, 1310720, 1310720, 1310720, 1310720, 1310720, 1310720 }); }, "",
      { { "attachment-1-take-1.wav", 1310720 }, { "attachment-2-take-2.wav", 1310720 }, { "attachment-3-take-3.wav", 1310720 },
        { "attachment-4-take-4.wav", 1310720 }, { "attachment-5-take-5.wav", 1310720 }, { "attachment-6-take-6.wav", 1310720 },
        { "attachment-7-take-7.wav", 1310720 }, { "attachment-8-take-8.wav", 1310720 } } },
    { "one byte over 10 MiB in the last attachment, after seven were written",
      [] { return ofSizes ({ 1310720, 1310720, 1310720, 1310720, 1310720, 1310720, 1310720, 1310721 }); },
      "Attachments exceed 10 MB", {} },
    { "one attachment over 10 MiB on its own", [] { return ofSizes ({ 10 * mebibyte + 1 }); }, "Attachments exceed 10 MB", {} },
    { "nine attachments", [] { return ofSizes ({ 1, 1, 1, 1, 1, 1, 1, 1, 1 }); }, "Too many attachments", {} },
    { "a stray line break in the Base64", [] { return withAttachments ({ attachment ("a.txt", "QUJD\nREVG") }); },
      "Invalid attachment", {} },
    { "Base64 cut short", [] { return withAttachments ({ attachment ("a.txt", "QUJDRA") }); }, "Invalid attachment", {} },
    { "padding inside the Base64", [] { return withAttachments ({ attachment ("a.txt", "QU==QUJD") }); }, "Invalid attachment", {} },
    { "URL-safe Base64 alphabet", [] { return withAttachments ({ attachment ("a.txt", "-_-_") }); }, "Invalid attachment", {} },
    { "a bad second attachment after a good first",
      [] { return withAttachments ({ attachment ("a.txt", "QUJD"), attachment ("b.txt", "QUJD*") }); }, "Invalid attachment", {} },
    { "a name of only removed characters",
      [] { return withAttachments ({ attachment ("\"#@,;:<>*^|?\\/", "QUJD") }); }, "", { { "attachment-1-file", 3 } } },
    { "a name with a folder",
      [] { return withAttachments ({ attachment ("logs/host.txt", "QUJD") }); }, "", { { "attachment-1-logshost.txt", 3 } } },
    { "names that try to leave the report folder",
      [] { return withAttachments ({ attachment ("../../outside.txt", "QUJD"), attachment ("/etc/passwd", "QUI="),
                                     attachment ("..", "QQ==") }); }, "",
      { { "attachment-1-....outside.txt", 3 }, { "attachment-2-etcpasswd", 2 }, { "attachment-3-..", 1 } } },
    { "no name", [] { return withAttachments ({ attachment ({}, "QUJD") }); }, "", { { "attachment-1-attachment", 3 } } },
    { "empty data leaves no file but keeps the numbering",
      [] { return withAttachments ({ attachment ("empty.txt", ""), attachment ("b.txt", "QUJD") }); }, "",
      { { "attachment-2-b.txt", 3 } } },
    { "attachments that are not an array", [] { return payloadWith ("Clicks", "take.wav"); }, "", {} },
    { "no attachments member", [] { return payloadWith ("Clicks", {}); }, "", {} },
    // File names take 255 bytes, and the file is written through a sibling named as it plus up
    // to 14 bytes (".", "_temp" and eight hex digits): 241 bytes are left. Each of these
    // characters takes three in UTF-8; names are cut between whole characters and keep their
    // extension: "attachment-1-" (13) + 74 x 3 + ".txt" (4) = 239.
    { "80 Korean characters and .txt, 257 bytes with the prefix",
      [] { return withAttachments ({ attachment (juce::String::repeatedString (juce::String::fromUTF8 ("잔"), 80) + ".txt", "QUJD") }); },
      "", { { "attachment-1-" + repeatedUtf8 ("잔", 74) + ".txt", 3 } } },
    { "70 Korean characters and .txt fit as they are",
      [] { return withAttachments ({ attachment (juce::String::repeatedString (juce::String::fromUTF8 ("잔"), 70) + ".txt", "QUJD") }); },
      "", { { "attachment-1-" + repeatedUtf8 ("잔", 70) + ".txt", 3 } } },
    // 128 characters after the legal-name step; 13 + 76 x 3 = 241.
    { "200 Korean characters without an extension",
      [] { return withAttachments ({ attachment (juce::String::repeatedString (juce::String::fromUTF8 ("잔"), 200), "QUJD") }); },
      "", { { "attachment-1-" + repeatedUtf8 ("잔", 76), 3 } } },
    // Four-byte characters: 13 + 56 x 4 + ".wav" (4) = 241.
    { "characters outside the BMP are never split",
      [] { return withAttachments ({ attachment (juce::String::repeatedString (juce::String::fromUTF8 ("🎛"), 100) + ".wav", "QUJD") }); },
      "", { { "attachment-1-" + repeatedUtf8 ("🎛", 56) + ".wav", 3 } } },
    // An extension longer than 16 bytes is cut like the rest of the name: 13 + 2 + 75 x 3 = 240.
    { "a long extension",
      [] { return withAttachments ({ attachment ("a." + juce::String::repeatedString (juce::String::fromUTF8 ("잔"), 100), "QUJD") }); },
      "", { { "attachment-1-a." + repeatedUtf8 ("잔", 75), 3 } } },
    { "no details", [] { return payloadWith ({}, {}); }, "Details are required", {} },
    { "details of spaces and line breaks only", [] { return payloadWith (" \r\n\t \n", {}); }, "Details are required", {} },
    { "a payload that is not an object", [] { return juce::var ("details"); }, "Details are required", {} },
    { "a payload that is an array", [] { return juce::var (juce::Array<juce::var> { "details" }); }, "Details are required", {} },
    { "a report of exactly 15 MiB of JSON text", [] { return payloadOfJsonLength (15 * mebibyte); }, "", {} },
    { "one character more", [] { return payloadOfJsonLength (15 * mebibyte + 1); }, "Report is too large", {} },
};

// Gives each test an empty sandbox and the path of a report root inside it. The root itself is not
// created, so a successful save has to make it along with its parent folders, and a test can tell
// whether anything was written at all.
class FeedbackReportWriter : public testing::Test
{
protected:
    void SetUp() override
    {
        // The random part of the name keeps tests that run at the same time in separate folders.
        sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("orbel-feedback-test-" + juce::Uuid().toString());
        reportRoot = sandbox.getChildFile ("Tovarel").getChildFile ("Drovena").getChildFile ("Feedback");
        // A failed assertion here makes GoogleTest skip the test body, so no test runs without its
        // sandbox.
        ASSERT_TRUE (sandbox.createDirectory().wasOk());
    }

    // Passing false means that symbolic links are not followed while deleting.
    void TearDown() override { sandbox.deleteRecursively (false); }

    juce::Array<juce::File> filesIn (const juce::File& folder) const
    {
        // Lists direct children only, folders as well as files, so the result for the report root
        // is the number of reports plus anything stray. A folder that does not exist gives an
        // empty list, which the checks on refused saves depend on.
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    juce::File sandbox, reportRoot;
};

// Adds the table parameter to the fixture, so the table cases get the same sandbox as the plain
// tests.
class SaveFeedback : public FeedbackReportWriter, public testing::WithParamInterface<SaveCase> {};

TEST_P (SaveFeedback, WritesACompleteFolderOrNothing)
{
    const auto& c = GetParam();
    const auto reply = orbel::saveFeedback (c.payload(), reportRoot);
    const juce::String expectedError (c.error);

    // A reply without an error member reads as an empty string, so this one comparison serves both
    // good and refused saves.
    EXPECT_EQ (reply["error"].toString(), expectedError) << c.why;
    EXPECT_EQ (static_cast<bool> (reply["ok"]), expectedError.isEmpty()) << c.why;

    const juce::File folder (reply["path"].toString());
    // The path must be filled in even when the save is refused, and must lie directly under the
    // report root.
    EXPECT_EQ (folder.getParentDirectory(), reportRoot) << c.why;

    if (expectedError.isNotEmpty())
    {
        // This matters most where the bad attachment comes late: by then the report may already be
        // partly written and has to be removed again.
        EXPECT_FALSE (folder.exists()) << c.why;
        EXPECT_TRUE (filesIn (reportRoot).isEmpty()) << c.why << ": nothing may be left behind";
        return;
    }

    // Exactly one entry also means that no temporary folder is left beside the finished report.
    ASSERT_EQ (filesIn (reportRoot).size(), 1) << c.why;
    FileSizes written;
    for (const auto& file : filesIn (folder))
        written[file.getFileName().toStdString()] = file.getSize();

    // The report must exist in every good save. It is then taken out of the map because the table
    // lists attachments only, and its size depends on the payload.
    ASSERT_EQ (written.count ("report.json"), 1u) << c.why;
    written.erase ("report.json");
    EXPECT_EQ (written, c.attachments) << c.why;
    // The single entry is the top folder of the path to the report root.
    EXPECT_EQ (filesIn (sandbox).size(), 1) << c.why << ": nothing is written outside the report root";
}

INSTANTIATE_TEST_SUITE_P (FeedbackReportWriter, SaveFeedback, testing::ValuesIn (saveCases));

TEST_F (FeedbackReportWriter, AttachmentHoldsExactlyTheDecodedBytes)
{
    // 1000 is not a multiple of three, so the Base64 ends in padding: 1336 characters, the last
    // two of them "=".
    const auto reply = orbel::saveFeedback (withAttachments ({ attachmentOfSize ("take.wav", 1000) }), reportRoot);
    ASSERT_TRUE (static_cast<bool> (reply["ok"]));

    juce::MemoryBlock written;
    ASSERT_TRUE (juce::File (reply["path"].toString()).getChildFile ("attachment-1-take.wav").loadFileAsData (written));
    juce::MemoryOutputStream expected;
    // The name does not affect the data, so an empty one will do to build the same Base64 text
    // again.
    ASSERT_TRUE (juce::Base64::convertFromBase64 (expected, attachmentOfSize ("", 1000)["data"].toString()));
    EXPECT_EQ (written, expected.getMemoryBlock());
}

TEST_F (FeedbackReportWriter, ReportJsonIsTheMultiLineLayoutInUtf8WithCrLf)
{
    const auto payload = juce::JSON::parse (juce::String::fromUTF8 (R"({
        "kind": "report", "title": "", "details": "잔향 끝이 끊깁니다\n96 kHz 🎛",
        "attachments": [],
        "context": { "family": "reverb", "bank": 3, "program": 7,
                     "parameters": [ { "id": "reverb_mix", "value": 0.36 }, { "id": "engine", "value": 0 } ] } })"));
    const auto reply = orbel::saveFeedback (payload, reportRoot);
    ASSERT_TRUE (static_cast<bool> (reply["ok"])) << reply["error"].toString();

    // Read as raw bytes, so that the line endings and the encoding are compared as they are on
    // disk.
    juce::MemoryBlock written;
    ASSERT_TRUE (juce::File (reply["path"].toString()).getChildFile ("report.json").loadFileAsData (written));
    const std::string expected = "{\r\n"
                                 "  \"kind\": \"report\",\r\n"
                                 "  \"title\": \"\",\r\n"
                                 "  \"details\": \"잔향 끝이 끊깁니다\\n96 kHz 🎛\",\r\n"
                                 "  \"context\": {\r\n"
                                 "    \"family\": \"reverb\",\r\n"
                                 "    \"bank\": 3,\r\n"
                                 "    \"program\": 7,\r\n"
                                 "    \"parameters\": [\r\n"
                                 "      {\r\n"
                                 "        \"id\": \"reverb_mix\",\r\n"
                                 "        \"value\": 0.36\r\n"
                                 "      },\r\n"
                                 "      {\r\n"
                                 "        \"id\": \"engine\",\r\n"
                                 "        \"value\": 0\r\n"
                                 "      }\r\n"
                                 "    ]\r\n"
                                 "  },\r\n"
                                 "  \"product\": \"Tovarel Orbel\",\r\n"
                                 "  \"version\": \"260928.2250\"\r\n"
                                 "}";
    EXPECT_EQ (written.toString().toStdString(), expected);
}

TEST_F (FeedbackReportWriter, MissingMembersAreWrittenAsNull)
{
    const auto reply = orbel::saveFeedback (juce::JSON::parse (R"({ "details": "Idea: a freeze button" })"), reportRoot);
    ASSERT_TRUE (static_cast<bool> (reply["ok"]));

    const auto report = juce::JSON::parse (juce::File (reply["path"].toString()).getChildFile ("report.json"));
    auto* members = report.getDynamicObject();
    ASSERT_NE (members, nullptr);
    // A missing member and a null one both read as void, so the checks below could not tell them
    // apart. The count of six (kind, title, details, context, product and version) shows that the
    // nulls are really written.
    ASSERT_EQ (members->getProperties().size(), 6);
    EXPECT_TRUE (report["kind"].isVoid());
    EXPECT_TRUE (report["title"].isVoid());
    EXPECT_TRUE (report["context"].isVoid());
    EXPECT_EQ (report["details"].toString(), "Idea: a freeze button");
}

TEST_F (FeedbackReportWriter, EverySaveGetsItsOwnTimeAndUuidFolder)
{
    const auto payload = payloadWith ("Same report twice", {});
    const juce::File first (orbel::saveFeedback (payload, reportRoot)["path"].toString());
    const juce::File second (orbel::saveFeedback (payload, reportRoot)["path"].toString());

    // Two saves in a row can fall within the same second, so it is the random part that keeps the
    // folders apart.
    EXPECT_NE (first, second);
    EXPECT_EQ (filesIn (reportRoot).size(), 2);
    for (const auto& folder : { first, second })
    {
        const auto name = folder.getFileName();
        // Eight digits of date, a hyphen, six digits of time, a hyphen and 32 hex digits make 48
        // characters.
        ASSERT_EQ (name.length(), 15 + 1 + 32) << name;
        EXPECT_TRUE (name.substring (0, 8).containsOnly ("0123456789")) << name;
        EXPECT_EQ (name[8], '-') << name;
        EXPECT_TRUE (name.substring (9, 15).containsOnly ("0123456789")) << name;
        EXPECT_EQ (name[15], '-') << name;
        EXPECT_TRUE (name.substring (16).containsOnly ("0123456789abcdef")) << name;
        // The random part starts at index 16, and its thirteenth digit holds the UUID version,
        // hence 16 + 12.
        EXPECT_EQ (name[16 + 12], '4') << name << ": a version-4 UUID";
    }
}

TEST_F (FeedbackReportWriter, UnwritableRootFailsWithoutCreatingAnything)
{
    // A plain file stands where a parent folder would be needed, so creating the root fails
    // whatever rights the user running the test has.
    const auto blockingFile = sandbox.getChildFile ("not-a-folder");
    ASSERT_TRUE (blockingFile.replaceWithText ("x"));

    const auto reply = orbel::saveFeedback (payloadWith ("Clicks", {}), blockingFile.getChildFile ("Feedback"));
    EXPECT_FALSE (static_cast<bool> (reply["ok"]));
    EXPECT_EQ (reply["error"].toString(), "Cannot create local report folder");
    EXPECT_TRUE (blockingFile.existsAsFile());
    // Only the blocking file is there, so the failed save put nothing next to it.
    EXPECT_EQ (filesIn (sandbox).size(), 1);
}

TEST_F (FeedbackReportWriter, TheCountCapRefusesTheNextReportAndWritesNothing)
{
    // 1 MiB is far more than these short reports take, so only the count of 3 can cause the
    // refusal.
    const orbel::ReportStorageCap cap { 3, 1024 * 1024 };
    // The third save brings the count up to the cap and still has to succeed; only the fourth is
    // refused.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (static_cast<bool> (orbel::saveFeedback (payloadWith ("Report " + juce::String (i), {}), reportRoot, cap)["ok"]));

    const auto reply = orbel::saveFeedback (payloadWith ("One too many", {}), reportRoot, cap);
    EXPECT_FALSE (static_cast<bool> (reply["ok"]));
    EXPECT_EQ (reply["error"].toString(), "Report storage is full");
    // The reply names a folder even here, but it must not have been created.
    EXPECT_FALSE (juce::File (reply["path"].toString()).exists());
    EXPECT_EQ (filesIn (reportRoot).size(), 3);
}

TEST_F (FeedbackReportWriter, TheByteCapCountsWhatIsSavedAndWhatWouldBe)
{
    // The first report takes 3000 bytes of attachment and a report.json of a few hundred; the
    // second payload's text (4000 bytes of attachment as 5336 characters of Base64, and the rest)
    // no longer fits beside it in 8 KiB, while a third with 1000 bytes (1336 characters) does.
    const orbel::ReportStorageCap cap { 200, 8 * 1024 };
    // The cap is 8192 bytes, so after this save less than 5192 remain, which is too little for the
    // 5336 characters of the next one. Its 4000 decoded bytes would have fitted, so the test also
    // pins down that the incoming payload is measured as text.
    ASSERT_TRUE (static_cast<bool> (orbel::saveFeedback (ofSizes ({ 3000 }), reportRoot, cap)["ok"]));

    const auto reply = orbel::saveFeedback (ofSizes ({ 4000 }), reportRoot, cap);
    EXPECT_EQ (reply["error"].toString(), "Report storage is full");
    // The refused save leaves the first report in place and adds nothing.
    EXPECT_EQ (filesIn (reportRoot).size(), 1);
    EXPECT_TRUE (static_cast<bool> (orbel::saveFeedback (ofSizes ({ 1000 }), reportRoot, cap)["ok"])) << "a small one still fits";
}

TEST_F (FeedbackReportWriter, TheDefaultCapHoldsTwoHundredReports)
{
    // The tests above pass caps of their own; this one checks the default values and then that
    // saveFeedback applies them when no cap is given.
    const orbel::ReportStorageCap defaults;
    EXPECT_EQ (defaults.reports, 200);
    EXPECT_EQ (defaults.bytes, 256 * mebibyte);

    // Every save up to and including the 200th must succeed; the assertion prints the index of the
    // first that does not.
    for (int i = 0; i < defaults.reports; ++i)
        ASSERT_TRUE (static_cast<bool> (orbel::saveFeedback (payloadWith ("Report " + juce::String (i), {}), reportRoot)["ok"])) << i;

    EXPECT_EQ (orbel::saveFeedback (payloadWith ("Report 201", {}), reportRoot)["error"].toString(), "Report storage is full");
    EXPECT_EQ (filesIn (reportRoot).size(), defaults.reports);
}

TEST_F (FeedbackReportWriter, AnUnreadableSaveIsAnsweredTooLarge)
{
    // This call takes only the root and no payload, and its reply has the same three members as a
    // refused save, so a caller can treat both alike.
    const auto reply = orbel::tooLargeFeedbackReply (reportRoot);
    EXPECT_FALSE (static_cast<bool> (reply["ok"]));
    EXPECT_EQ (reply["error"].toString(), "Report is too large");
    const juce::File folder (reply["path"].toString());
    EXPECT_EQ (folder.getParentDirectory(), reportRoot);
    EXPECT_FALSE (folder.exists());
    // Building the reply must not create even the root folder, although the path in it lies under
    // that root.
    EXPECT_FALSE (reportRoot.exists()) << "nothing is written";
}
} // namespace
