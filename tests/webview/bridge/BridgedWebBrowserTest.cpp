/*
 * Runs a real BridgedWebBrowser in headless mode against a client on a second thread, with the
 * test's own thread as the JUCE message thread. The provider and the listener write what they see
 * into Observations under its mutex, and the client thread waits there for changes. One test
 * dispatches messages until the client stops the loop; the other never dispatches, so that a
 * request is still pending when the browser is destroyed.
 */
#include "TestClient.h"
#include "webview/BridgedWebBrowser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orbel::test
{
namespace
{
    const juce::String pageDocument = "<!DOCTYPE html><html><head><title>Tovarel Orbel</title></head><body></body></html>";

    BridgedWebBrowser::Resource documentResource()
    {
        BridgedWebBrowser::Resource resource;

        // Copies up to the terminating zero, which is itself left out of the resource.
        for (auto* c = pageDocument.toRawUTF8(); *c != 0; ++c)
            resource.data.push_back (static_cast<std::byte> (*c));

        resource.mimeType = "text/html";
        return resource;
    }

    /** What the message thread saw, handed to the client thread that waits for it. */
    struct Observations
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<juce::String> providerPaths;
        bool providerOnMessageThread = true;
        std::vector<juce::var> payloads;
        bool listenerOnMessageThread = true;

        // The condition is evaluated with the mutex held, so it can read the fields directly but
        // must not lock the mutex again. Returns false when it still does not hold after ten
        // seconds.
        template <typename Condition>
        bool waitFor (Condition condition)
        {
            std::unique_lock lock (mutex);
            return changed.wait_for (lock, std::chrono::seconds (10), condition);
        }
    };

    // The browsers are locals of the test bodies, so they are gone before the members that their
    // callbacks reach through this.
    class BridgedWebBrowserTest : public ::testing::Test
    {
    protected:
        BridgedWebBrowser::Options recordingOptions()
        {
            return BridgedWebBrowser::Options {}
                .withNativeIntegrationEnabled()
                .withHeadless()
                .withResourceProvider ([this] (const juce::String& path) -> std::optional<BridgedWebBrowser::Resource>
                                       {
                                           std::scoped_lock lock (seen.mutex);
                                           seen.providerPaths.push_back (path);
                                           // Once false, the flag stays false, so a single call on
                                           // a wrong thread is enough to fail the test.
                                           seen.providerOnMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
                                           seen.changed.notify_all();
                                           // Paths other than the root get no resource.
                                           return path == "/" ? std::optional (documentResource()) : std::nullopt;
                                       })
                .withEventListener ("sorvelParameterChanged", [this] (const juce::var& payload)
                                    {
                                        std::scoped_lock lock (seen.mutex);
                                        seen.payloads.push_back (payload);
                                        seen.listenerOnMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
                                        seen.changed.notify_all();
                                    });
        }

        // Declared first so that JUCE is up before the observations are made and is shut down
        // after they are destroyed; they hold juce values.
        juce::ScopedJuceInitialiser_GUI juceLibrary;
        Observations seen;
    };

    // The client fetches the page, sends three frames, waits for the listener and then reads one
    // event back, while this thread dispatches.
    TEST_F (BridgedWebBrowserTest, ListenersAndProviderRunOnTheMessageThreadAndHiddenEmitsAreDropped)
    {
        BridgedWebBrowser browser { recordingOptions() };
        const auto port = static_cast<unsigned short> (browser.getPort());
        const auto tokenPath = tokenPathOf (browser.getResourceProviderRoot().toStdString());
        ASSERT_NE (port, 0);
        ASSERT_FALSE (browser.isVisible());

        std::string document, firstEventToPage, failure;

        // The client calls block, and the answer to the first one depends on the provider running
        // on the message thread. They need a thread of their own, or the loop below could not
        // serve them.
        std::thread page ([&]
                          {
                              try
                              {
                                  document = httpGet (port, tokenPath, loopbackHost (port)).body();

                                  PageClient socket { port, tokenPath + "bridge", loopbackHost (port), loopbackOrigin (port) };
                                  socket.send (R"({"event":"sorvelParameterChanged","payload":{"paramId":"reverb_size","value":0.75,"list":[1,2]}})");
                                  // This frame has no listener and the next is not JSON; neither
                                  // may reach the listener or end the connection, which is still
                                  // read from below.
                                  socket.send (R"({"event":"unheardOf","payload":1})");
                                  socket.send ("not json");

                                  // Reaching the listener also shows that the server has taken
                                  // this connection, so the events emitted next have a page to go
                                  // to.
                                  if (! seen.waitFor ([&] { return ! seen.payloads.empty(); }))
                                      throw std::runtime_error ("no listener was called");

                                  // Visibility and emits belong on the message thread. Doing the
                                  // three steps in one callback fixes their order: one event while
                                  // hidden, then one while visible.
                                  juce::MessageManager::callAsync ([&browser]
                                                                   {
                                                                       browser.emitEventIfBrowserIsVisible ("sorvelLevels", "while hidden");
                                                                       browser.setVisible (true);
                                                                       browser.emitEventIfBrowserIsVisible ("sorvelLevels", "while visible");
                                                                   });
                                  // If the hidden event had been queued or sent, it would arrive
                                  // first and the payload check at the end would see "while
                                  // hidden".
                                  firstEventToPage = socket.read().value_or ("");
                              }
                              catch (const std::exception& error)
                              {
                                  // A failed gtest assertion here would not stop the test body, so
                                  // the text is carried over and asserted after the join.
                                  failure = error.what();
                              }

                              // Stands outside the try block so that it runs after a failure too;
                              // otherwise the loop below would not return.
                              juce::MessageManager::getInstance()->stopDispatchLoop();
                          });

        juce::MessageManager::getInstance()->runDispatchLoop();
        page.join();

        ASSERT_EQ (failure, "");
        // The provider sees the path with the token cut off: the client asked for tokenPath and
        // "/" arrives.
        EXPECT_EQ (seen.providerPaths, std::vector<juce::String> { "/" });
        EXPECT_TRUE (seen.providerOnMessageThread);
        // The served document has no such text in pageDocument, so finding it shows that the
        // bridge script was added.
        EXPECT_NE (document.find ("window.__JUCE__"), std::string::npos);

        // One payload out of three frames. The size is asserted because the lines below index into
        // the vector.
        ASSERT_EQ (seen.payloads.size(), 1u);
        EXPECT_TRUE (seen.listenerOnMessageThread);
        EXPECT_EQ (seen.payloads[0]["paramId"].toString(), "reverb_size");
        EXPECT_DOUBLE_EQ (static_cast<double> (seen.payloads[0]["value"]), 0.75);
        EXPECT_EQ (seen.payloads[0]["list"].size(), 2);

        const auto frame = juce::JSON::parse (juce::String (firstEventToPage));
        EXPECT_EQ (frame["event"].toString(), "sorvelLevels") << firstEventToPage;
        EXPECT_EQ (frame["payload"].toString(), "while visible") << firstEventToPage;
        // The event has to travel as JSON on a single line.
        EXPECT_FALSE (juce::String (firstEventToPage).containsChar ('\n'));
    }

    TEST_F (BridgedWebBrowserTest, DestructionReleasesARequestWaitingForTheMessageThread)
    {
        auto browser = std::make_unique<BridgedWebBrowser> (recordingOptions());
        const auto port = static_cast<unsigned short> (browser->getPort());
        const auto tokenPath = tokenPathOf (browser->getResourceProviderRoot().toStdString());
        // Written by the client thread and read after the join, so it needs no lock.
        std::optional<unsigned> status;

        // The message thread (this one) does not dispatch, so the request waits for it.
        std::thread page ([&]
                          {
                              try
                              {
                                  status = httpGet (port, tokenPath, loopbackHost (port)).result_int();
                              }
                              catch (const std::exception&)
                              {
                                  status = 0;
                              }
                          });

        // Gives the request time to reach the server and start waiting before the browser goes
        // away.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        // Destroys the browser on the very thread the request waits for. Were the request not
        // released, this call or the join after it would hang.
        browser.reset();
        page.join();

        // Nothing was dispatched, so the provider cannot have been called through the message
        // loop.
        EXPECT_TRUE (seen.providerPaths.empty());
        // Either outcome other than a served page will do: an error status, or the 0 that stands
        // for a connection closed without a response.
        EXPECT_NE (status, std::optional<unsigned> (200));
    }
} // namespace
} // namespace orbel::test
