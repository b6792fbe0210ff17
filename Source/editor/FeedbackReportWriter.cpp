#include "FeedbackReportWriter.h"

#include <optional>

namespace orbel
{

namespace
{
const juce::String productName { "Tovarel Orbel" };
const juce::String releaseVersion { "260928.2250" };

int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/** The code unit of a "\uXXXX" escape starting at `text[i]`, or -1. */
int escapedCodeUnit (const std::string& text, size_t i) noexcept
{
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return -1;

    int value = 0;
    for (size_t k = i + 2; k < i + 6; ++k)
    {
        const auto digit = hexDigitValue (text[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8 (std::string& out, juce::juce_wchar codePoint)
{
    char bytes[8] {};
    const auto numBytes = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (codePoint);
    juce::CharPointer_UTF8 (bytes).write (codePoint);
    out.append (bytes, numBytes);
}

int64_t countCharacters (const std::string& utf8) noexcept
{
    int64_t count = 0;
    for (auto byte : utf8)
        if ((static_cast<unsigned char> (byte) & 0xc0) != 0x80)
            ++count;
    return count;
}

/** Strictly the standard alphabet in complete groups of four, '=' only as the last group's
    padding: a stray line break or a truncated upload is an error, not silently different bytes. */
bool isStandardBase64 (const char* text, size_t numBytes) noexcept
{
    if (numBytes % 4 != 0)
        return false;

    size_t padding = 0;
    while (padding < 2 && padding < numBytes && text[numBytes - 1 - padding] == '=')
        ++padding;

    for (size_t i = 0; i < numBytes - padding; ++i)
    {
        const auto c = text[i];
        const bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                             || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (! inAlphabet)
            return false;
    }
    return true;
}

bool decodeStandardBase64 (const juce::String& text, juce::MemoryOutputStream& bytes)
{
    return isStandardBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8())
        && juce::Base64::convertFromBase64 (bytes, text);
}

/** `name` cut to at most maxBytes of UTF-8 between whole characters, keeping a short extension. */
juce::String fittedFileName (const juce::String& name, int maxBytes)
{
    if (static_cast<int> (name.getNumBytesAsUTF8()) <= maxBytes)
        return name;

    constexpr int longestKeptExtensionBytes = 16;
    const auto dot = name.lastIndexOfChar ('.');
    const auto extension = dot > 0 ? name.substring (dot) : juce::String();
    const auto keepsExtension = extension.isNotEmpty() && static_cast<int> (extension.getNumBytesAsUTF8()) <= longestKeptExtensionBytes;
    const auto stem = keepsExtension ? name.substring (0, dot) : name;
    const auto stemBudget = maxBytes - (keepsExtension ? static_cast<int> (extension.getNumBytesAsUTF8()) : 0);

    auto end = stem.getCharPointer();
    int bytes = 0;
    while (! end.isEmpty())
    {
        const auto characterBytes = static_cast<int> (juce::CharPointer_UTF8::getBytesRequiredFor (*end));
        if (bytes + characterBytes > stemBudget)
            break;
        bytes += characterBytes;
        ++end;
    }

    return juce::String (stem.getCharPointer(), end) + (keepsExtension ? extension : juce::String());
}

/** The page chooses attachment names; whatever they hold, the file lands directly in the
    report folder, under a name the file system takes. */
std::optional<juce::File> attachmentFile (const juce::File& folder, int number, const juce::var& name)
{
    auto legalName = juce::File::createLegalFileName (name.toString());
    if (legalName.isEmpty())
        legalName = "file";

    // replaceWithData writes a hidden sibling first, named as the file with a leading dot and
    // "_temp" and up to eight hex digits added: that name must fit too.
    constexpr int temporarySiblingExtraBytes = 14;
    const auto fileName = fittedFileName ("attachment-" + juce::String (number) + "-" + legalName,
                                          feedback_report::maxFileNameBytes - temporarySiblingExtraBytes);
    auto file = folder.getChildFile (fileName);
    if (file.exists())
        file = file.getNonexistentSibling (false);

    if (file.getParentDirectory() != folder)
        return std::nullopt;
    return file;
}

juce::String writeAttachments (const juce::var& attachments, const juce::File& folder)
{
    const auto* entries = attachments.getArray();
    if (entries == nullptr)
        return {};

    if (entries->size() > feedback_report::maxAttachments)
        return "Too many attachments";

    juce::int64 totalBytes = 0;
    int number = 0;

    for (const auto& entry : *entries)
    {
        ++number;
        juce::MemoryOutputStream bytes;

        if (! decodeStandardBase64 (entry.getProperty ("data", {}).toString(), bytes))
            return "Invalid attachment";

        totalBytes += static_cast<juce::int64> (bytes.getDataSize());
        if (totalBytes > feedback_report::maxAttachmentBytes)
            return "Attachments exceed 10 MB";

        const auto file = attachmentFile (folder, number, entry.getProperty ("name", "attachment"));
        if (! file.has_value() || ! file->replaceWithData (bytes.getData(), bytes.getDataSize()))
            return "Cannot save attachment";
    }

    return {};
}

/** Where a save's folder goes, named from the local time and a random UUID; not created here. */
juce::File newReportFolder (const juce::File& reportRoot)
{
    return reportRoot.getChildFile (juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + "-" + juce::Uuid().toString());
}

juce::var feedbackReply (const juce::String& path, const juce::String& error)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", error.isEmpty());
    reply->setProperty ("path", path);
    reply->setProperty ("error", error);
    return juce::var (reply);
}

juce::var buildReport (const juce::var& payload)
{
    auto* report = new juce::DynamicObject();
    report->setProperty ("kind", payload["kind"]);
    report->setProperty ("title", payload["title"]);
    report->setProperty ("details", payload["details"]);
    report->setProperty ("context", payload["context"]);
    report->setProperty ("product", productName);
    report->setProperty ("version", releaseVersion);
    return juce::var (report);
}

/** Whether the saved reports leave room for one more of about `newBytes`. */
bool storageHasRoom (const juce::File& reportRoot, juce::int64 newBytes, const ReportStorageCap& cap)
{
    const auto reports = reportRoot.findChildFiles (juce::File::findDirectories, false);
    if (reports.size() >= cap.reports)
        return false;

    auto bytes = newBytes;
    for (const auto& file : reportRoot.findChildFiles (juce::File::findFiles, true))
        bytes += file.getSize();

    return bytes <= cap.bytes;
}

/** Empty on success, else the message for the page. */
juce::String writeReport (const juce::var& payload, const juce::File& folder, const ReportStorageCap& cap)
{
    if (! payload.isObject() || payload["details"].toString().trim().isEmpty())
        return "Details are required";

    const auto payloadJson = toReportJson (payload);
    if (countCharacters (payloadJson) > feedback_report::maxPayloadJsonCharacters)
        return "Report is too large";

    // The payload's text is more than what it writes (Base64 attachments decode to 3/4 of it).
    if (! storageHasRoom (folder.getParentDirectory(), static_cast<juce::int64> (payloadJson.size()), cap))
        return "Report storage is full";

    if (folder.createDirectory().failed())
        return "Cannot create local report folder";

    if (const auto error = writeAttachments (payload["attachments"], folder); error.isNotEmpty())
        return error;

    const auto reportJson = toReportJson (buildReport (payload));
    if (! folder.getChildFile ("report.json").replaceWithData (reportJson.data(), reportJson.size()))
        return "Cannot save report";

    return {};
}
} // namespace

juce::File defaultFeedbackReportRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tovarel")
        .getChildFile ("Drovena")
        .getChildFile ("Feedback");
}

std::string toReportJson (const juce::var& value)
{
    // JUCE writes every character outside printable ASCII as a \u escape, so the text is
    // ASCII and every backslash starts a two-character escape.
    const auto escaped = juce::JSON::toString (value).toStdString();
    std::string out;
    out.reserve (escaped.size());

    for (size_t i = 0; i < escaped.size();)
    {
        if (escaped[i] != '\\')
        {
            out += escaped[i++];
            continue;
        }

        const auto unit = escapedCodeUnit (escaped, i);
        const auto isHighSurrogate = unit >= 0xd800 && unit < 0xdc00;
        const auto lowUnit = isHighSurrogate ? escapedCodeUnit (escaped, i + 6) : -1;

        if (isHighSurrogate && lowUnit >= 0xdc00 && lowUnit < 0xe000)
        {
            appendUtf8 (out, static_cast<juce::juce_wchar> (0x10000 + ((unit - 0xd800) << 10) + (lowUnit - 0xdc00)));
            i += 12;
        }
        else if (unit >= 0x80 && ! (unit >= 0xd800 && unit < 0xe000))
        {
            appendUtf8 (out, static_cast<juce::juce_wchar> (unit));
            i += 6;
        }
        else
        {
            // Control characters, DEL and unpaired surrogates stay escaped.
            const auto length = unit >= 0 ? size_t { 6 } : size_t { 2 };
            out.append (escaped, i, length);
            i += length;
        }
    }

    return out;
}

juce::var saveFeedback (const juce::var& payload, const juce::File& reportRoot, const ReportStorageCap& cap)
{
    const auto folder = newReportFolder (reportRoot);
    const auto error = writeReport (payload, folder, cap);

    if (error.isNotEmpty())
        folder.deleteRecursively (false);

    return feedbackReply (folder.getFullPathName(), error);
}

juce::var tooLargeFeedbackReply (const juce::File& reportRoot)
{
    return feedbackReply (newReportFolder (reportRoot).getFullPathName(), "Report is too large");
}

} // namespace orbel
