#include "FuzzSupport.h"
#include "PluginEditor.h"
#include "TestClient.h"
#include "webview/EventFrame.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

// The editor's four page-event listeners with whatever payload a page might send, and its
// resource provider with whatever path, reached the way the page reaches them: frames over the
// loopback server's WebSocket and requests over HTTP, through the bridge onto the message
// thread, while a host thread plays audio and automates parameters. The first byte chooses,
// counted from 'A' modulo 7: 'A' to 'D' one event each with the rest as its payload in JSON text,
// 'E' the rest as a whole frame, 'F' the rest as the path of a page request, 'G' the rest as a
// whole frame after expandNesting (deep nesting that mutation alone never builds).

namespace
{
using orbel::fuzz::require;

const std::array<std::string, 4> pageEvents { "sorvelParameterChanged", "sorvelRequestImpulseResponse",
                                               "drovenaUiContext", "drovenaSaveFeedback" };
const juce::String saveFeedbackEvent { "drovenaSaveFeedback" };
const juce::String feedbackSavedEvent { "drovenaFeedbackSaved" };

// Answered at once with "Details are required" and nothing written: once its reply is back,
// every frame sent before it has been through the listeners.
const std::string markerFrame = R"({"event":"drovenaSaveFeedback","payload":null})";

constexpr double sampleRateHz = 48000.0;
constexpr int blockSize = 256;

/** The audio thread of a playing host: noise through the processor in real-time-sized steps,
    with automation of a synced parameter every block and of a reverb one now and then (rarely
    enough that the editor's debounced envelope render still starts). */
class PlayingHost
{
public:
    explicit PlayingHost (PellavoxAudioProcessor& processorToPlay)
        : processor (processorToPlay), audioThread ([this] { play(); })
    {
    }

    ~PlayingHost()
    {
        stopping.store (true);
        audioThread.join();
    }

private:
    void play()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (5);
        auto* width = processor.parameters.getParameter ("space_width");
        auto* size = processor.parameters.getParameter ("reverb_size");

        for (int count = 0; ! stopping.load(); ++count)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, 0.25f * (noise.nextFloat() * 2.0f - 1.0f));

            width->setValueNotifyingHost (static_cast<float> (count % 100) / 100.0f);
            if (count % 100 == 0)
                size->setValueNotifyingHost (static_cast<float> (count % 7) / 7.0f);

            processor.processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    PellavoxAudioProcessor& processor;
    std::atomic<bool> stopping { false };
    std::thread audioThread;
};

/** Stops the dispatch loop from the message thread once asked. A quit posted from another thread
    races the shutdown: JUCE's queue takes its lock again after waking this thread, which may be
    deleting the queue by then. */
class LoopStopper : private juce::Timer
{
public:
    explicit LoopStopper (const std::atomic<bool>& requestToWatch)
        : request (requestToWatch)
    {
        startTimer (20);
    }

    ~LoopStopper() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (! request.load())
            return;

        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    const std::atomic<bool>& request;
};

/** A processor and its headless editor on a message thread of their own, as a host runs them. */
class HeadlessPlugin
{
public:
    explicit HeadlessPlugin (const juce::File& feedbackRoot)
        : messageThread ([this, feedbackRoot] { run (feedbackRoot); })
    {
        std::unique_lock lock (mutex);
        started.wait (lock, [this] { return ! panelUrl.empty(); });
    }

    ~HeadlessPlugin()
    {
        stopRequested.store (true);
        messageThread.join();
    }

    std::string getPanelUrl() const { return panelUrl; }

private:
    void run (const juce::File& feedbackRoot)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        PellavoxAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRateHz, blockSize);
        processor.prepareToPlay (sampleRateHz, blockSize);
        PellavoxAudioProcessorEditor editor (processor, PanelHosting { true, 0, feedbackRoot });
        PlayingHost host (processor);
        LoopStopper stopper (stopRequested);

        {
            std::scoped_lock lock (mutex);
            panelUrl = editor.getPanelUrl().toStdString();
            require (! panelUrl.empty(), "the editor's loopback server starts");
        }
        started.notify_all();

        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    std::mutex mutex;
    std::condition_variable started;
    std::string panelUrl;
    std::atomic<bool> stopRequested { false };
    std::thread messageThread; // last: it starts with the members above in place
};

/** The page's WebSocket, with Nagle's algorithm off: two small frames in a row otherwise wait
    for the server's delayed acknowledgement (40 ms), which held fuzzing to 14 inputs a second. */
class BridgeSocket
{
public:
    BridgeSocket (unsigned short port, const std::string& target)
        : socket (ioContext)
    {
        namespace websocket = boost::beast::websocket;
        socket.next_layer().connect ({ boost::asio::ip::address_v4::loopback(), port });
        socket.next_layer().set_option (boost::asio::ip::tcp::no_delay (true));
        socket.set_option (websocket::stream_base::decorator ([port] (websocket::request_type& request)
                                                              { request.set (boost::beast::http::field::origin, orbel::test::loopbackOrigin (port)); }));
        socket.handshake (orbel::test::loopbackHost (port), target);
        socket.text (true);
    }

    /** False once the connection has ended. */
    bool send (const std::string& text)
    {
        boost::beast::error_code error;
        socket.write (boost::asio::buffer (text), error);
        return ! error;
    }

    /** The next message, or nothing once the connection has ended. */
    std::optional<std::string> read()
    {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code error;
        socket.read (buffer, error);
        if (error)
            return std::nullopt;
        return boost::beast::buffers_to_string (buffer.data());
    }

private:
    boost::asio::io_context ioContext;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket;
};

/** The page's end of the bridge. */
class Page
{
public:
    explicit Page (const std::string& panelUrl)
        : port (static_cast<unsigned short> (juce::String (panelUrl).fromFirstOccurrenceOf ("127.0.0.1:", false, false).getIntValue())),
          tokenPath (orbel::test::tokenPathOf (panelUrl))
    {
        connect();
    }

    /** Asks for a page file; the answer comes once the resource provider has run. */
    void request (const std::string& path)
    {
        try
        {
            orbel::test::httpGet (port, tokenPath + path, orbel::test::loopbackHost (port));
        }
        catch (const std::exception&)
        {
            // A target the server will not parse ends the connection without an answer.
        }
    }

    /** Sends one frame and returns once the editor has dispatched it; true when it was a save. */
    bool deliver (const std::string& frame)
    {
        const auto decoded = orbel::decodeEventFrame (orbel::fuzz::textOf (frame));
        const bool isSave = decoded.has_value() && decoded->eventId == saveFeedbackEvent;
        int repliesDue = isSave ? 2 : 1;

        // The server closes a connection whose frame is not UTF-8 by its reading, stricter than
        // JUCE's (overlong forms, surrogates), at times before the marker has gone out; and a
        // blocking call may be cut short by libFuzzer's timer. A new page connection carries on.
        if (! socket->send (frame) || ! socket->send (markerFrame))
        {
            connect();
            return isSave;
        }

        while (repliesDue > 0)
        {
            const auto message = socket->read();
            if (! message.has_value())
            {
                connect();
                return isSave;
            }

            const auto event = orbel::decodeEventFrame (orbel::fuzz::textOf (*message));
            if (event.has_value() && event->eventId == feedbackSavedEvent)
                --repliesDue;
        }
        return isSave;
    }

private:
    void connect()
    {
        socket.reset();
        socket = std::make_unique<BridgeSocket> (port, tokenPath + "bridge");
    }

    unsigned short port;
    std::string tokenPath;
    std::unique_ptr<BridgeSocket> socket;
};

struct Session
{
    orbel::fuzz::ScratchFolder feedbackRoot { "orbel-fuzz-page-" };
    HeadlessPlugin plugin { feedbackRoot.get() };
    Page page { plugin.getPanelUrl() };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return -1;

    static Session session;
    auto rest = orbel::fuzz::bytesOf (data + 1, size - 1);
    const auto choice = static_cast<size_t> (static_cast<uint8_t> (data[0] - 'A') % (pageEvents.size() + 3));

    if (choice == pageEvents.size() + 1)
    {
        session.page.request (rest);
        return 0;
    }

    if (choice == pageEvents.size() + 2)
    {
        auto expanded = orbel::fuzz::expandNesting (rest);
        if (! expanded)
            return -1;
        rest = std::move (*expanded);
    }

    // Only what a browser can send: a text frame is UTF-8 without zero bytes.
    if (rest.find ('\0') != std::string::npos || ! juce::CharPointer_UTF8::isValidString (rest.data(), static_cast<int> (rest.size())))
        return -1;

    const auto frame = choice < pageEvents.size() ? R"({"event":")" + pageEvents[choice] + R"(","payload":)" + rest + "}" : rest;
    if (session.page.deliver (frame))
    {
        session.feedbackRoot.get().deleteRecursively (false);
        session.feedbackRoot.get().createDirectory();
    }
    return 0;
}
