#include "RecordingServer.h"

#include <chrono>
#include <stdexcept>

namespace orbel::test
{
namespace
{
    LoopbackServer::Resource resourceOf (const std::string& content, std::string mimeType)
    {
        LoopbackServer::Resource resource;

        for (auto character : content)
            resource.data.push_back (static_cast<std::byte> (character));

        resource.mimeType = std::move (mimeType);
        return resource;
    }
} // namespace

RecordingServer::RecordingServer (bool bridgeEnabled)
{
    LoopbackServer::Settings settings;
    settings.bridgeEnabled = bridgeEnabled;
    settings.resources = [this] (const std::string& path) -> std::optional<LoopbackServer::Resource>
    {
        {
            std::scoped_lock lock (mutex);
            paths.push_back (path);
        }

        const auto found = pageFiles().find (path);
        return found != pageFiles().end() ? std::optional (found->second) : std::nullopt;
    };
    settings.messages = [this] (std::string text)
    {
        std::scoped_lock lock (mutex);
        messages.push_back (std::move (text));
        messageArrived.notify_all();
    };

    settings.pageConnected = [this] { ++connectedPages; };
    settings.oversized = [this] (std::string head)
    {
        std::scoped_lock lock (mutex);
        heads.push_back (std::move (head));
        messageArrived.notify_all();
    };

    loopback = std::make_unique<LoopbackServer> (std::move (settings));
    serverPort = loopback->getPort();
    rootPath = tokenPathOf (loopback->getRootUrl());
}

const std::map<std::string, LoopbackServer::Resource>& RecordingServer::pageFiles()
{
    // Bytes a text reader would trip over, and a "<head>" that only HTML may see injected after.
    static constexpr char logoBytes[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00<head>";
    static const std::map<std::string, LoopbackServer::Resource> files {
        { "/", resourceOf ("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Tovarel Orbel</title>"
                           "<link rel=\"stylesheet\" href=\"styles.css\"></head>"
                           "<body><header class=\"topbar\"></header><script src=\"app.js\"></script></body></html>",
                           "text/html") },
        { "/styles.css", resourceOf ("body { margin: 0; }\n/* <head> */\n", "text/css") },
        { "/app.js", resourceOf ("\"use strict\";\nconst head = \"<head>\";\n", "text/javascript") },
        { "/assets/tovarel_logo_gold.png", resourceOf (std::string (logoBytes, sizeof (logoBytes) - 1), "image/png") },
    };
    return files;
}

std::string RecordingServer::text (const LoopbackServer::Resource& resource)
{
    return { reinterpret_cast<const char*> (resource.data.data()), resource.data.size() };
}

std::vector<std::string> RecordingServer::requestedPaths() const
{
    std::scoped_lock lock (mutex);
    return paths;
}

std::vector<std::string> RecordingServer::receivedMessages() const
{
    std::scoped_lock lock (mutex);
    return messages;
}

std::vector<std::string> RecordingServer::oversizedHeads() const
{
    std::scoped_lock lock (mutex);
    return heads;
}

std::optional<std::string> RecordingServer::takeMessage()
{
    std::unique_lock lock (mutex);

    if (! messageArrived.wait_for (lock, std::chrono::seconds (10), [this] { return messages.size() > messagesTaken; }))
        return std::nullopt;

    return messages[messagesTaken++];
}

std::unique_ptr<PageClient> RecordingServer::connectPage()
{
    auto page = std::make_unique<PageClient> (serverPort, rootPath + "bridge", loopbackHost (serverPort), loopbackOrigin (serverPort));
    const std::string greeting = "page connected";
    page->send (greeting);

    if (takeMessage() != greeting)
        throw std::runtime_error ("the server did not take the new page connection");

    return page;
}
} // namespace orbel::test
