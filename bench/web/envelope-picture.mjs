// Compares the reverb view drawn by this tree's page with the one a git revision's page draws
// (HEAD by default), over a table of reverb settings at pixel ratio 1 and 2: per frame, whether
// the two are identical to the bit, else the mean difference per channel value (0..255), the
// share of channel values that differ and the largest difference. A change meant to draw faster should leave ratio 1
// identical and ratio 2 close.
// Usage: node bench/web/envelope-picture.mjs [REVISION]
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { defaultSyncValues, launchBrowser, openPanel, startServer } from "../../tests/web/support/panel.mjs";

const revision = process.argv[2] || "HEAD";
const decaying = Array.from({ length: 96 }, (_, i) => -72 * i / 95);
const measured = { lengthSeconds: 6.5, levelsDb: decaying, rtMid: 4.1 };
// [label, bank index, parameter changes, measurement]
const CASES = [
    ["hall, catalogue values", 0, {}, null],
    ["hall, measured", 0, {}, measured],
    ["plate, measured", 3, {}, measured],
    ["room, large, dull, full chorus", 1,
     { reverb_size: 1.9, reverb_diffusion: 0, reverb_chorus: 1, reverb_shape: 1, reverb_high_cut: 800 }, null],
    ["hall, small, bright, long pre-delay", 2,
     { reverb_size: 0.3, reverb_diffusion: 1, reverb_shape: 0, reverb_high_cut: 15000, reverb_pre_delay: 180,
       reverb_bass_mult: 2.4, reverb_rt_mid: 12 }, measured],
];

async function frames(browser, origin, deviceScaleFactor) {
    const pictures = [];
    for (const [, bankIndex, changes, measurement] of CASES) {
        const panel = await openPanel(browser, origin, { deviceScaleFactor });
        const { page } = panel;
        const values = await defaultSyncValues(page);
        await panel.deliver("sorvelParameterSync", { engine: 0, engine_b: 0, machine_routing: 0, ...values, ...changes,
                                                     uiContext: { familyIndex: 0, bankIndex, programIndex: 0 }, uiRevision: 1 });
        if (measurement)
            await panel.deliver("sorvelImpulseResponse", measurement);
        const base64 = await page.evaluate(() => {
            window.dispatchEvent(new Event("resize"));
            const canvas = document.getElementById("mainCanvas");
            const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            let text = "";
            for (let i = 0; i < data.length; i += 0x8000)
                text += String.fromCharCode(...data.subarray(i, i + 0x8000));
            return btoa(text);
        });
        pictures.push(Buffer.from(base64, "base64"));
        await panel.close();
    }
    return pictures;
}

function difference(before, after) {
    if (before.length !== after.length)
        return "sizes differ";
    if (before.equals(after))
        return "identical";
    let sum = 0, differing = 0, largest = 0;
    for (let i = 0; i < before.length; ++i) {
        const d = Math.abs(before[i] - after[i]);
        sum += d;
        differing += d > 0 ? 1 : 0;
        largest = Math.max(largest, d);
    }
    return `mean difference ${(sum / before.length).toFixed(4)}, ${(100 * differing / before.length).toFixed(2)}% of values differ,`
        + ` by ${largest} at most`;
}

const folder = await mkdtemp(path.join(os.tmpdir(), "orbel-picture-"));
execFileSync("sh", ["-c", 'git archive "$1" Resources/web | tar -x -C "$2"', "sh", revision, folder]);
const current = await startServer();
const earlier = await startServer({ root: path.join(folder, "Resources", "web") });
const browser = await launchBrowser();
try {
    for (const ratio of [1, 2]) {
        const before = await frames(browser, earlier.origin, ratio);
        const after = await frames(browser, current.origin, ratio);
        CASES.forEach(([label], i) => console.log(`ratio ${ratio}, ${label}: ${difference(before[i], after[i])}`));
    }
} finally {
    await browser.close();
    current.server.close();
    earlier.server.close();
    await rm(folder, { recursive: true, force: true });
}
