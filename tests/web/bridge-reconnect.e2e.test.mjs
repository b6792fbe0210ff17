// The injected bridge script against `orbel panel`: a page whose socket closes connects again
// and is brought up to date, and a second page leaves the first one working (the server serves
// every connected page). The sockets go through Playwright's WebSocket routing, so the test can
// close one from the page's side as a dropped connection would. Last, the page loads and
// connects while another local process keeps sockets open to the server.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { launchBrowser } from "./support/panel.mjs";
import { orbelMissing, startOrbelPanel, stopOrbelPanel, waitFor } from "./support/orbel.mjs";

// Opens the panel with its bridge socket routed: every connection the script opens is kept in
// `sockets`, and every sync that reaches the page in `syncs`.
async function openRoutedPanel(context, panelUrl) {
    const page = await context.newPage();
    const sockets = [];
    const syncs = [];
    await page.routeWebSocket(/\/bridge$/, (socket) => {
        const server = socket.connectToServer();
        sockets.push(socket);
        server.onMessage((message) => {
            if (JSON.parse(message).event === "sorvelParameterSync")
                syncs.push(JSON.parse(message).payload);
            socket.send(message);
        });
        socket.onMessage((message) => server.send(message));
    });
    await page.goto(panelUrl);
    await waitFor("the page's first sync", () => syncs.length > 0);
    return { page, sockets, syncs };
}

// Any local process can read the port from /proc/net/tcp: this holds `count` connections open,
// opening a new one whenever the server closes one; every other one begins a request.
function holdSockets(port, count) {
    let stopped = false;
    let reopened = 0;
    const sockets = new Set();
    const open = (beginsRequest) => {
        const socket = net.connect(port, "127.0.0.1", () => { if (beginsRequest) socket.write("G"); });
        sockets.add(socket);
        socket.on("error", () => {});
        socket.on("close", () => {
            sockets.delete(socket);
            if (!stopped) {
                ++reopened;
                open(beginsRequest);
            }
        });
    };
    for (let i = 0; i < count; ++i)
        open(i % 2 === 1);
    return {
        reopened: () => reopened,
        stop: () => { stopped = true; for (const socket of sockets) socket.destroy(); },
    };
}

// Seconds from opening the panel in a new context to the first frame over its bridge.
async function secondsToConnect(browser, panelUrl) {
    const context = await browser.newContext();
    const page = await context.newPage();
    let connectedAt = null;
    page.on("websocket", (socket) => socket.on("framereceived", () => { connectedAt ??= Date.now(); }));
    const start = Date.now();
    await page.goto(panelUrl);
    await waitFor("a frame over the bridge", () => connectedAt !== null, 10000);
    await context.close();
    return (connectedAt - start) / 1000;
}

const emitEdit = (page, paramId, value) =>
    page.evaluate(([id, v]) => window.__JUCE__.backend.emitEvent("sorvelParameterChanged", { paramId: id, value: v }), [paramId, value]);

describe("the bridge script against orbel panel", { skip: orbelMissing }, () => {
    let home, orbel, panelUrl, browser;

    before(async () => {
        home = await mkdtemp(path.join(os.tmpdir(), "orbel-reconnect-home-"));
        orbel = startOrbelPanel(home);
        panelUrl = await orbel.url;
        browser = await launchBrowser();
    });

    after(async () => {
        await browser?.close();
        if (orbel)
            await stopOrbelPanel(orbel.child);
        if (home)
            await rm(home, { recursive: true, force: true });
    });

    test("a page whose socket closed connects again, gets the whole picture and is heard", async () => {
        const context = await browser.newContext();
        const panel = await openRoutedPanel(context, panelUrl);

        const syncsBefore = panel.syncs.length;
        await panel.sockets[0].close();
        await waitFor("a second connection from the script", () => panel.sockets.length === 2);
        await waitFor("a sync on the new connection", () => panel.syncs.length > syncsBefore);

        await emitEdit(panel.page, "reverb_mix", 0.5);
        await waitFor("the edit back in a sync", () => panel.syncs.some((sync) => Math.abs(sync.reverb_mix - 0.5) < 1e-5));
        await context.close();
    });

    test("a second page leaves the first one served", async () => {
        const first = await openRoutedPanel(await browser.newContext(), panelUrl);
        const second = await openRoutedPanel(await browser.newContext(), panelUrl);

        await emitEdit(second.page, "reverb_mix", 0.25);
        await waitFor("the second page's edit in the first page's syncs",
            () => first.syncs.some((sync) => Math.abs(sync.reverb_mix - 0.25) < 1e-5));
        await emitEdit(first.page, "reverb_mix", 0.75);
        await waitFor("the first page's edit in the second page's syncs",
            () => second.syncs.some((sync) => Math.abs(sync.reverb_mix - 0.75) < 1e-5));
        assert.equal(first.sockets.length, 1, "the first page kept its connection");
    });

    test("sixty-four sockets held open and reopened delay the page's load and connection by less than a second", async () => {
        // Before, sixteen idle sockets took every connection slot: 0 of 30 requests in 45 s. A
        // whole page load on this shared machine takes a second or two on its own, so the flooded
        // load is held against a quiet one.
        const quietSeconds = await secondsToConnect(browser, panelUrl);
        const flood = holdSockets(Number(new URL(panelUrl).port), 64);
        try {
            await new Promise((resolve) => setTimeout(resolve, 300));
            const floodedSeconds = await secondsToConnect(browser, panelUrl);
            console.log(`page load to the first bridge frame: ${quietSeconds.toFixed(3)} s quiet, ${floodedSeconds.toFixed(3)} s `
                + `beside 64 held sockets (${flood.reopened()} reopened meanwhile)`);
            assert.ok(floodedSeconds < quietSeconds + 1, `${floodedSeconds} s against ${quietSeconds} s`);
            assert.ok(flood.reopened() > 0, "the server closed some of the held sockets meanwhile");
        } finally {
            flood.stop();
        }
    });
});
