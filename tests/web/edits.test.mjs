// What the user sets is what the plug-in gets: a sync from the plug-in that predates the
// page's own edit neither replaces the value on its way out nor the value the next edit
// builds on. A recording bridge stands in for the plug-in; the page's clock is faked, so a
// sync can land exactly between an edit and its emit.
import { test } from "node:test";
import assert from "node:assert/strict";
import { usePanelSuite, defaultSyncValues, approxEqual } from "./support/panel.mjs";

const { withPanel } = usePanelSuite();

async function sync(panel, changes, uiContext = null, uiRevision = 0) {
    const values = await defaultSyncValues(panel.page);
    await panel.deliver("sorvelParameterSync", {
        engine: 0, engine_b: 0, machine_routing: 0, ...values, ...changes, uiContext, uiRevision,
    });
}

const familyValue = (page, familyIndex, name) =>
    page.evaluate(([index, paramName]) => window.TovarelOrbel.paramByName(paramName, window.TovarelOrbel.families[index]).value,
                  [familyIndex, name]);

async function overCanvas(page) {
    const box = await page.locator("#mainCanvas").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

test("a sync landing between a program click and its emit does not replace the chosen values", async () => {
    await withPanel({ clock: true }, async (panel) => {
        const { page } = panel;
        await sync(panel, {});
        await page.click("#programWheel");
        await panel.clearEmitted();

        // Open Halls / Clear holds RT Mid 5.8 x 0.76 x (1 - 0.05 x 2/3) = 4.2611; Warm 5.8 x 0.83 x 0.96667 = 4.6535.
        await page.click("#programWheel");
        assert.equal(await panel.text("programName"), "Open Halls / Warm");
        await sync(panel, { reverb_rt_mid: 4.2611, reverb_size: 1.18 * 0.884 });
        const sent = Object.fromEntries((await panel.parameterEvents()).map((event) => [event.paramId, event]));
        assert.ok(approxEqual(sent.reverb_rt_mid.value, 4.6535), `RT Mid sent ${sent.reverb_rt_mid.value}`);
        assert.ok(approxEqual(sent.reverb_size.value, 1.18 * 0.916), `Size sent ${sent.reverb_size.value}`);
        assert.deepEqual([sent.reverb_rt_mid.bank, sent.reverb_rt_mid.program], [1, 2]);
        assert.ok(approxEqual(await familyValue(page, 0, "RT Mid"), 4.6535), "the page keeps the chosen value");
        assert.equal(await page.textContent("#parameterGrid .param-value"), "4.65 sec");
    });
});

test("ten notches down from -18 dB end at -48 dB whatever late syncs arrive in the burst", async () => {
    await withPanel({ clock: true }, async (panel) => {
        const { page } = panel;
        // A restored project on Dynamics at the defaults: Threshold -18 dB, a notch 60 dB / 20 = 3 dB.
        await sync(panel, { engine: 5 }, { familyIndex: 5, bankIndex: 0, programIndex: 0, editMachine: "a", machineAContext: null }, 1);
        await overCanvas(page);
        await panel.clearEmitted();

        for (let notch = 1; notch <= 10; ++notch) {
            await page.mouse.wheel(0, 100);
            await page.clock.runFor(30);
            // The plug-in echoes each step a notch late, as a loaded machine does.
            await sync(panel, { engine: 5, dynamics_threshold: -18 - 3 * (notch - 1) }, null, 1);
        }
        const sent = (await panel.parameterEvents()).map((event) => event.value);
        assert.deepEqual(sent.map((value) => Math.round(value)), [-21, -24, -27, -30, -33, -36, -39, -42, -45, -48]);
        assert.equal(await familyValue(page, 5, "Threshold"), -48);

        // The plug-in's echo of the last notch follows its late syncs; once settled, it stands.
        await sync(panel, { engine: 5, dynamics_threshold: -48 }, null, 1);
        await page.clock.runFor(400);
        assert.equal(await familyValue(page, 5, "Threshold"), -48);
        // Past the settling time the plug-in's word counts at once: here the host moved it.
        await sync(panel, { engine: 5, dynamics_threshold: -40 }, null, 1);
        assert.equal(await familyValue(page, 5, "Threshold"), -40);
        assert.equal(await page.textContent("#parameterGrid .param-value"), "-40.0 dB");
    });
});

test("a change of the plug-in's own while an edit settles is shown once the edit has settled", async () => {
    await withPanel({ clock: true }, async (panel) => {
        const { page } = panel;
        await sync(panel, {});
        await page.click("#programWheel");
        await page.clock.runFor(100);
        // The plug-in clamps or the host moves Pre Delay 100 ms after the program went out; no sync follows.
        await sync(panel, { reverb_pre_delay: 180 });
        const preDelay = page.locator('#parameterGrid input[data-parameter-id="reverb_pre_delay"]').locator("xpath=..").locator(".param-value");
        assert.notEqual(await preDelay.textContent(), "180 ms", "held while the program settles");
        await page.clock.runFor(300);
        assert.equal(await preDelay.textContent(), "180 ms");
        assert.equal(await familyValue(page, 0, "Pre Delay"), 180);
        assert.deepEqual(await panel.parameterEvents().then((events) => events.filter((e) => e.paramId === "reverb_pre_delay").length), 1,
                         "taking the plug-in's value sends nothing back");
    });
});

test("after a Pitch drag a sync from the step before last leaves the released values shown", async () => {
    await withPanel({ clock: true }, async (panel) => {
        const { page } = panel;
        await sync(panel, { engine: 3 }, { familyIndex: 3, bankIndex: 0, programIndex: 0, editMachine: "a", machineAContext: null }, 1);
        const box = await page.locator("#mainCanvas").boundingBox();
        const at = (nx, ny) => [box.x + nx * box.width, box.y + ny * box.height];
        await page.mouse.move(...at(0.5, 0.5));
        await page.mouse.down();
        const steps = [[0.6, 0.4], [0.7, 0.3], [0.8, 0.2]];
        const shown = [];
        for (const [nx, ny] of steps) {
            await page.mouse.move(...at(nx, ny));
            await page.clock.runFor(30);
            shown.push([await familyValue(page, 3, "Doppler Speed"), await familyValue(page, 3, "Pitch")]);
        }
        await page.mouse.up();
        const [speedBeforeLast, pitchBeforeLast] = shown.at(-2);
        await sync(panel, { engine: 3, pitch_doppler_speed: speedBeforeLast, pitch_pitch: pitchBeforeLast }, null, 1);
        assert.deepEqual([await familyValue(page, 3, "Doppler Speed"), await familyValue(page, 3, "Pitch")], shown.at(-1));
        const pitchCard = page.locator('#parameterGrid input[data-parameter-id="pitch_pitch"]').locator("xpath=..").locator(".param-value");
        assert.equal(await pitchCard.textContent(), Math.round(shown.at(-1)[1]) + " st");
    });
});
