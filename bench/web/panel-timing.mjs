// How fast the panel opens and redraws, in Debian's headless Chromium against `orbel panel`
// (the real processor and bridge):
//   opening   navigation start to the first frame showing the plug-in's state and its measured
//             reverb response (checked once per animation frame, so at most a frame late);
//   envelope  one reverb-envelope redraw of the main canvas, rasterised: reading a pixel back
//             makes Chromium draw what the script recorded; the script's share is shown apart.
// Usage: npm run bench:web [-- RUNS]   (needs a build: ORBEL_BUILD_DIR, default build/)
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { launchBrowser } from "../../tests/web/support/panel.mjs";
import { orbelMissing, startOrbelPanel, stopOrbelPanel } from "../../tests/web/support/orbel.mjs";

const runs = Number(process.argv[2] || 7);
const redrawsPerRun = 100;
const warmUpRedraws = 5;
const window1420x860 = { viewport: { width: 1420, height: 860 } };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => value.toFixed(1) + " ms";

async function openingTime(browser, url) {
    const context = await browser.newContext({ ...window1420x860, deviceScaleFactor: 1 });
    const page = await context.newPage();
    await page.goto(url);
    const drawnAt = await page.waitForFunction(() => {
        const state = window.TovarelOrbel?.state();
        return state?.uiStateReady && state.impulseMeasurement ? performance.now() : false;
    }, null, { polling: "raf", timeout: 30000 });
    const result = await drawnAt.jsonValue();
    await context.close();
    return result;
}

// Per-redraw times of the canvas as laid out, or stretched to size ({width, height} in CSS px).
async function envelopeRedraws(browser, url, deviceScaleFactor, size) {
    const context = await browser.newContext({ ...window1420x860, deviceScaleFactor });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.TovarelOrbel?.state().impulseMeasurement, null, { timeout: 30000 });
    const result = await page.evaluate(([count, warmUp, forced]) => {
        const canvas = document.getElementById("mainCanvas");
        if (forced)
            Object.assign(canvas.style, { position: "fixed", left: "0", top: "0", width: forced.width + "px", height: forced.height + "px" });
        const pixel = () => canvas.getContext("2d").getImageData(0, 0, 1, 1);
        // The page redraws its canvas on every resize event.
        const redraw = () => window.dispatchEvent(new Event("resize"));
        const times = [], scripts = [];
        for (let i = 0; i < warmUp; ++i) {
            redraw();
            pixel();
        }
        for (let i = 0; i < count; ++i) {
            const start = performance.now();
            redraw();
            const drawn = performance.now();
            pixel();
            times.push(performance.now() - start);
            scripts.push(drawn - start);
        }
        const rect = canvas.getBoundingClientRect();
        return { times, scripts, size: Math.round(rect.width) + " x " + Math.round(rect.height) };
    }, [redrawsPerRun, warmUpRedraws, size]);
    await context.close();
    return result;
}

if (orbelMissing) {
    console.error(orbelMissing);
    process.exit(1);
}
const home = await mkdtemp(path.join(os.tmpdir(), "orbel-bench-home-"));
const orbel = startOrbelPanel(home);
const browser = await launchBrowser();
try {
    const url = await orbel.url;
    const openings = [];
    for (let run = 0; run < runs; ++run)
        openings.push(await openingTime(browser, url));
    console.log(`opening to a fully drawn panel (1420 x 860): median ${ms(median(openings))}, worst ${ms(Math.max(...openings))}`);

    for (const [label, scale, size] of [["as laid out, DPR 1", 1], ["as laid out, DPR 2", 2],
                                        ["canvas at 1420 x 860, DPR 1", 1, { width: 1420, height: 860 }]]) {
        const medians = [], scriptMedians = [];
        let shown;
        for (let run = 0; run < Math.max(1, Math.floor(runs / 2)); ++run) {
            const { times, scripts, size: measured } = await envelopeRedraws(browser, url, scale, size);
            medians.push(median(times));
            scriptMedians.push(median(scripts));
            shown = measured;
        }
        console.log(`envelope redraw, ${label} (${shown} CSS px): median ${ms(median(medians))}`
                    + ` (script ${ms(median(scriptMedians))}, the rest drawing pixels)`);
    }
} finally {
    await browser.close();
    await stopOrbelPanel(orbel.child);
    await rm(home, { recursive: true, force: true });
}
