// The canvas: surface at both pixel ratios, the atlas projection, the family views and the
// wheel and pointer gestures. A recorder wrapped around the 2D context keeps each frame's
// strokes and texts, so the tests read what was drawn and where.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { usePanelSuite, artifactsDir, approxEqual } from "./support/panel.mjs";
import { waitFor } from "./support/orbel.mjs";

const suite = usePanelSuite();
before(() => mkdir(artifactsDir, { recursive: true }));

// Runs in the page: every assignment of the canvas width opens a new frame (the page sizes
// the buffer at the start of each redraw); strokes, fills and texts land in the open frame
// in CSS px, with colours as the context reports them, spaces removed.
function installCanvasRecorder() {
    const frames = [];
    window.__canvasFrames = frames;
    const widthSetter = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, "width").set;
    Object.defineProperty(HTMLCanvasElement.prototype, "width", {
        set(value) {
            frames.push([]);
            widthSetter.call(this, value);
        },
        get: Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, "width").get,
    });
    const proto = CanvasRenderingContext2D.prototype;
    const colour = (style) => (typeof style === "string" ? style.replace(/\s+/g, "") : "gradient");
    const record = (entry) => { if (frames.length) frames[frames.length - 1].push(entry); };
    let points = [];
    const wrap = (name, before) => {
        const original = proto[name];
        proto[name] = function (...args) {
            before.call(this, ...args);
            return original.apply(this, args);
        };
    };
    wrap("beginPath", () => { points = []; });
    wrap("moveTo", (x, y) => { points.push([x, y]); });
    wrap("lineTo", (x, y) => { points.push([x, y]); });
    wrap("arc", (x, y, radius) => { points.push([x, y, radius]); });
    wrap("stroke", function () { record({ op: "stroke", style: colour(this.strokeStyle), width: this.lineWidth, points: points.slice() }); });
    wrap("fill", function () { record({ op: "fill", style: colour(this.fillStyle), points: points.slice() }); });
    wrap("strokeRect", function (x, y, w, h) {
        record({ op: "strokeRect", style: colour(this.strokeStyle), dash: this.getLineDash(), rect: [x, y, w, h] });
    });
    wrap("fillText", function (text, x, y) {
        record({ op: "text", text, x, y, style: colour(this.fillStyle), font: this.font, align: this.textAlign });
    });
}

const withPanel = (options, body) =>
    suite.withPanel({ ...options, prepare: (panel) => panel.page.evaluate(installCanvasRecorder) }, body);

const FAMILY_STEPS = { reverb: 0, space: 1, time: 2, pitch: 3, mastering: 4, dynamics: 5, classic: 6 };

async function showFamily(page, id) {
    for (let i = 0; i < FAMILY_STEPS[id]; ++i)
        await page.click("#familyWheel");
}

const frameCount = (page) => page.evaluate(() => window.__canvasFrames.length);
const lastFrame = (page) => page.evaluate(() => window.__canvasFrames[window.__canvasFrames.length - 1]);

async function canvasBox(page) {
    return page.evaluate(() => {
        const rect = document.getElementById("mainCanvas").getBoundingClientRect();
        return { left: rect.left, top: rect.top, w: rect.width, h: rect.height };
    });
}

const familyValues = (page, id) => page.evaluate((familyId) =>
    Object.fromEntries(window.TovarelOrbel.families.find((f) => f.id === familyId).params.map((p) => [p.name, p.value])), id);

// The floor's two centre lines, (0.5, 0, -0.58)-(0.5, 0, 0.58) and (0, 0, 0)-(1, 0, 0), both
// have their midpoint at the scene point (0.5, 0, 0); the projection is linear, so the
// midpoints on screen are that point's projection.
function floorCentre(frame) {
    const major = frame.filter((op) => op.op === "stroke" && op.style === "rgba(88,215,210,0.13)");
    assert.equal(major.length, 6, "three major lines each way");
    return major.slice(2, 4).map(({ points: [[x0, y0], [x1, y1]] }) => ({ x: (x0 + x1) / 2, y: (y0 + y1) / 2 }));
}

function floorXAxisLength(frame) {
    const axis = frame.find((op) => op.op === "stroke" && op.style === "rgba(88,215,210,0.28)");
    const [[x0, y0], [x1, y1]] = axis.points;
    return Math.hypot(x1 - x0, y1 - y0);
}

const texts = (frame) => frame.filter((op) => op.op === "text").map((op) => op.text);

async function drag(page, from, to, { button = "left", steps = 4 } = {}) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down({ button });
    await page.mouse.move(to.x, to.y, { steps });
    await page.mouse.up({ button });
}

test("every view at 1420 x 860 fills a buffer of the displayed size times the pixel ratio", async () => {
    for (const ratio of [1, 2]) {
        const context = await suite.browser.newContext({ viewport: { width: 1420, height: 860 }, deviceScaleFactor: ratio });
        const page = await context.newPage();
        const errors = [];
        page.on("pageerror", (error) => errors.push(error.message));
        try {
            await page.goto(suite.origin + "/");
            await page.waitForFunction(() => window.TovarelOrbel !== undefined);
            // Lit needles in the Dynamics picture: 7 dB lights four segments each.
            await page.evaluate(() => { window.liveGrDb = 7; });
            for (const id of Object.keys(FAMILY_STEPS)) {
                if (id !== "reverb")
                    await page.click("#familyWheel");
                const size = await page.evaluate(() => {
                    const canvas = document.getElementById("mainCanvas");
                    const rect = canvas.getBoundingClientRect();
                    return { width: canvas.width, height: canvas.height, cssWidth: rect.width, cssHeight: rect.height };
                });
                assert.equal(size.width, Math.round(size.cssWidth * ratio), id + " width");
                assert.equal(size.height, Math.round(size.cssHeight * ratio), id + " height");
                await page.locator("#mainCanvas").screenshot({ path: path.join(artifactsDir, `canvas-${id}-dpr${ratio}.png`) });
            }
            await page.screenshot({ path: path.join(artifactsDir, `canvas-panel-dpr${ratio}.png`) });
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    }
});

// The canvas pays far more per stroke call than per segment, and a view redrawn 30 times a
// second must not take twice as many at pixel ratio 2; wider lane lines go as hairlines.
test("the reverb view takes as many strokes at pixel ratio 2 as at 1, its lanes as device-pixel hairlines", async () => {
    const strokes = {};
    for (const ratio of [1, 2]) {
        await withPanel({ deviceScaleFactor: ratio }, async ({ page, deliver }) => {
            // A measured response as loud as the plug-in reports one raises the lanes' brightest
            // segments to two device px at ratio 2.
            await deliver("sorvelImpulseResponse", { lengthSeconds: 6.5, rtMid: 4.1,
                                                     levelsDb: Array.from({ length: 96 }, (_, i) => -72 * i / 95) });
            strokes[ratio] = (await lastFrame(page)).filter((op) => op.op === "stroke");
        });
    }
    assert.ok(strokes[1].length > 1000, "118 tail lanes and 44 early lanes, several alpha steps each");
    assert.ok(Math.abs(strokes[2].length - strokes[1].length) <= 0.05 * strokes[1].length,
              `${strokes[2].length} strokes at ratio 2 against ${strokes[1].length} at ratio 1`);
    const hairlines = strokes[2].filter((op) => op.width === 0.5);
    // Every other stroke is one of the fixed lines: the flat grid, the floor's boxes and grids, the
    // ticks, the wall, the volume axis and the gauge, a few dozen each way.
    assert.ok(strokes[2].length - hairlines.length < 200, `${strokes[2].length - hairlines.length} strokes not hairlines`);
    // The brightest tail segments are two device px wide: two hairlines a device px apart.
    const doubled = hairlines.some(({ points }) => points.some(([x, y], i) => i > 0
        && points.slice(0, i).some(([px, py]) => (approxEqual(px, x, 1e-9) && approxEqual(Math.abs(py - y), 0.5, 1e-9))
                                               || (approxEqual(py, y, 1e-9) && approxEqual(Math.abs(px - x), 0.5, 1e-9)))));
    assert.ok(doubled, "some segment drawn twice, half a CSS px apart");
});

test("the scene point (0.5, 0, 0) sits at (0.5 w, 0.56 h); rotating keeps it, a right drag moves it within limits", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await showFamily(page, "space");
        const box = await canvasBox(page);
        for (const centre of floorCentre(await lastFrame(page))) {
            assert.ok(approxEqual(centre.x, 0.5 * box.w, 1e-6), `x ${centre.x} vs ${0.5 * box.w}`);
            assert.ok(approxEqual(centre.y, 0.56 * box.h, 1e-6), `y ${centre.y} vs ${0.56 * box.h}`);
        }
        const middle = { x: box.left + box.w / 2, y: box.top + box.h / 2 };
        const before = await familyValues(page, "space");
        await panel.clearEmitted();

        // Ctrl drag: rotY -38 + 0.28 x 100 = -10 degrees; the floor turns about its centre.
        const axisBefore = floorXAxisLength(await lastFrame(page));
        await page.keyboard.down("Control");
        await drag(page, middle, { x: middle.x + 100, y: middle.y });
        await page.keyboard.up("Control");
        const rotated = await lastFrame(page);
        for (const centre of floorCentre(rotated))
            assert.ok(approxEqual(centre.x, 0.5 * box.w, 1e-6) && approxEqual(centre.y, 0.56 * box.h, 1e-6));
        assert.notEqual(floorXAxisLength(rotated).toFixed(3), axisBefore.toFixed(3));

        await drag(page, middle, { x: middle.x + 30, y: middle.y - 20 }, { button: "right" });
        for (const centre of floorCentre(await lastFrame(page))) {
            assert.ok(approxEqual(centre.x, 0.5 * box.w + 30, 1e-6));
            assert.ok(approxEqual(centre.y, 0.56 * box.h - 20, 1e-6));
        }
        // offsets stop at 140 and 112 px
        await drag(page, middle, { x: middle.x + 400, y: middle.y + 300 }, { button: "right" });
        for (const centre of floorCentre(await lastFrame(page))) {
            assert.ok(approxEqual(centre.x, 0.5 * box.w + 140, 1e-6));
            assert.ok(approxEqual(centre.y, 0.56 * box.h + 112, 1e-6));
        }

        // With help on a right drag does nothing at all.
        await page.click('[data-action="help"]');
        const frames = await frameCount(page);
        await drag(page, middle, { x: middle.x - 50, y: middle.y - 50 }, { button: "right" });
        assert.equal(await frameCount(page), frames);

        assert.deepEqual(await familyValues(page, "space"), before);
        assert.deepEqual(await panel.parameterEvents(), []);
    });
});

test("a wheel step over the canvas moves the family's first parameter by 5% of its span and sends it", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await showFamily(page, "dynamics");
        const box = await canvasBox(page);
        await page.mouse.move(box.left + box.w / 2, box.top + box.h / 2);
        // bank 10, program 1: threshold -10 - 4.2 = -14.2 dB; one step is 60 dB / 20 = 3 dB
        const start = (await familyValues(page, "dynamics")).Threshold;
        assert.ok(approxEqual(start, -14.2));
        await panel.clearEmitted();

        await page.mouse.wheel(0, -100);
        await page.mouse.wheel(0, 100);
        await page.mouse.wheel(0, 100);
        const values = (await panel.parameterEvents()).map((event) => [event.paramId, event.value]);
        assert.deepEqual(values.map(([id]) => id), ["dynamics_threshold", "dynamics_threshold", "dynamics_threshold"]);
        values.forEach(([, value], i) => assert.ok(approxEqual(value, [-11.2, -14.2, -17.2][i]), `step ${i}: ${value}`));
        assert.equal(await page.locator('input[data-parameter-id="dynamics_threshold"]').inputValue(), "-17.2");
        assert.equal(await page.locator(".param-value").first().textContent(), "-17.2 dB");

        // Seven steps up from -17.2 would pass 0 dB: the value stops at the top of the range.
        for (let i = 0; i < 7; ++i)
            await page.mouse.wheel(0, -100);
        assert.equal((await familyValues(page, "dynamics")).Threshold, 0);
    });
});

test("on the sampler bank a wheel step still moves Time's Delay A; the grid keeps the sampler set", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await showFamily(page, "time");
        await page.click('#bankPeek button:text-is("07")');
        const start = (await familyValues(page, "time"))["Delay A"];
        await panel.clearEmitted();
        const box = await canvasBox(page);
        await page.mouse.move(box.left + box.w / 2, box.top + box.h / 2);
        await page.mouse.wheel(0, -100);
        const events = await panel.parameterEvents();
        assert.deepEqual(events.map((event) => event.paramId), ["time_delay_a"]);
        assert.ok(approxEqual(events[0].value, start + 100));
        assert.equal(await page.locator('[data-sampler="rec"]').count(), 1);
        assert.equal(await page.locator('input[data-parameter-id="time_delay_a"]').count(), 0);
    });
});

test("Alt with the wheel, or Alt held in a drag, zooms within the limits and leaves every parameter alone", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await showFamily(page, "pitch");
        const box = await canvasBox(page);
        const middle = { x: box.left + box.w / 2, y: box.top + box.h / 2 };
        await page.mouse.move(middle.x, middle.y);
        const before = await familyValues(page, "pitch");
        const unitLength = floorXAxisLength(await lastFrame(page));
        await panel.clearEmitted();

        await page.keyboard.down("Alt");
        await page.mouse.wheel(0, -100);
        assert.ok(approxEqual(floorXAxisLength(await lastFrame(page)) / unitLength, 1.035, 1e-9));
        for (let i = 0; i < 30; ++i)
            await page.mouse.wheel(0, -100);
        assert.ok(approxEqual(floorXAxisLength(await lastFrame(page)) / unitLength, 1.32, 1e-9));
        // a drag 100 px down: zoom 1.32 - 0.3 = 1.02
        await drag(page, middle, { x: middle.x, y: middle.y + 100 });
        await page.keyboard.up("Alt");
        assert.ok(approxEqual(floorXAxisLength(await lastFrame(page)) / unitLength, 1.02, 1e-9));

        assert.deepEqual(await familyValues(page, "pitch"), before);
        assert.deepEqual(await panel.parameterEvents(), []);
    });
});

test("a Shift drag across the middle of the Mastering canvas flips L/R Swap and the routing picture", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await showFamily(page, "mastering");
        const box = await canvasBox(page);
        const y = box.top + box.h / 2;
        await panel.clearEmitted();

        await page.keyboard.down("Shift");
        await page.mouse.move(box.left + 0.2 * box.w, y);
        await page.mouse.down();
        await page.mouse.move(box.left + 0.3 * box.w, y);
        assert.equal((await familyValues(page, "mastering"))["L/R Swap"], 0);
        assert.ok(texts(await lastFrame(page)).includes("DIRECT"));
        await page.mouse.move(box.left + 0.7 * box.w, y);
        await page.mouse.up();
        await page.keyboard.up("Shift");

        const values = await familyValues(page, "mastering");
        assert.equal(values["L/R Swap"], 1);
        // Width across: 0.7 x 2; M/S Balance up: the middle row of -1..1 is 0
        assert.ok(approxEqual(values.Width, 1.4));
        assert.ok(Math.abs(values["M/S Balance"]) < 1e-9);
        const frame = await lastFrame(page);
        assert.ok(texts(frame).includes("SWAP ACTIVE"));
        assert.ok(texts(frame).some((text) => text.endsWith("/ SWAP 100%")));
        const swaps = (await panel.parameterEvents()).filter((event) => event.paramId === "mastering_l_r_swap");
        assert.equal(swaps.at(-1).value, 1);
        assert.equal(await page.locator('input[data-parameter-id="mastering_l_r_swap"]').inputValue(), "1");

        // Plain drag: EQ Freq on a log sweep, 20 x 1000^0.5 = 632 Hz at the middle.
        await page.mouse.move(box.left + 0.25 * box.w, y);
        await page.mouse.down();
        await page.mouse.move(box.left + 0.5 * box.w, box.top + 0.25 * box.h);
        await page.mouse.up();
        const plain = await familyValues(page, "mastering");
        assert.ok(approxEqual(plain["EQ Freq"], 20 * Math.sqrt(1000), 1e-6));
        assert.ok(approxEqual(plain["EQ Gain"], 9, 1e-6), "0.75 of -18..18");
    });
});

test("7 dB of gain reduction lights the top four segments of both needles", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await showFamily(page, "dynamics");
        await panel.deliver("sorvelLevels", { inL: 0.5, inR: 0.5, outL: 0.4, outR: 0.4, gr: 7 });
        const segments = (await lastFrame(page)).filter((op) => op.op === "stroke" && op.width === 4);
        assert.equal(segments.length, 36);
        const unlit = "rgba(255,83,104,0.08)";
        for (const column of [segments.slice(0, 18), segments.slice(18)]) {
            const lit = column.map((segment) => segment.style !== unlit);
            assert.deepEqual(lit, column.map((_, s) => s < 4), "round(3.5) = 4 from the top");
            assert.ok(column[0].points[0][1] < column[17].points[0][1], "segment 0 is the top one");
            assert.ok(column.slice(0, 4).every((segment) => segment.style === "rgba(255,83,104,0.9)"));
        }
        const frameTexts = texts(await lastFrame(page));
        for (const text of ["L", "R", "TRANSFER CURVE / STEREO GAIN REDUCTION", "CMD/CTRL DRAG: ROTATE  /  RIGHT DRAG: MOVE  /  ALT WHEEL: ZOOM"])
            assert.ok(frameTexts.includes(text), text);
    });
});

test("meter events redraw only the Dynamics view, at most once per 66 ms, and the needles rest on the last event", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        const levels = { inL: 0.5, inR: 0.5, outL: 0.5, outR: 0.5, gr: 4 };
        // Both events in one task, microseconds apart whatever the machine's load.
        const deliverTwice = (second) => page.evaluate(([payload, later]) => {
            window.__bridgeRecorder.deliver("sorvelLevels", payload);
            window.__bridgeRecorder.deliver("sorvelLevels", { ...payload, ...later });
        }, [levels, second]);
        const litSegments = async () => (await lastFrame(page))
            .filter((op) => op.op === "stroke" && op.width === 4 && op.style !== "rgba(255,83,104,0.08)").length;

        await showFamily(page, "space");
        let frames = await frameCount(page);
        await deliverTwice({ gr: 12 });
        await page.waitForTimeout(150);
        assert.equal(await frameCount(page), frames, "Space ignores meters");

        for (let i = 0; i < 4; ++i)
            await page.click("#familyWheel");
        await page.waitForTimeout(150);
        frames = await frameCount(page);
        await deliverTwice({ gr: 12 });
        assert.equal(await frameCount(page), frames + 1, "the second event waits for the next frame");
        assert.equal(await litSegments(), 4, "the first event's 4 dB: two segments per needle");
        await waitFor("the next frame", async () => (await frameCount(page)) === frames + 2);
        assert.equal(await litSegments(), 12, "the frame after shows the last event's 12 dB");

        // The event after the audio stops carries no reduction: the needles come to rest.
        await page.waitForTimeout(100);
        await deliverTwice({ gr: 0 });
        await waitFor("the needles to rest", async () => (await litSegments()) === 0);
    });
});

test("the atlas views draw their captions and readouts from the family's values", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        const expected = {
            space: ["SPACE FIELD / EARLY REFLECTIONS", "WIDTH / DEPTH / WALL TONE"],
            time: ["MULTIBAND DELAY LANES", "1", "6"],
            pitch: ["SPECTRUM TRACE / DOPPLER PATH"],
            mastering: ["PARAM EQ / STEREO IMAGE / ROUTING", "MID", "SIDE"],
            dynamics: ["TRANSFER CURVE / STEREO GAIN REDUCTION"],
            classic: ["MULTIBAND DELAY LANES"],
        };
        for (const [id, captions] of Object.entries(expected)) {
            await page.click("#familyWheel");
            const frameTexts = texts(await lastFrame(page));
            for (const caption of captions)
                assert.ok(frameTexts.includes(caption), id + ": " + caption);
            assert.equal(frameTexts.at(-1), "CMD/CTRL DRAG: ROTATE  /  RIGHT DRAG: MOVE  /  ALT WHEEL: ZOOM", id + " hint last");
        }

        // Classic has no Feedback B: its odd lanes stand at 0.84 x its feedback. Set the
        // values through a sync so the numbers are known, once the program Classic just sent
        // has settled (a sync sooner could predate it and is not taken).
        await page.waitForTimeout(400);
        await panel.deliver("sorvelParameterSync", {
            uiRevision: -1, classic_delay_a: 84, classic_delay_b: 192, classic_feedback: 0.5, classic_mix: 0.42,
        });
        const frame = await lastFrame(page);
        assert.ok(texts(frame).includes("A 84ms / B 192ms / MIX 42%"));
        const bars = frame.filter((op) => op.op === "stroke" && Math.abs(op.width - 4.2) < 1e-5);
        assert.equal(bars.length, 54, "six lanes of nine taps");
        // The first tap of lane 0 and of lane 1: bar heights (0.05 + fb^0.8 x 0.58) project
        // through the same view, so their ratio above the floor compares feedback.
        const height = (bar) => bar.points[0][1] - bar.points[1][1];
        const expectedRatio = (0.05 + Math.pow(0.84 * 0.5, 0.8) * 0.58 + 0.018 * 0.24 * 1) / (0.05 + Math.pow(0.5, 0.8) * 0.58);
        assert.ok(approxEqual(height(bars[9]) / height(bars[0]), expectedRatio, 1e-6));
        assert.equal(await panel.text("visualReadout"), "Delay taps / feedback / multiband lanes");
    });
});

// Runs in the page: each text of a frame as its inked box in CSS px, measured with its own font.
function textBoxes(frame) {
    const ctx = document.createElement("canvas").getContext("2d");
    return frame.filter((op) => op.op === "text").map((op) => {
        ctx.font = op.font;
        ctx.textAlign = op.align;
        const m = ctx.measureText(op.text);
        return { text: op.text, left: op.x - m.actualBoundingBoxLeft, right: op.x + m.actualBoundingBoxRight,
                 top: op.y - m.actualBoundingBoxAscent, bottom: op.y + m.actualBoundingBoxDescent };
    });
}

const ENVELOPE_SCENE_LABEL = /^(63|125|250|500|1k|2k|4k|8k|16k|0|-12|-24|-36|-48|-60|VOLUME dB|RT60 .*)$/;

test("every canvas label stays inside the canvas, and the envelope's own labels off the stereo gauge, however the view is moved, turned or zoomed", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        const box = await canvasBox(page);
        const middle = { x: box.left + box.w / 2, y: box.top + box.h / 2 };
        const by = (dx, dy) => ({ x: middle.x + dx, y: middle.y + dy });
        // Each step changes the view from where the last left it; the offsets stop at 140 x 112 px.
        const views = [
            ["as it opens", () => page.evaluate(() => window.dispatchEvent(new Event("resize")))],
            ["moved right and down to the limit", () => drag(page, middle, by(400, 300), { button: "right" })],
            ["zoomed in to the limit", async () => {
                await page.mouse.move(middle.x, middle.y);
                await page.keyboard.down("Alt");
                for (let i = 0; i < 12; ++i)
                    await page.mouse.wheel(0, -100);
                await page.keyboard.up("Alt");
            }],
            ["turned left", () => drag(page, middle, by(-260, 0), { button: "middle" })],
            ["moved left and up to the limit", () => drag(page, middle, by(-400, -300), { button: "right" })],
            ["turned right and tipped", () => drag(page, middle, by(420, 240), { button: "middle" })],
            ["moved left and down to the limit", () => drag(page, middle, by(-400, 300), { button: "right" })],
        ];
        const families = ["reverb", "space", "time", "pitch", "mastering", "dynamics", "classic"];
        for (const family of families) {
            for (const [view, change] of views) {
                await change();
                const frame = await lastFrame(page);
                const boxes = await page.evaluate(textBoxes, frame);
                assert.ok(boxes.length > 0);
                for (const label of boxes) {
                    const where = `${family}, ${view}: "${label.text}" at ${label.left.toFixed(1)}..${label.right.toFixed(1)} x ${label.top.toFixed(1)}..${label.bottom.toFixed(1)}`;
                    assert.ok(label.left >= 0 && label.right <= box.w && label.top >= 0 && label.bottom <= box.h, where);
                }
                if (family !== "reverb")
                    continue;
                const gaugeCentre = boxes.find((label) => label.text.startsWith("STEREO FIELD"));
                const cx = (gaugeCentre.left + gaugeCentre.right) / 2;
                const gauge = { left: cx - 230, right: cx + 230, top: box.h - 72 - 34, bottom: box.h };
                for (const label of boxes.filter((entry) => ENVELOPE_SCENE_LABEL.test(entry.text))) {
                    const overlaps = label.right > gauge.left && label.left < gauge.right && label.bottom > gauge.top;
                    assert.ok(!overlaps, `${view}: "${label.text}" at ${label.left.toFixed(1)} x ${label.bottom.toFixed(1)} on the stereo gauge ${JSON.stringify(gauge)}`);
                }
            }
            await page.click("#familyWheel");
        }
    });
});
