#pragma once

#include <string_view>

namespace orbel
{
/** Injected into every HTML document the loopback server sends: gives the page
    window.__JUCE__.backend (emitEvent, addEventListener, removeEventListener) and carries the
    events over the WebSocket "<token>/bridge" beside the document, opened once the document
    has been parsed. Whenever that socket closes (the editor closed and opened again, a timeout)
    it connects again, waiting longer after each failure. The server greets every connection with
    the whole picture, so a reconnected page is brought up to date without asking; and as it
    serves every connected page, a second page never takes the bridge from this one. */
inline constexpr std::string_view bridgeScript = R"js(
(function () {
    "use strict";

    // A test harness may have put its own backend in place before any page script runs.
    if (window.__JUCE__ && window.__JUCE__.backend)
        return;

    const firstRetryDelayMs = 250;
    const longestRetryDelayMs = 2000;
    const tokenSegment = location.pathname.split("/")[1];
    const socketUrl = "ws://" + location.host + "/" + tokenSegment + "/bridge";

    const listeners = new Map();
    const outbox = [];
    let nextListenerToken = 1;
    let socket = null;
    let retryDelayMs = firstRetryDelayMs;

    function deliver(text) {
        let frame;
        try {
            frame = JSON.parse(text);
        } catch (error) {
            return;
        }
        if (frame === null || typeof frame !== "object" || typeof frame.event !== "string")
            return;
        for (const listener of Array.from(listeners.values())) {
            if (listener.name !== frame.event)
                continue;
            try {
                listener.callback(frame.payload);
            } catch (error) {
                // Report it as an uncaught error without keeping the other listeners from the event.
                setTimeout(function () { throw error; }, 0);
            }
        }
    }

    function connect() {
        const current = new WebSocket(socketUrl);
        socket = current;
        current.onopen = function () {
            retryDelayMs = firstRetryDelayMs;
            while (outbox.length > 0 && current.readyState === WebSocket.OPEN)
                current.send(outbox.shift());
        };
        current.onmessage = function (message) {
            if (typeof message.data === "string")
                deliver(message.data);
        };
        current.onclose = function () {
            socket = null;
            setTimeout(connect, retryDelayMs);
            retryDelayMs = Math.min(retryDelayMs * 2, longestRetryDelayMs);
        };
    }

    function emitEvent(name, payload) {
        const text = JSON.stringify({ event: String(name), payload: payload === undefined ? null : payload });
        if (socket !== null && socket.readyState === WebSocket.OPEN)
            socket.send(text);
        else
            outbox.push(text);
    }

    function addEventListener(name, callback) {
        const token = nextListenerToken++;
        listeners.set(token, { name: String(name), callback: callback });
        return token;
    }

    function removeEventListener(token) {
        listeners.delete(token);
    }

    window.__JUCE__ = { backend: { emitEvent, addEventListener, removeEventListener } };

    // The plug-in greets a new page with its current state; the page's scripts must have
    // registered their listeners by then. Emits made before that wait in the outbox.
    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", connect, { once: true });
    else
        connect();
})();
)js";
} // namespace orbel
