// What the panel does with the plug-in's sync: restoring the UI context, taking values in
// place without echo, the machine controls and their settling window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { usePanelSuite, defaultSyncValues } from "./support/panel.mjs";

const { withPanel } = usePanelSuite();

// A sync as the plug-in sends it: every synced value, then the UI context and revision.
async function sync(panel, changes, uiContext = null, uiRevision = 0) {
    const values = await defaultSyncValues(panel.page);
    await panel.deliver("sorvelParameterSync", {
        engine: 0, engine_b: 0, machine_routing: 0, ...values, ...changes, uiContext, uiRevision,
    });
}

const cardValue = (page, id) => page.locator(`#parameterGrid input[data-parameter-id="${id}"]`)
    .locator("xpath=..").locator(".param-value").textContent();

test("the first sync without a stored context shows machine A's engine as restored settings", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await sync(panel, { engine: 5, engine_b: 3, machine_routing: 1, dynamics_threshold: -30 });
        await panel.flush();

        assert.deepEqual([await panel.text("familyName"), await panel.text("programName"), await panel.text("lcdProgram")],
                         ["Dynamics", "Restored settings", "BANK 10 / ENVELOPE CONTROL / RESTORED SETTINGS"]);
        assert.equal(await cardValue(page, "dynamics_threshold"), "-30.0 dB");
        assert.equal(await panel.text("machineB"), "B · TIME");
        assert.equal(await page.getAttribute("#machineB", "class"), "hardware-button is-on");
        assert.equal(await page.getAttribute("#machineA", "class"), "hardware-button is-on");
        assert.equal(await panel.text("routeToggle"), "PARALLEL");

        assert.deepEqual(await panel.emitted("sorvelParameterChanged"), [], "a sync is never echoed");
        const contexts = await panel.emitted("drovenaUiContext");
        assert.ok(contexts.length >= 1);
        assert.deepEqual(contexts.at(-1), { familyIndex: 5, bankIndex: 0, programIndex: 0, editMachine: "a",
                                            machineAContext: null, presetLabelKnown: false });
        assert.equal((await panel.state()).uiStateReady, true);
    });
});

test("a stored program index of 12 restores program 1 as restored settings; the wheel then loads program 2", async () => {
    await withPanel({}, async (panel) => {
        const stored = { familyIndex: 0, bankIndex: 0, programIndex: 12, editMachine: "a", machineAContext: null, presetLabelKnown: true };
        await sync(panel, {}, stored, 4);
        assert.deepEqual([await panel.text("programName"), await panel.text("programMeta")], ["Restored settings", "Bank 01 / PGM 1"]);
        await panel.clearEmitted();
        await panel.page.click("#programWheel");
        assert.deepEqual([await panel.text("programName"), await panel.text("programMeta")], ["Open Halls / Clear", "Bank 01 / PGM 2"]);
        const events = await panel.parameterEvents();
        assert.equal(events.length, 16);
        assert.ok(events.every((e) => e.program === 1 && e.bank === 1));
        assert.equal((await panel.emitted("drovenaUiContext")).at(-1).presetLabelKnown, true);
    });
});

test("a restoring sync takes the stored context field by field", async () => {
    const cases = [
        { why: "a complete context on machine B",
          stored: { familyIndex: 6, bankIndex: 3, programIndex: 9, editMachine: "b",
                    machineAContext: { familyIndex: 0, bankIndex: 4, programIndex: 2 }, presetLabelKnown: true },
          changes: { engine: 0, engine_b: 7 },
          expected: { familyIndex: 6, bankIndex: 3, programIndex: 9, editMachine: "b",
                      machineAContext: { familyIndex: 0, bankIndex: 4, programIndex: 2 }, presetLabelKnown: true } },
        { why: "an unknown family falls back to machine A's engine, rounded",
          stored: { familyIndex: 9, bankIndex: 1, programIndex: 1 },
          changes: { engine: 2.6 },
          expected: { familyIndex: 3, bankIndex: 1, programIndex: 1, editMachine: "a", machineAContext: null, presetLabelKnown: true } },
        { why: "a bank past the family's banks, a label flagged unknown, a parked place with a bad program",
          stored: { familyIndex: 1, bankIndex: 5, programIndex: 3, editMachine: "B", presetLabelKnown: false,
                    machineAContext: { familyIndex: 0, bankIndex: 0, programIndex: 10 } },
          changes: {},
          expected: { familyIndex: 1, bankIndex: 0, programIndex: 3, editMachine: "a", machineAContext: null, presetLabelKnown: false } },
        { why: "a context that is not an object, with no engine",
          stored: "garbage",
          changes: { engine: "x" },
          expected: { familyIndex: 0, bankIndex: 0, programIndex: 0, editMachine: "a", machineAContext: null, presetLabelKnown: false } },
        { why: "fractional indices are not valid",
          stored: { familyIndex: 2, bankIndex: 1.5, programIndex: 0.5 },
          changes: {},
          expected: { familyIndex: 2, bankIndex: 0, programIndex: 0, editMachine: "a", machineAContext: null, presetLabelKnown: false } },
    ];
    await withPanel({}, async (panel) => {
        let revision = 10;
        for (const c of cases) {
            await sync(panel, c.changes, c.stored, ++revision);
            const state = await panel.state();
            const restored = Object.fromEntries(Object.keys(c.expected).map((key) => [key, state[key]]));
            assert.deepEqual(restored, c.expected, c.why);
        }
    });
});

test("later syncs move sliders in place, never echo, and leave a focused slider's thumb alone", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await sync(panel, {});
        await panel.clearEmitted();
        const sizeSlider = page.locator('#parameterGrid input[data-parameter-id="reverb_size"]');
        const rtSlider = page.locator('#parameterGrid input[data-parameter-id="reverb_rt_mid"]');
        await sizeSlider.evaluate((slider) => { slider.dataset.marker = "kept"; });

        await sync(panel, { reverb_size: 1.5, reverb_rt_mid: 99 });
        assert.equal(await sizeSlider.inputValue(), "1.5");
        assert.equal(await sizeSlider.getAttribute("data-marker"), "kept", "the grid is not rebuilt");
        assert.equal(await cardValue(page, "reverb_size"), "1.50 x");
        assert.equal(await cardValue(page, "reverb_rt_mid"), "24.0 sec", "clamped into the page's range");
        assert.equal(await panel.text("visualReadout"), "RT60 24.0 sec / Diffusion 82%");

        await rtSlider.focus();
        await sync(panel, { reverb_size: 1.5, reverb_rt_mid: 10 });
        assert.equal(await rtSlider.inputValue(), "24", "the thumb stays under the user's hand");
        assert.equal(await cardValue(page, "reverb_rt_mid"), "10.0 sec");

        // Malformed values are skipped one by one, and a sync about a family not shown changes nothing here.
        const gridBefore = await page.innerHTML("#parameterGrid");
        await sync(panel, { reverb_size: "1.2", reverb_rt_mid: null, space_width: 0.1 });
        await panel.deliver("sorvelParameterSync", [1, 2, 3]);
        await panel.deliver("sorvelParameterSync", null);
        assert.equal(await page.innerHTML("#parameterGrid"), gridBefore);
        assert.equal(await page.evaluate(() => window.TovarelOrbel.families[1].params[2].value), 0.1);

        await panel.flush();
        assert.deepEqual(await panel.emitted("sorvelParameterChanged"), []);
        assert.deepEqual(await panel.emitted("drovenaUiContext"), [], "in-place updates do not redraw the panel");
    });
});

test("machine controls ignore syncs for 400 ms after a local click, then follow them", async () => {
    await withPanel({ clock: true }, async (panel) => {
        const { page } = panel;
        // The page is a few ms old: no local touch yet, so the first sync is taken whole.
        assert.ok(await page.evaluate(() => performance.now()) < 400);
        await sync(panel, { machine_routing: 1 });
        assert.equal(await panel.text("routeToggle"), "PARALLEL");
        await page.click("#familyWheel");
        await page.click("#programWheel");
        await page.click("#programWheel");
        assert.equal(await panel.text("programName"), "Angular Reflections / Warm");

        await page.click("#machineB");
        await page.click("#programWheel");
        await page.click("#routeToggle");
        assert.equal(await panel.text("machineB"), "B · SPACE");
        assert.equal(await panel.text("programName"), "Angular Reflections / Wide");
        assert.equal(await panel.text("routeToggle"), "SERIAL");
        await page.clock.runFor(300);
        await sync(panel, { engine_b: 3, machine_routing: 1 });
        assert.equal(await panel.text("machineB"), "B · SPACE", "300 ms after the click the old value is ignored");
        assert.equal(await panel.text("routeToggle"), "SERIAL");

        await page.clock.runFor(200);
        await sync(panel, { engine_b: 3, machine_routing: 1 });
        assert.equal(await panel.text("machineB"), "B · TIME", "500 ms after the click the plug-in's value is taken");
        assert.equal(await panel.text("routeToggle"), "PARALLEL");
        assert.equal(await panel.text("familyName"), "Space", "machine B's engine never moves the wheel");

        // B switched off by the plug-in while B is edited: back to machine A and its place.
        await sync(panel, { engine_b: 0 });
        assert.deepEqual([await panel.text("familyName"), await panel.text("programName"), await panel.text("machineB")],
                         ["Space", "Angular Reflections / Warm", "ENGINE B"]);
        const state = await panel.state();
        assert.deepEqual([state.editMachine, state.machineBEngine, state.machineAContext], ["a", 0, null]);
    });
});

test("a restored context on machine B while B is off edits machine A; the next program click leaves B off", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        const stored = { familyIndex: 2, bankIndex: 0, programIndex: 3, editMachine: "b",
                         machineAContext: { familyIndex: 5, bankIndex: 1, programIndex: 4 }, presetLabelKnown: true };
        await sync(panel, { engine: 5, engine_b: 0 }, stored, 3);
        const state = await panel.state();
        assert.deepEqual([state.editMachine, state.machineBEngine, state.familyIndex, state.bankIndex, state.programIndex],
                         ["a", 0, 5, 1, 4], "machine A's parked place");
        assert.equal(await panel.text("machineB"), "ENGINE B");
        assert.equal(await page.getAttribute("#machineB", "class"), "hardware-button");

        await panel.clearEmitted();
        await page.click("#programWheel");
        const events = await panel.parameterEvents();
        assert.deepEqual(events.filter((event) => event.paramId.startsWith("engine")).map((event) => [event.paramId, event.value]),
                         [["engine", 5]]);
        assert.equal(await panel.text("machineB"), "ENGINE B");
        assert.equal((await panel.emitted("drovenaUiContext")).at(-1).editMachine, "a");
    });
});
