// What the panel sends to the plug-in: program pushes in order, machine and routing
// controls, slider edits. A recording bridge stands in for the plug-in.
import { test } from "node:test";
import assert from "node:assert/strict";
import { usePanelSuite, approxEqual } from "./support/panel.mjs";
import { FAMILY_PARAMETER_IDS } from "./support/parameterIds.mjs";

const { withPanel } = usePanelSuite();

async function wheelBack(page, id) {
    await page.hover("#" + id);
    await page.mouse.wheel(0, -120);
}

async function showFamily(page, name) {
    for (let i = 0; i < 7 && (await page.textContent("#familyName")) !== name; ++i)
        await page.click("#familyWheel");
    assert.equal(await page.textContent("#familyName"), name);
}

const clickBank = (page, number) => page.click(`#bankPeek button:text-is("${String(number).padStart(2, "0")}")`);

const REVERB_IDS = FAMILY_PARAMETER_IDS.filter((id) => id.startsWith("reverb_"));
const SAMPLER_IDS = ["sampler_length", "sampler_rate", "sampler_trigger", "sampler_threshold",
                     "sampler_mark", "sampler_fade", "sampler_channels", "sampler_mix"];

test("the start render sends nothing until the plug-in's first sync", async () => {
    await withPanel(async (panel) => {
        await panel.flush();
        assert.deepEqual(await panel.emitted(), []);
        assert.deepEqual(await panel.page.evaluate(() => window.__bridgeRecorder.listenedEvents()),
                         ["sorvelParameterSync", "sorvelLevels", "sorvelSamplerState", "sorvelImpulseResponse", "drovenaFeedbackSaved"]);
    });
});

test("a Reverb program goes out as 16 events: engine, sampler, generator, then the eleven values", async () => {
    await withPanel(async (panel) => {
        await clickBank(panel.page, 1);
        const events = await panel.parameterEvents();
        assert.deepEqual(events.map((e) => [e.paramId, e.value]).slice(0, 5),
                         [["engine", 0], ["sampler_enable", 0], ["sampler_record", 0], ["sampler_play", 0], ["diagnosticMode", 0]]);
        assert.deepEqual(events.slice(5).map((e) => e.paramId), REVERB_IDS);
        assert.deepEqual(events[0], { paramId: "engine", value: 0, name: "Engine", family: "reverb", bank: 1, program: 0 });
        assert.deepEqual(events[1], { paramId: "sampler_enable", value: 0, name: "sampler_enable", family: "reverb", bank: 1, program: 0 });
        assert.deepEqual(Object.keys(events[5]), ["paramId", "value", "name", "family", "bank", "program"]);
        assert.equal(events[5].name, "RT Mid");
        assert.ok(approxEqual(events[5].value, 3.8686), `RT Mid ${events[5].value}`);
        assert.equal(events[12].name, "High Cut");
        assert.ok(approxEqual(events[12].value, 5853.1), `High Cut ${events[12].value}`);

        // The render between synthesis and push shows the new values first.
        assert.equal(await panel.page.textContent("#parameterGrid .param-value"), "3.87 sec");

        // Bank 11, program 10 by wheeling back from program 1.
        await clickBank(panel.page, 11);
        await panel.clearEmitted();
        await wheelBack(panel.page, "programWheel");
        assert.equal(await panel.text("programName"), "Drifting Halls / Floating");
        const bank11 = Object.fromEntries((await panel.parameterEvents()).map((e) => [e.paramId, e]));
        assert.equal(bank11.reverb_rt_mid.program, 9);
        assert.equal(bank11.reverb_rt_mid.bank, 11);
        assert.ok(approxEqual(bank11.reverb_rt_mid.value, 7.7836));
        assert.ok(approxEqual(bank11.reverb_random.value, 0.7));
        assert.ok(approxEqual(bank11.reverb_pre_delay.value, 70.58));
        // Every Reverb render asks for a fresh impulse response.
        assert.deepEqual((await panel.emitted("sorvelRequestImpulseResponse")).at(-1), { family: "reverb" });
    });
});

test("family pushes carry the engine of the family they were chosen under", async () => {
    const cases = [
        { family: "Time", bank: 5, program: 1, engine: 2,
          values: { time_delay_a: 101.6, time_delay_b: 188.64, time_feedback_a: 0.31517 } },
        { family: "Mastering", bank: 9, program: 1, engine: 4,
          values: { mastering_eq_freq: 20, mastering_eq_q: 0.2, mastering_l_r_swap: 0 } },
        { family: "Dynamics", bank: 16, program: 10, engine: 5,
          values: { dynamics_threshold: -54, dynamics_ratio: 15.9, dynamics_attack: 58, dynamics_release: 1020,
                    dynamics_knee: 0.23, dynamics_gate: -25, dynamics_sidechain: 2680, dynamics_makeup: 9.5 } },
        { family: "Time", bank: 8, program: 1, engine: 2, values: {} },
        { family: "Pitch", bank: 8, program: 1, engine: 3, values: {} },
    ];
    await withPanel(async (panel) => {
        for (const c of cases) {
            await showFamily(panel.page, c.family);
            await clickBank(panel.page, c.bank);
            if (c.program === 10) {
                await panel.clearEmitted();
                await wheelBack(panel.page, "programWheel");
            }
            const events = await panel.parameterEvents();
            const last = events.slice(-20);
            const engine = last.findLast((e) => e.paramId === "engine");
            assert.equal(engine.value, c.engine, `${c.family} bank ${c.bank}`);
            const familyId = c.family.toLowerCase();
            assert.ok(last.filter((e) => e.paramId.startsWith(familyId + "_")).length >= 8, `${c.family} values sent`);
            const byId = Object.fromEntries(last.map((e) => [e.paramId, e.value]));
            for (const [id, expected] of Object.entries(c.values))
                assert.ok(approxEqual(byId[id], expected), `${c.family} bank ${c.bank}: ${id} = ${byId[id]}, expected ${expected}`);
            await panel.clearEmitted();
        }
    });
});

test("the capture bank pushes its sampler set; choosing a program unlatches REC", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await showFamily(page, "Time");
        await panel.clearEmitted();
        await clickBank(page, 7);
        const events = await panel.parameterEvents();
        assert.deepEqual(events.map((e) => e.paramId),
                         ["engine", "sampler_enable", "sampler_record", "sampler_play", "diagnosticMode", ...SAMPLER_IDS]);
        assert.deepEqual(events.map((e) => e.value), [2, 1, 0, 0, 0, 2, 100, 1, -24, 4, 5, 1, 1]);
        assert.equal(events[5].name, "Length");
        assert.equal(await page.locator("#parameterGrid .sampler-button").count(), 2);

        await page.click('[data-sampler="rec"]');
        assert.equal(await page.getAttribute('[data-sampler="rec"]', "class"), "sampler-button is-active is-rec");
        await page.click('[data-sampler="play"]');
        assert.equal(await page.textContent('[data-sampler="play"]'), "PLAYING");
        assert.deepEqual((await panel.parameterEvents()).slice(-2).map((e) => [e.paramId, e.value]),
                         [["sampler_record", 1], ["sampler_play", 1]]);

        await panel.clearEmitted();
        await wheelBack(page, "programWheel");
        assert.equal(await panel.text("programName"), "Mono 16s");
        const program10 = await panel.parameterEvents();
        assert.deepEqual(program10.slice(0, 5).map((e) => [e.paramId, e.value]),
                         [["engine", 2], ["sampler_enable", 1], ["sampler_record", 0], ["sampler_play", 0], ["diagnosticMode", 0]]);
        const byId = Object.fromEntries(program10.map((e) => [e.paramId, e.value]));
        assert.deepEqual([byId.sampler_length, byId.sampler_channels, byId.sampler_rate, byId.sampler_mark], [16, 0, 100, 4]);
        assert.equal(await page.textContent('[data-sampler="rec"]'), "REC");
    });
});

test("the signal-tool bank pushes the generator; leaving it silences the generator", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await showFamily(page, "Mastering");
        await panel.clearEmitted();
        await clickBank(page, 17);
        const events = await panel.parameterEvents();
        assert.deepEqual(events.map((e) => [e.paramId, e.value]), [
            ["engine", 4], ["sampler_enable", 0], ["sampler_record", 0], ["sampler_play", 0],
            ["diagnosticMode", 1], ["diagnosticFrequency", 80], ["diagnosticLevel", -24],
        ]);
        assert.equal(events[4].name, "Mode");

        await panel.clearEmitted();
        await wheelBack(page, "programWheel");
        assert.deepEqual((await panel.parameterEvents()).slice(4).map((e) => [e.paramId, e.value]),
                         [["diagnosticMode", 0], ["diagnosticFrequency", 1000], ["diagnosticLevel", -24]]);
        assert.equal(await page.getAttribute('#parameterGrid input[data-parameter-id="diagnosticMode"]', "step"), "1");

        await panel.clearEmitted();
        await clickBank(page, 9);
        const leaving = (await panel.parameterEvents()).map((e) => e.paramId);
        assert.deepEqual(leaving.filter((id) => id.startsWith("diagnostic")), ["diagnosticMode"]);
    });
});

test("machine B: on, follow the family, off again and back to machine A's place", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await wheelBack(page, "familyWheel");
        assert.equal(await panel.text("familyName"), "Classic");
        await panel.clearEmitted();

        await page.click("#machineB");
        assert.deepEqual(await panel.parameterEvents(),
                         [{ paramId: "engine_b", value: 7, name: "engine_b", family: "classic", bank: 18, program: 0 }]);
        assert.equal(await page.getAttribute("#machineB", "class"), "hardware-button is-on is-editing");
        assert.equal(await page.getAttribute("#machineA", "class"), "hardware-button");
        assert.equal(await panel.text("machineB"), "B · CLASSIC");
        assert.equal(await page.getAttribute("#machineB", "title"), "머신 B 켜짐 · Classic 엔진 (직렬/병렬은 SERIAL 토글)");

        await panel.clearEmitted();
        await page.click("#programWheel");
        const push = await panel.parameterEvents();
        assert.deepEqual(push[0], { paramId: "engine_b", value: 7, name: "Machine B Engine", family: "classic", bank: 18, program: 1 });
        assert.equal(push.filter((e) => e.paramId === "engine").length, 0);

        await panel.clearEmitted();
        await page.click("#familyWheel");
        assert.equal(await panel.text("familyName"), "Reverb");
        assert.deepEqual((await panel.parameterEvents())[0], { paramId: "engine_b", value: 1, name: "Machine B Engine", family: "reverb", bank: 1, program: 0 });
        assert.equal(await panel.text("machineB"), "B · REVERB");

        await panel.clearEmitted();
        await page.click("#machineB");
        assert.deepEqual(await panel.parameterEvents(),
                         [{ paramId: "engine_b", value: 0, name: "engine_b", family: "classic", bank: 18, program: 0 }]);
        assert.deepEqual([await panel.text("familyName"), await panel.text("programName"), await panel.text("machineB")],
                         ["Classic", "Low Band Echoes / Soft", "ENGINE B"]);
        assert.equal(await page.getAttribute("#machineB", "title"), "머신 B 꺼짐");
        assert.equal(await page.getAttribute("#machineA", "class"), "hardware-button is-on");
    });
});

test("ENGINE A while B is edited goes back to A's place and sends nothing", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await page.click("#programWheel");
        await page.click("#machineB");
        await page.click("#familyWheel");
        await panel.clearEmitted();
        await page.click("#machineA");
        assert.deepEqual(await panel.parameterEvents(), []);
        assert.deepEqual([await panel.text("familyName"), await panel.text("programName")], ["Reverb", "Open Halls / Clear"]);
        assert.equal(await page.getAttribute("#machineB", "class"), "hardware-button is-on");
        const state = await panel.state();
        assert.deepEqual([state.editMachine, state.machineBEngine, state.machineAContext], ["a", 2, null]);

        // B runs while A is edited: a click edits B without sending.
        await page.click("#machineB");
        assert.deepEqual(await panel.parameterEvents(), []);
        assert.equal((await panel.state()).editMachine, "b");
    });
});

test("route toggle, slider drag and double click each send one value", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        await page.click("#routeToggle");
        assert.deepEqual([await panel.text("routeToggle"), await page.getAttribute("#routeToggle", "class")], ["PARALLEL", "route-toggle"]);
        await page.click("#routeToggle");
        assert.equal(await panel.text("routeToggle"), "SERIAL");
        assert.deepEqual((await panel.parameterEvents()).map((e) => [e.paramId, e.value]), [["machine_routing", 1], ["machine_routing", 0]]);

        await panel.clearEmitted();
        const rtMid = page.locator('#parameterGrid input[data-parameter-id="reverb_rt_mid"]');
        await rtMid.fill("12.5");
        assert.deepEqual((await panel.parameterEvents()).map((e) => [e.paramId, e.value, e.name]), [["reverb_rt_mid", 12.5, "RT Mid"]]);
        assert.equal(await page.textContent("#parameterGrid .param-value"), "12.5 sec");
        assert.equal(await panel.text("visualReadout"), "RT60 12.5 sec / Diffusion 82%");

        await showFamily(page, "Dynamics");
        await panel.clearEmitted();
        const gate = page.locator('#parameterGrid input[data-parameter-id="dynamics_gate"]');
        await gate.dblclick();
        // The two clicks move the thumb first; the double click then sets 0 clamped into -80..-12.
        const gateEvents = await panel.parameterEvents();
        assert.ok(gateEvents.every((e) => e.paramId === "dynamics_gate"));
        assert.equal(gateEvents.at(-1).value, -12);
        assert.equal(await gate.inputValue(), "-12");
        assert.equal(await page.getAttribute('#parameterGrid input[data-parameter-id="dynamics_release"]', "step"), "1");
        assert.equal(await page.getAttribute('#parameterGrid input[data-parameter-id="dynamics_knee"]', "step"), "0.01");
    });
});
