// The reverb view: its texts by bank profile and measurement, the measured envelope blended
// in only when it is usable, and payload cleaning that keeps a broken bucket silent.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { usePanelSuite, artifactsDir, defaultSyncValues } from "./support/panel.mjs";

const suite = usePanelSuite();
const withPanel = (body) => suite.withPanel({ prepare: (panel) => recordCanvasTexts(panel.page) }, body);

// Every fillText from now on, with where and how it was drawn.
async function recordCanvasTexts(page) {
    await page.evaluate(() => {
        const prototype = CanvasRenderingContext2D.prototype;
        const fillText = prototype.fillText;
        window.__canvasTexts = [];
        prototype.fillText = function (text, x, y, ...rest) {
            window.__canvasTexts.push({ text: String(text), x, y, font: this.font, colour: String(this.fillStyle), align: this.textAlign });
            return fillText.call(this, text, x, y, ...rest);
        };
    });
}

// The texts of one fresh frame; a resize is the one redraw that changes nothing else.
async function frameTexts(page) {
    return page.evaluate(() => {
        window.__canvasTexts = [];
        window.dispatchEvent(new Event("resize"));
        return window.__canvasTexts;
    });
}

const textOf = (texts, predicate) => texts.find((entry) => predicate(entry.text));
const canvasPixels = (page) => page.evaluate(() => document.getElementById("mainCanvas").toDataURL());
const canvasWidth = (page) => page.evaluate(() => document.getElementById("mainCanvas").getBoundingClientRect().width);

function measurement(levelsDb, extra = {}) {
    return { kind: "measured-dsp-ir", sampleRate: 48000, lengthSeconds: 6.5, bucketCount: levelsDb.length, preDelayMs: 32,
             bassMult: 1.32, levelsDb, peak: 0.42, ...extra };
}

// A decaying envelope from 0 dB to the floor, as the plug-in measures one.
const decayingLevels = (count = 96) => Array.from({ length: count }, (_, i) => -72 * i / (count - 1));

async function sync(panel, changes) {
    const values = await defaultSyncValues(panel.page);
    await panel.deliver("sorvelParameterSync", { engine: 0, engine_b: 0, machine_routing: 0, ...values, ...changes,
                                                 uiContext: null, uiRevision: 0 });
}

test("without a measurement the header reads RT60 TAIL with the bank's profile and the parameter's RT60", async () => {
    await withPanel(async ({ page }) => {
        const texts = await frameTexts(page);
        const w = await canvasWidth(page);
        const header = textOf(texts, (text) => text.endsWith("/ OPEN HALL"));
        assert.deepEqual([header.text, header.x, header.y, header.font, header.colour, header.align],
                         ["RT60 TAIL / OPEN HALL", w - 260, 23, '800 10px "SF Mono", Menlo, monospace', "rgba(245, 240, 228, 0.76)", "center"]);
        const length = textOf(texts, (text) => text.startsWith("REVERB LENGTH"));
        assert.deepEqual([length.text, length.x, length.y, length.font],
                         ["REVERB LENGTH 5.80 sec", w - 270, 42, '800 11px "SF Mono", Menlo, monospace']);

        const shown = texts.map((entry) => entry.text);
        for (const expected of ["RT60 5.80 sec", "STEREO FIELD 78 / CORR 0.35", "SIZE 1.18x / 1x REF", "L", "R", "VOLUME dB",
                                "0", "-12", "-24", "-36", "-48", "-60",
                                "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"])
            assert.ok(shown.includes(expected), `"${expected}" is drawn`);
        assert.ok(texts.every((entry) => entry.align === "center"), "every text of the view is centred on its x");
        await page.screenshot({ path: path.join(artifactsDir, "envelope-synthetic-1420x860.png") });
    });
});

test("each bank draws its profile: plates, rooms, and halls for every other bank", async () => {
    await withPanel(async (panel) => {
        const cases = [
            [3, "Silk Plates", "SILK PLATE"],
            [1, "Close Rooms", "CLOSE ROOM"],
            [5, "Moving Rooms", "CLOSE ROOM"],
            [2, "Angular Reflections", "OPEN HALL"],
            [9, "Mid Band Echoes", "OPEN HALL"],
        ];
        for (const [bankIndex, bankName, profile] of cases) {
            await panel.page.click(`[data-bank-peek="${bankIndex}"]`);
            assert.equal(await panel.text("engineTitle"), bankName);
            const header = textOf(await frameTexts(panel.page), (text) => text.startsWith("RT60 TAIL /"));
            assert.equal(header.text, "RT60 TAIL / " + profile, bankName);
        }
    });
});

test("a measured rtMid of 3.2 shows 3.20 sec whatever RT Mid says, and a usable envelope is blended in", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        const synthetic = await canvasPixels(page);

        await panel.deliver("sorvelImpulseResponse", measurement(decayingLevels(), { rtMid: 3.2 }));
        const texts = await frameTexts(page);
        const shown = texts.map((entry) => entry.text);
        assert.ok(shown.includes("MEASURED DSP IR / OPEN HALL"));
        assert.ok(shown.includes("REVERB LENGTH 3.20 sec"));
        assert.ok(shown.includes("RT60 3.20 sec"));
        assert.equal(await panel.text("visualReadout"), "RT60 5.8 sec / Diffusion 82%", "the readout keeps the parameter");
        assert.notEqual(await canvasPixels(page), synthetic);
        await page.screenshot({ path: path.join(artifactsDir, "envelope-measured-1420x860.png") });
    });
});

test("8 buckets or fewer are not blended in and keep RT60 TAIL, while their rtMid still sets the RT60", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        const synthetic = await canvasPixels(page);

        await panel.deliver("sorvelImpulseResponse", measurement(decayingLevels(8)));
        assert.equal(await canvasPixels(page), synthetic, "the lanes follow the synthetic tail alone");
        assert.ok((await frameTexts(page)).some((entry) => entry.text === "RT60 TAIL / OPEN HALL"));

        await panel.deliver("sorvelImpulseResponse", measurement(decayingLevels(8), { rtMid: 3.2 }));
        const shown = (await frameTexts(page)).map((entry) => entry.text);
        assert.ok(shown.includes("RT60 TAIL / OPEN HALL"));
        assert.ok(shown.includes("REVERB LENGTH 3.20 sec"));

        await panel.deliver("sorvelImpulseResponse", measurement(decayingLevels(9)));
        assert.ok((await frameTexts(page)).some((entry) => entry.text === "MEASURED DSP IR / OPEN HALL"), "9 buckets are usable");
    });
});

test("without a measured rtMid the RT60 shown is RT Mid clamped to 0.25 s or more", async () => {
    await withPanel(async (panel) => {
        await sync(panel, { reverb_rt_mid: 0.2 });
        await panel.deliver("sorvelImpulseResponse", measurement(decayingLevels(), { rtMid: "3.2" }));
        const shown = (await frameTexts(panel.page)).map((entry) => entry.text);
        assert.ok(shown.includes("REVERB LENGTH 0.25 sec"));
        assert.ok(shown.includes("RT60 0.25 sec"));
        assert.ok(shown.every((text) => !text.includes("NaN")));
    });
});

test("Spread 0 reads 0 with a correlation of 0.96, Spread 1 reads 100 with 0.18", async () => {
    await withPanel(async (panel) => {
        for (const [spread, expected] of [[0, "STEREO FIELD 0 / CORR 0.96"], [1, "STEREO FIELD 100 / CORR 0.18"]]) {
            await sync(panel, { reverb_spread: spread });
            assert.ok((await frameTexts(panel.page)).some((entry) => entry.text === expected), expected);
        }
    });
});

test("null and string buckets are kept as -120 dB and drawn as silence", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        const levels = decayingLevels();
        const broken = levels.map((db, i) => (i % 3 === 1 ? null : i % 3 === 2 ? "loud" : db));
        const silent = levels.map((db, i) => (i % 3 === 0 ? db : -120));

        await panel.deliver("sorvelImpulseResponse", measurement(silent, { rtMid: 3.2 }));
        const silentPixels = await canvasPixels(page);
        await panel.deliver("sorvelImpulseResponse", measurement(broken, { rtMid: 3.2 }));
        assert.deepEqual((await panel.state()).impulseMeasurement.levelsDb, silent);
        assert.equal(await canvasPixels(page), silentPixels);

        await panel.deliver("sorvelImpulseResponse", measurement(levels, { rtMid: 3.2 }));
        assert.notEqual(await canvasPixels(page), silentPixels, "the same buckets at their levels draw differently");
    });
});
