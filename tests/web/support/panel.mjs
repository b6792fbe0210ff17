// Test harness for the front panel: a loopback static server for Resources/web, headless
// Chromium through playwright-core, and a recording stand-in for the plug-in's bridge.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { readFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { chromium } from "playwright-core";

export const webRoot = fileURLToPath(new URL("../../../Resources/web/", import.meta.url));
export const artifactsDir = fileURLToPath(new URL("../artifacts/", import.meta.url));

const CHROMIUM_PATH = "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// The plug-in's resource provider serves exactly the files Source/CMakeLists.txt embeds
// (ORBEL_WEB_FILES: the page's files and the Korean font the build cuts for it) and stamps the
// release mark into the document on the way out; the test server serves the same list, read
// from there, so a page file the build leaves out fails here too.
const MIME_TYPES = { ".html": "text/html", ".css": "text/css", ".js": "text/javascript", ".png": "image/png", ".woff2": "font/woff2" };
const buildDir = path.resolve(fileURLToPath(new URL("../../../", import.meta.url)), process.env.ORBEL_BUILD_DIR || "build");

// [name the page asks for, file to serve]
function embeddedPageFiles() {
    const read = (file) => readFileSync(fileURLToPath(new URL("../../../" + file, import.meta.url)), "utf8");
    const pageFiles = [...read("Source/CMakeLists.txt").matchAll(/\$\{ORBEL_WEB_DIR\}\/([^\s)]+)/g)]
        .map(([, name]) => [name, path.join(webRoot, name)]);
    const font = read("cmake/PageFont.cmake").match(/set\(ORBEL_PAGE_FONT \$\{CMAKE_CURRENT_BINARY_DIR\}\/(\S+)\)/)[1];
    return [...pageFiles, [path.basename(font), path.join(buildDir, "Source", font)]];
}

const EMBEDDED = embeddedPageFiles();
export const PAGE_FILE_NAMES = Object.freeze(EMBEDDED.map(([name]) => name));
export const PAGE_FONT_FILE = EMBEDDED.at(-1)[1];
const PAGE_FILES = Object.fromEntries([
    ["/", [path.join(webRoot, "index.html"), "text/html"]],
    ...EMBEDDED.map(([name, file]) => ["/" + name, [file, MIME_TYPES[path.extname(name)]]]),
]);
export const PAGE_PATHS = Object.keys(PAGE_FILES);

// root: a folder laid out like Resources/web to serve the page's files from instead (the font
// still comes from the build).
export async function startServer({ root = webRoot } = {}) {
    const server = http.createServer(async (request, response) => {
        const pathname = new URL(request.url, "http://127.0.0.1").pathname;
        // Chromium asks for a favicon on its own; the page never does.
        if (pathname === "/favicon.ico") {
            response.writeHead(204).end();
            return;
        }
        const entry = PAGE_FILES[pathname];
        if (!entry) {
            response.writeHead(404).end();
            return;
        }
        const file = entry[0].startsWith(webRoot) ? path.join(root, path.relative(webRoot, entry[0])) : entry[0];
        let body;
        try {
            body = await readFile(file);
        } catch {
            // The font exists only once the build has cut it.
            response.writeHead(404).end();
            return;
        }
        if (entry[1] === "text/html")
            body = Buffer.from(body.toString("utf8").replaceAll("v260906.2100", "v260928.2250"), "utf8");
        response.writeHead(200, { "content-type": entry[1], "cache-control": "no-store" }).end(body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// launch() gives every browser a fresh temporary profile directory and removes it on close.
// env: the browser's environment, the test's own by default.
export function launchBrowser({ env } = {}) {
    return chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_FLAGS, headless: true, env });
}

// Stands in for window.__JUCE__.backend: records every emit as the JSON the real bridge
// carries, and lets a test deliver plug-in events to the page's listeners.
function installRecordingBridge(mode) {
    const listeners = new Map();
    const emitted = [];
    window.__bridgeRecorder = {
        emitted,
        deliver(name, payload) {
            for (const callback of listeners.get(name) || [])
                callback(payload);
        },
        listenedEvents: () => [...listeners.keys()],
    };
    window.__JUCE__ = {
        backend: {
            emitEvent(name, payload) {
                if (mode === "throwing")
                    throw new Error("bridge closed for " + name);
                emitted.push({ name, payload: JSON.parse(JSON.stringify(payload)) });
            },
            addEventListener(name, callback) {
                if (!listeners.has(name))
                    listeners.set(name, []);
                listeners.get(name).push(callback);
                return [name, listeners.get(name).length];
            },
        },
    };
}

/**
 * Opens the panel in a new context. bridge: "recording" (default), "throwing" or "none".
 * clock: install Playwright's fake clock, paused, before the page loads. deviceScaleFactor: the
 * window's pixel ratio.
 */
export async function openPanel(browser, origin, { bridge = "recording", clock = false, deviceScaleFactor = 1 } = {}) {
    const context = await browser.newContext({ viewport: { width: 1420, height: 860 }, deviceScaleFactor });
    const page = await context.newPage();
    const errors = [];
    const requests = [];
    page.on("pageerror", (error) => errors.push(error.message));
    page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
    page.on("request", (request) => requests.push(request.url()));
    if (clock) {
        // Paused from before the first byte: page time moves only by runFor. The pause lies well
        // ahead of the install, since the real clock keeps running between the two calls.
        const start = new Date("2026-09-28T22:50:00Z");
        await page.clock.install({ time: start });
        await page.clock.pauseAt(new Date(start.getTime() + 10000));
    }
    if (bridge !== "none")
        await page.addInitScript(installRecordingBridge, bridge);
    await page.goto(origin + "/");
    await page.waitForFunction(() => window.TovarelOrbel !== undefined);

    const panel = {
        page,
        context,
        errors,
        requests,
        // Lets every zero-delay emit already queued fire (fake clock: one tick).
        async flush() {
            if (clock)
                await page.clock.runFor(1);
            else
                await page.evaluate(() => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0)));
        },
        async emitted(name) {
            const all = await page.evaluate(() => window.__bridgeRecorder.emitted.slice());
            return name ? all.filter((event) => event.name === name).map((event) => event.payload) : all;
        },
        async parameterEvents() {
            await panel.flush();
            return panel.emitted("sorvelParameterChanged");
        },
        async clearEmitted() {
            await panel.flush();
            await page.evaluate(() => { window.__bridgeRecorder.emitted.length = 0; });
        },
        async deliver(name, payload) {
            await page.evaluate(([eventName, eventPayload]) => window.__bridgeRecorder.deliver(eventName, eventPayload), [name, payload]);
        },
        state: () => page.evaluate(() => window.TovarelOrbel.state()),
        text: (id) => page.locator("#" + id).textContent(),
        close: () => context.close(),
    };
    return panel;
}

// Plug-in side of the first sync: every synced family value at its catalogue default.
export async function defaultSyncValues(page) {
    return page.evaluate(() => {
        const values = {};
        for (const family of window.TovarelOrbel.families)
            for (const param of family.params)
                values[param.id] = param.baseValue;
        return values;
    });
}

export function approxEqual(actual, expected, tolerance = 1e-4) {
    return Math.abs(actual - expected) <= tolerance * Math.max(1, Math.abs(expected));
}

/**
 * One test file's page server and browser, started before its first test and closed after its
 * last. withPanel([options,] body) opens a fresh panel (openPanel's options, plus `prepare`, run
 * on the panel before the body), runs the body, checks the page logged no error and closes it.
 */
export function usePanelSuite() {
    const suite = {};
    before(async () => {
        ({ server: suite.server, origin: suite.origin } = await startServer());
        suite.browser = await launchBrowser();
    });
    after(async () => {
        await suite.browser?.close();
        suite.server?.close();
    });
    suite.withPanel = async (options, body) => {
        if (typeof options === "function")
            [options, body] = [{}, options];
        const { prepare, ...panelOptions } = options;
        const panel = await openPanel(suite.browser, suite.origin, panelOptions);
        try {
            await prepare?.(panel);
            await body(panel);
            assert.deepEqual(panel.errors, []);
        } finally {
            await panel.close();
        }
    };
    return suite;
}
