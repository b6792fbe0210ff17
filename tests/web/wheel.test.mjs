// Wheels and trackpads over the canvas and the family and program wheels: a mouse notch is one
// step whatever its size in pixels, a trackpad's small deltas add up to whole notches, and an
// event with no vertical part moves nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { usePanelSuite, approxEqual } from "./support/panel.mjs";

const { withPanel } = usePanelSuite();

const LINE = 1;

// Each case: wheel events as [deltaX, deltaY, deltaMode], and the Threshold steps of 3 dB they make.
const CANVAS_CASES = [
    { why: "a horizontal-only event", events: [[60, 0, 0]], steps: 0 },
    { why: "four small trackpad events (4 px each)", events: Array(4).fill([0, 4, 0]), steps: 0 },
    { why: "twenty-five small trackpad events make one notch down", events: Array(25).fill([0, 4, 0]), steps: -1 },
    { why: "a trackpad turning back starts over", events: [...Array(20).fill([0, 4, 0]), ...Array(20).fill([0, -4, 0])], steps: 0 },
    { why: "a Chromium notch (100 px) up", events: [[0, -100, 0]], steps: 1 },
    { why: "a WebKit notch (40 px) up", events: [[0, -40, 0]], steps: 1 },
    { why: "a 120 px notch down", events: [[0, 120, 0]], steps: -1 },
    { why: "two notches delivered as one 200 px event", events: [[0, 200, 0]], steps: -2 },
    { why: "three lines, one notch of a line-scrolling system", events: [[0, -3, LINE]], steps: 1 },
    { why: "a diagonal trackpad swipe counts its vertical part", events: Array(10).fill([30, -10, 0]), steps: 1 },
];

async function dispatchWheel(page, selector, events) {
    await page.evaluate(([target, list]) => {
        const element = document.querySelector(target);
        for (const [deltaX, deltaY, deltaMode] of list)
            element.dispatchEvent(new WheelEvent("wheel", { deltaX, deltaY, deltaMode, bubbles: true, cancelable: true }));
    }, [selector, events]);
}

const threshold = (page) => page.evaluate(() => window.TovarelOrbel.paramByName("Threshold", window.TovarelOrbel.families[5]).value);

test("over the canvas, wheel events move Threshold by whole notches of 3 dB", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        for (let i = 0; i < 5; ++i)
            await page.click("#familyWheel");
        for (const c of CANVAS_CASES) {
            // bank 10, program 1: -10 - 4.2 = -14.2 dB, room for two steps either way
            await page.click('#bankPeek button:text-is("10")');
            await panel.clearEmitted();
            await dispatchWheel(page, "#mainCanvas", c.events);
            const sent = (await panel.parameterEvents()).map((event) => event.value);
            assert.ok(approxEqual(await threshold(page), -14.2 + 3 * c.steps), `${c.why}: ${await threshold(page)}`);
            assert.equal(sent.length, c.steps === 0 ? 0 : c.events.length === 1 ? 1 : Math.abs(c.steps), c.why);
        }
    });
});

test("the family and program wheels step by whole notches and ignore horizontal-only events", async () => {
    await withPanel(async (panel) => {
        const { page } = panel;
        const cases = [
            ["#familyWheel", [[80, 0, 0]], "familyName", "Reverb"],
            ["#familyWheel", Array(4).fill([0, 5, 0]), "familyName", "Reverb"],
            ["#familyWheel", [[0, 40, 0]], "familyName", "Space"],
            ["#familyWheel", [[0, -300, 0]], "familyName", "Dynamics"],
            ["#programWheel", [[0, -3, LINE]], "programName", "Envelope Control / Floating"],
            ["#programWheel", Array(50).fill([0, 4, 0]), "programName", "Envelope Control / Clear"],
        ];
        for (const [wheel, events, id, expected] of cases) {
            await dispatchWheel(page, wheel, events);
            assert.equal(await panel.text(id), expected, `${wheel} ${JSON.stringify(events[0])} x ${events.length}`);
        }
    });
});
