// The real page against the real plug-in: `orbel panel` runs the processor and the editor's
// bridge headlessly, and the page talks to it over the loopback server's WebSocket. The test
// watches that socket from the browser's side, so it sees exactly what crosses the bridge.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { launchBrowser, artifactsDir, approxEqual } from "./support/panel.mjs";
import { orbelMissing, startOrbelPanel, stopOrbelPanel, waitFor, recordBridgeFrames, emitToPlugin } from "./support/orbel.mjs";
import { FAMILY_PARAMETER_IDS } from "./support/parameterIds.mjs";

const heldPrecision = 1e-5;

const SYNCED_IDS = [
    "engine", "engine_b", "machine_routing",
    ...FAMILY_PARAMETER_IDS,
    "sampler_enable", "sampler_position", "sampler_channels", "sampler_length", "sampler_trigger",
    "sampler_threshold", "sampler_mark", "sampler_rate", "sampler_fade", "sampler_record", "sampler_play",
    "sampler_mix",
    "inputGain", "outputGain", "diagnosticMode", "diagnosticFrequency", "diagnosticLevel",
];

// The processor's reverb defaults. It holds every value as a 32-bit normalised float, so a
// value comes back within a few float steps of the range, not bit for bit.
const REVERB_DEFAULTS = {
    reverb_rt_mid: 5.8, reverb_size: 1.18, reverb_shape: 0.62, reverb_spread: 0.78, reverb_pre_delay: 32,
    reverb_diffusion: 0.82, reverb_bass_mult: 1.32, reverb_high_cut: 6600, reverb_chorus: 0.2,
    reverb_random: 0, reverb_mix: 0.36,
};

const cardValue = (page, id) => page.locator(`#parameterGrid input[data-parameter-id="${id}"]`)
    .locator("xpath=..").locator(".param-value").textContent();

describe("the panel against orbel panel", { skip: orbelMissing }, () => {
    let home, orbel, panelUrl, browser, page, bridge;
    const pageErrors = [];

    before(async () => {
        home = await mkdtemp(path.join(os.tmpdir(), "orbel-e2e-home-"));
        orbel = startOrbelPanel(home);
        panelUrl = await orbel.url;
        browser = await launchBrowser();
        const context = await browser.newContext({ viewport: { width: 1420, height: 860 }, deviceScaleFactor: 1 });
        page = await context.newPage();
        page.on("pageerror", (error) => pageErrors.push(error.message));
        bridge = recordBridgeFrames(page);
        await page.goto(panelUrl);
        await page.waitForFunction(() => window.TovarelOrbel !== undefined);
    });

    after(async () => {
        await browser?.close();
        if (orbel)
            await stopOrbelPanel(orbel.child);
        if (home)
            await rm(home, { recursive: true, force: true });
    });

    test("the panel's address answers only with its token", async () => {
        const withToken = new URL(panelUrl);
        const root = `${withToken.protocol}//${withToken.host}/`;
        const wrongToken = root + "0".repeat(withToken.pathname.length - 2) + "/";
        assert.equal((await fetch(panelUrl)).status, 200);
        assert.equal((await fetch(root)).status, 403);
        assert.equal((await fetch(root + "index.html")).status, 403);
        assert.equal((await fetch(wrongToken)).status, 403);
    });

    test("a newly opened page receives the plug-in's first sync unprompted", async () => {
        await waitFor("the first sorvelParameterSync", () => bridge.received("sorvelParameterSync").length > 0, 10000);
    });

    test("the sync through the bridge carries the processor's defaults and the page shows them", async () => {
        const [sync] = await waitFor("a sorvelParameterSync", () => {
            const syncs = bridge.received("sorvelParameterSync");
            return syncs.length > 0 && syncs;
        });

        assert.deepEqual(Object.keys(sync), [...SYNCED_IDS, "uiContext", "uiRevision"]);
        assert.equal(sync.uiContext, null);
        assert.equal(sync.uiRevision, 0);
        assert.deepEqual([sync.engine, sync.engine_b, sync.machine_routing], [0, 0, 0]);
        for (const [id, value] of Object.entries(REVERB_DEFAULTS))
            assert.ok(approxEqual(sync[id], value, heldPrecision), `${id}: ${sync[id]}, expected ${value}`);

        await waitFor("the page to take its first sync", async () => (await page.evaluate(() => window.TovarelOrbel.state())).uiStateReady);
        assert.deepEqual([await page.textContent("#familyName"), await page.textContent("#programName"), await page.textContent("#lcdProgram")],
                         ["Reverb", "Restored settings", "BANK 01 / OPEN HALLS / RESTORED SETTINGS"]);
        assert.equal(await cardValue(page, "reverb_pre_delay"), "32 ms");
        assert.deepEqual(bridge.sent("drovenaUiContext").at(-1), { familyIndex: 0, bankIndex: 0, programIndex: 0, editMachine: "a",
                                                                   machineAContext: null, presetLabelKnown: false });

        const [envelope] = await waitFor("a sorvelImpulseResponse", () => {
            const envelopes = bridge.received("sorvelImpulseResponse");
            return envelopes.length > 0 && envelopes;
        });
        assert.equal(envelope.kind, "measured-dsp-ir");
        assert.equal(envelope.bucketCount, 96);
        assert.equal(envelope.levelsDb.length, 96);
        assert.ok(envelope.levelsDb.every((db) => db >= -72 && db <= 0), "every bucket within -72 to 0 dB");
        assert.equal(Math.max(...envelope.levelsDb), 0, "the loudest bucket is the reference");
        assert.ok(approxEqual(envelope.preDelayMs, 32, heldPrecision));
        assert.ok(approxEqual(envelope.rtMid, 5.8, heldPrecision));
        await waitFor("the page to keep the envelope", () =>
            page.evaluate(() => window.TovarelOrbel.state().impulseMeasurement?.levelsDb?.length === 96));
        assert.deepEqual(pageErrors, []);
    });

    test("edits from the page reach the processor and come back in its sync, clamped into range", async () => {
        const start = bridge.mark();
        await page.click("#programWheel");
        assert.equal(await page.textContent("#programName"), "Open Halls / Clear");
        const pushed = await waitFor("the program's eleven reverb values on the bridge", () => {
            const sent = bridge.sent("sorvelParameterChanged", start).filter((event) => event.paramId.startsWith("reverb_"));
            return sent.length >= 11 && sent.slice(0, 11);
        });
        assert.ok(pushed.some((event) => !approxEqual(event.value, REVERB_DEFAULTS[event.paramId], heldPrecision)),
                  "program 2 differs from the defaults");

        const sync = await waitFor("a sync carrying the program", () =>
            bridge.received("sorvelParameterSync", start).find((payload) =>
                pushed.every((event) => approxEqual(payload[event.paramId], event.value, heldPrecision))));
        assert.equal(sync.engine, 0);
        const preDelayText = Math.round(sync.reverb_pre_delay) + " ms";
        await waitFor(`the Pre Delay card to read ${preDelayText}`, async () => (await cardValue(page, "reverb_pre_delay")) === preDelayText);
        assert.equal(await page.textContent("#programName"), "Open Halls / Clear", "a plain sync keeps the program shown");

        // Out of range: the processor's range clamps it, and the page shows what the processor holds.
        const beforeClamp = bridge.mark();
        await emitToPlugin(page, "sorvelParameterChanged", { paramId: "reverb_pre_delay", value: 250 });
        await waitFor("a sync with the pre-delay clamped to 180", () =>
            bridge.received("sorvelParameterSync", beforeClamp).some((payload) => payload.reverb_pre_delay === 180));
        await waitFor("the Pre Delay card to read 180 ms", async () => (await cardValue(page, "reverb_pre_delay")) === "180 ms");
        const envelope = await waitFor("an envelope rendered with the clamped pre-delay", () =>
            bridge.received("sorvelImpulseResponse", beforeClamp).find((payload) => payload.preDelayMs === 180));
        assert.equal(envelope.levelsDb.length, 96);
        await waitFor("the page to take that envelope", () =>
            page.evaluate(() => window.TovarelOrbel.state().impulseMeasurement?.preDelayMs === 180));

        await page.screenshot({ path: path.join(artifactsDir, "bridge-panel-1420x860.png") });
        assert.deepEqual(pageErrors, []);
    });

    test("a report saved from the page lands under the user's application data with its attachment", async () => {
        const attachment = Buffer.from("pre-delay 250 ms came back as 180 ms\n", "utf8");
        const report = {
            kind: "report",
            title: "",
            details: "The envelope view redraws after a clamped pre-delay.",
            attachments: [{ name: "trace.txt", data: attachment.toString("base64") }],
            context: { family: "reverb", bank: 1, program: 1, parameters: [{ id: "reverb_pre_delay", value: 180 }] },
        };
        const start = bridge.mark();
        await emitToPlugin(page, "drovenaSaveFeedback", report);
        const [saved] = await waitFor("drovenaFeedbackSaved", () => {
            const answers = bridge.received("drovenaFeedbackSaved", start);
            return answers.length > 0 && answers;
        });

        assert.deepEqual([saved.ok, saved.error], [true, ""]);
        const feedbackRoot = path.join(home, ".config", "Tovarel", "Drovena", "Feedback");
        assert.equal(path.dirname(saved.path), feedbackRoot);
        assert.match(path.basename(saved.path), /^\d{8}-\d{6}-[0-9a-f]{32}$/);
        assert.deepEqual((await readdir(saved.path)).sort(), ["attachment-1-trace.txt", "report.json"]);
        assert.deepEqual(await readFile(path.join(saved.path, "attachment-1-trace.txt")), attachment);
        const written = JSON.parse(await readFile(path.join(saved.path, "report.json"), "utf8"));
        assert.deepEqual(written, { kind: report.kind, title: report.title, details: report.details, context: report.context,
                                    product: "Tovarel Orbel", version: "260928.2250" });
        assert.deepEqual(pageErrors, []);
    });

    test("the error report form saves its text and a dropped file into a report folder", async () => {
        const attachment = "seen at 1420 x 860 with the pre-delay at 180 ms\n";
        await page.click('[data-action="error"]');
        await page.fill("#modal textarea", "  Saved through the form.  ");
        await page.evaluate((text) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([text], "panel notes.txt"));
            document.querySelector("#modal .drop-zone")
                .dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, attachment);
        await page.click("[data-save-feedback]");
        const shown = await waitFor("the plug-in's answer in the form", async () => {
            const text = await page.textContent("#feedbackStatus");
            return text !== "Saving..." && text;
        });

        assert.match(shown, /^Saved on this Mac: /);
        const folder = shown.slice("Saved on this Mac: ".length);
        assert.equal(path.dirname(folder), path.join(home, ".config", "Tovarel", "Drovena", "Feedback"));
        assert.deepEqual((await readdir(folder)).sort(), ["attachment-1-panel notes.txt", "report.json"]);
        assert.equal(await readFile(path.join(folder, "attachment-1-panel notes.txt"), "utf8"), attachment);
        const written = JSON.parse(await readFile(path.join(folder, "report.json"), "utf8"));
        assert.deepEqual([written.kind, written.title, written.details], ["report", "", "Saved through the form."]);
        assert.deepEqual([written.context.family, written.context.bank], ["Reverb", "Open Halls"]);
        assert.equal(written.context.parameters.find((p) => p.id === "reverb_pre_delay").value, 180);
        await page.click("#modal [data-close]");
        assert.deepEqual(pageErrors, []);
    });
});
