// The host presets made from the factory programmes against the page itself: for one programme
// of every bank under every family that browses it, the page loads the programme into the real
// plug-in (`orbel panel`), which saves its state on stopping. That state and the preset's hold
// the same value for every parameter, bit for bit, and the same view of the page; and `orbel
// render` gives the same audio from both. And a plug-in restored from a preset opens the page
// on the preset's programme.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { launchBrowser, approxEqual } from "./support/panel.mjs";
import { buildDir, orbelMissing, orbelPath, startOrbelPanel, stopOrbelPanel, waitFor, recordBridgeFrames } from "./support/orbel.mjs";

const run = promisify(execFile);
const presetsDir = path.join(buildDir, "presets");
const missing = orbelMissing || (existsSync(path.join(presetsDir, "programmes.json"))
    ? false : `no factory presets in ${presetsDir}: build the OrbelFactoryPresets target`);

// The processor holds values as 32-bit normalised floats.
const heldPrecision = 1e-4;

const twoDigits = (n) => String(n).padStart(2, "0");
const keyOf = (p) => `${p.family}-${twoDigits(p.bankNumber)}-${twoDigits(p.programme + 1)}`;

// One programme per bank under each family that browses it, each bank at the next position
// of a rotation, so that every position is met.
async function programmeTable() {
    const { programmes } = JSON.parse(await readFile(path.join(presetsDir, "programmes.json"), "utf8"));
    const table = [];
    const banks = new Set();
    for (const programme of programmes) {
        const bank = programme.family + programme.bankNumber;
        if (!banks.has(bank) && programme.programme === (banks.size * 3) % 10) {
            banks.add(bank);
            table.push(programme);
        }
    }
    return table;
}

// The saved state's parameters (id to the value text as saved) and its page view.
async function readState(file) {
    const bytes = await readFile(file);
    assert.equal(bytes.readUInt32LE(0), 0x21324356, `${file} is no saved state`);
    const xml = bytes.subarray(8, 8 + bytes.readUInt32LE(4)).toString("utf8");
    const values = Object.fromEntries([...xml.matchAll(/<PARAM id="([^"]+)" value="([^"]+)"\/>/g)].map((m) => [m[1], m[2]]));
    const context = /drovenaUiContext="([^"]*)"/.exec(xml)[1]
        .replace(/&#13;/g, "\r").replace(/&#10;/g, "\n").replace(/&quot;/g, "\"").replace(/&amp;/g, "&");
    return { values, uiContext: JSON.parse(context) };
}

async function renderOf(stateFile, out) {
    await run(orbelPath, ["render", "--state", stateFile, "--impulse", "0.5", out]);
    return readFile(out);
}

describe("factory presets against the page's own push", { skip: missing }, () => {
    let work, browser;

    before(async () => {
        work = await mkdtemp(path.join(os.tmpdir(), "orbel-presets-"));
        browser = await launchBrowser();
    });

    after(async () => {
        await browser?.close();
        if (work)
            await rm(work, { recursive: true, force: true });
    });

    // The page's preset browser, as a user loads a programme with it: one push, nothing else.
    async function loadFromPresetBrowser(page, programme) {
        await page.click('.preset-button[data-action="presets"]');
        await page.click(`button.family-choice[data-family="${programme.uiContext.familyIndex}"]`);
        await page.selectOption("#presetBank", String(programme.bank));
        await page.click(`button.program-choice[data-program="${programme.programme}"]`);
        await page.click(".modal-actions button.primary");
    }

    test("29 programmes, every bank under every family that browses it", async () => {
        const table = await programmeTable();
        assert.equal(table.length, 29);
        assert.deepEqual([...new Set(table.map((p) => p.family))],
                         ["reverb", "space", "time", "pitch", "mastering", "dynamics", "classic"]);
        assert.equal(new Set(table.map((p) => p.bankNumber)).size, 21);

        for (const programme of table) {
            const key = keyOf(programme);
            const panelState = path.join(work, key + ".panel.state");
            const presetState = path.join(presetsDir, "states", key + ".state");
            const home = path.join(work, key + "-home");
            const orbel = startOrbelPanel(home, ["--save-state", panelState]);
            const context = await browser.newContext({ viewport: { width: 1420, height: 860 }, deviceScaleFactor: 1 });
            try {
                const page = await context.newPage();
                const bridge = recordBridgeFrames(page);
                await page.goto(await orbel.url);
                await waitFor("the page to take its first sync", () => page.evaluate(() => window.TovarelOrbel?.state().uiStateReady));
                const since = bridge.mark();
                await loadFromPresetBrowser(page, programme);
                await waitFor(`the plug-in to hold ${key}`, () => {
                    const sync = bridge.received("sorvelParameterSync", since).at(-1);
                    return sync && programme.values.every(([id, value]) => !(id in sync) || approxEqual(sync[id], value, heldPrecision))
                        && sync.uiContext?.programIndex === programme.programme;
                });
                assert.equal(await page.textContent("#programName"), programme.name);
            } finally {
                await context.close();
                await stopOrbelPanel(orbel.child);
            }

            const pushed = await readState(panelState);
            const preset = await readState(presetState);
            assert.equal(Object.keys(preset.values).length, 87, key);
            assert.deepEqual(preset.values, pushed.values, `${key}: parameter values`);
            assert.deepEqual(preset.uiContext, pushed.uiContext, `${key}: the page's view`);
            assert.deepEqual(preset.uiContext, programme.uiContext, key);
            assert.ok((await renderOf(presetState, path.join(work, key + ".preset.wav")))
                .equals(await renderOf(panelState, path.join(work, key + ".panel.wav"))), `${key}: rendered audio`);
        }
    });

    test("a restored preset opens the page on its programme, one per family", async () => {
        const table = (await programmeTable()).filter((p, i, all) => all.findIndex((q) => q.family === p.family) === i);
        assert.equal(table.length, 7);
        for (const programme of table) {
            const key = keyOf(programme);
            const orbel = startOrbelPanel(path.join(work, key + "-opens-home"), ["--state", path.join(presetsDir, "states", key + ".state")]);
            const context = await browser.newContext({ viewport: { width: 1420, height: 860 }, deviceScaleFactor: 1 });
            try {
                const page = await context.newPage();
                await page.goto(await orbel.url);
                await waitFor("the page to take its first sync", () => page.evaluate(() => window.TovarelOrbel?.state().uiStateReady));
                const shown = await page.evaluate(() => {
                    const { familyIndex, bankIndex, programIndex } = window.TovarelOrbel.state();
                    return { familyIndex, bankIndex, programIndex, name: document.getElementById("programName").textContent };
                });
                const { familyIndex, bankIndex, programIndex } = programme.uiContext;
                assert.deepEqual(shown, { familyIndex, bankIndex, programIndex, name: programme.name }, key);
            } finally {
                await context.close();
                await stopOrbelPanel(orbel.child);
            }
        }
    });
});
