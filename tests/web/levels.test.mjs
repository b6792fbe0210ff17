// Meter levels and the capture sampler's state as the plug-in reports them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { usePanelSuite } from "./support/panel.mjs";

const { withPanel } = usePanelSuite();

const meters = (page) => page.$$eval(".meter", (list) => list.map((meter) =>
    [meter.querySelector(".meter-cover").style.height, meter.querySelector("em").textContent]));

test("levels paint covers and readouts on the first two inputs and outputs", async () => {
    await withPanel({ clock: true }, async (panel) => {
        const { page } = panel;
        // peak 0.5 is -6.02 dB: 18 + 0.02 / 6 x 18 = 18.1 % covered
        await panel.deliver("sorvelLevels", { inL: 0.5, inR: 1, outL: 0, outR: "loud", gr: 7 });
        assert.deepEqual(await meters(page), [
            ["18.1%", "-6.0"], ["0%", "0.0"], ["100%", "-∞"], ["100%", "-∞"], ["100%", "-∞"], ["100%", "-∞"],
        ]);
        assert.equal(await page.evaluate(() => window.liveGrDb), 7);

        // 0.1 is -20 dB: 36 + 8 / 12 x 24 = 52 %; 0.32 is -9.9 dB (18 + 3.9 / 6 x 18 = 29.7 %),
        // still one decimal; 2.0 is +6.0 dB
        await panel.deliver("sorvelLevels", { inL: 0.1, inR: 0.32, outL: 2, outR: 0.000016 });
        assert.equal(await page.evaluate(() => window.liveGrDb), 0);
        await page.clock.runFor(66);
        assert.deepEqual((await meters(page)).slice(0, 4), [["52%", "-20"], ["29.7%", "-9.9"], ["0%", "6.0"], ["100%", "-∞"]]);

        await panel.deliver("sorvelLevels", "not an object");
        await page.clock.runFor(200);
        assert.equal((await meters(page))[0][1], "-20");
    });
});

test("meters paint at most every 66 ms, each frame the loudest peak since the last, and rest on the last event", async () => {
    await withPanel({ clock: true }, async (panel) => {
        const { page } = panel;
        const output1 = async () => (await meters(page))[2];
        const at = (outL) => ({ inL: 0, inR: 0, outL, outR: 0, gr: 0 });

        await panel.deliver("sorvelLevels", at(0.1));
        assert.deepEqual(await output1(), ["52%", "-20"], "the first event after a pause paints at once");
        await page.clock.runFor(33);
        await panel.deliver("sorvelLevels", at(1));
        await panel.deliver("sorvelLevels", at(0.05));
        assert.deepEqual(await output1(), ["52%", "-20"], "within the frame nothing paints");
        await page.clock.runFor(33);
        assert.deepEqual(await output1(), ["0%", "0.0"], "the frame holds the loudest peak");
        // 0.05 is -26.02 dB: 60 + 2.02 / 24 x 28 = 62.4 %
        await page.clock.runFor(66);
        assert.deepEqual(await output1(), ["62.4%", "-26"], "with no event after it, the last one stays");
        await page.clock.runFor(1000);
        assert.deepEqual(await output1(), ["62.4%", "-26"]);
    });
});

test("a capture that ends by itself unlatches REC once and shows the held length", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await page.click("#familyWheel");
        await page.click("#familyWheel");
        await page.click('#bankPeek button:text-is("07")');
        await page.click('[data-sampler="rec"]');
        await panel.clearEmitted();
        const rec = page.locator('[data-sampler="rec"]');

        await panel.deliver("sorvelSamplerState", { state: 1, seconds: 0 });
        assert.equal(await rec.textContent(), "ARMED");
        await panel.deliver("sorvelSamplerState", { state: 2, seconds: 0 });
        assert.equal(await rec.textContent(), "● REC...");
        await panel.deliver("sorvelSamplerState", { state: 3, seconds: 2.04 });
        assert.equal(await rec.textContent(), "REC (2.0s 저장됨)");
        assert.equal(await rec.getAttribute("class"), "sampler-button");
        await panel.deliver("sorvelSamplerState", { state: 3, seconds: 2.04 });
        assert.deepEqual((await panel.parameterEvents()).map((e) => [e.paramId, e.value]), [["sampler_record", 0]]);

        // Sampler values from a sync land in place on the shown cards.
        await panel.deliver("sorvelParameterSync", { sampler_length: 5, sampler_record: 1, uiContext: null, uiRevision: -1 });
        assert.equal(await rec.getAttribute("class"), "sampler-button is-active is-rec");
        assert.equal(await page.locator('input[data-parameter-id="sampler_length"]').inputValue(), "5");
        assert.equal(await page.locator(".param-value").first().textContent(), "5.00 s");
    });
});

test("a busy sampler behind another bank is announced on the LCD until it stops", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await panel.deliver("sorvelSamplerState", { state: 1, seconds: 0 });
        assert.equal(await panel.text("lcdStatus"), "SAMPLER ACTIVE - BANK 07 TO STOP");
        await page.click("#programWheel");
        assert.equal(await panel.text("lcdStatus"), "SAMPLER ACTIVE - BANK 07 TO STOP");

        await page.click('[data-action="help"]');
        await panel.deliver("sorvelSamplerState", { state: 0, seconds: 0 });
        assert.equal(await panel.text("lcdStatus"), "HOVER OVER A CONTROL FOR HELP");
        await page.click('[data-action="help"]');
        assert.equal(await panel.text("lcdStatus"), "WHEEL OVER FAMILY OR PROGRAM TO CHANGE");
    });
});

test("a held sample is not a busy sampler: after a capture the LCD leaves bank 07 quiet, there and back and on another family", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await page.click("#familyWheel");
        await page.click("#familyWheel");
        await page.click('#bankPeek button:text-is("07")');
        await page.click('[data-sampler="rec"]');
        for (const state of [1, 2, 3])
            await panel.deliver("sorvelSamplerState", { state, seconds: state === 3 ? 2.04 : 0 });

        const quiet = "WHEEL OVER FAMILY OR PROGRAM TO CHANGE";
        const places = [
            ["bank 05", () => page.click('#bankPeek button:text-is("05")')],
            ["bank 07 again", () => page.click('#bankPeek button:text-is("07")')],
            ["bank 08", () => page.click('#bankPeek button:text-is("08")')],
            ["Pitch", () => page.click("#familyWheel")],
            ["Reverb", async () => { for (let i = 0; i < 5; ++i) await page.click("#familyWheel"); }],
        ];
        for (const [where, go] of places) {
            await go();
            assert.equal(await panel.text("lcdStatus"), quiet, where);
        }
        await panel.deliver("sorvelSamplerState", { state: 3, seconds: 2.04 });
        assert.equal(await panel.text("lcdStatus"), quiet, "a repeated held state");

        // Playing the held sample behind another bank still sounds, so it is announced.
        await panel.deliver("sorvelParameterSync", { sampler_play: 1, uiContext: null, uiRevision: -1 });
        await panel.deliver("sorvelSamplerState", { state: 3, seconds: 2.04 });
        assert.equal(await panel.text("lcdStatus"), "SAMPLER ACTIVE - BANK 07 TO STOP");
    });
});
