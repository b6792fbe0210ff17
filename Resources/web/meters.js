// The level meters.

import { finiteNumber, isPlainObject, now } from "./basics.js";
import { FAMILY } from "./catalogue.js";
import { page } from "./pageState.js";
import { drawVisual } from "./canvasViews.js";

export const METER_STOPS = Object.freeze([[0, 0], [-6, 18], [-12, 36], [-24, 60], [-48, 88], [-60, 100]]);

export function dbToCoverPct(db) {
    if (db >= 0)
        return 0;
    for (let i = 1; i < METER_STOPS.length; ++i) {
        const [upperDb, upperPct] = METER_STOPS[i - 1];
        const [lowerDb, lowerPct] = METER_STOPS[i];
        if (db >= lowerDb)
            return upperPct + (lowerPct - upperPct) * (upperDb - db) / (upperDb - lowerDb);
    }
    return 100;
}

function meterReadout(db) {
    if (db <= -90)
        return "-∞";
    if (db <= -9.95)
        return String(Math.round(db));
    return db.toFixed(1);
}

function meterCover(meter) {
    const bar = meter.querySelector("b");
    let cover = bar.querySelector(".meter-cover");
    if (!cover) {
        cover = document.createElement("i");
        cover.className = "meter-cover";
        bar.append(cover);
    }
    return cover;
}

// What each meter shows now, so that a paint touches only what changed: every change costs the
// web view a rendering update.
const shownMeters = new Map();

function paintMeter(meter, peak) {
    const db = peak > 0.000016 ? 20 * Math.log10(peak) : -96;
    const height = dbToCoverPct(db).toFixed(1) + "%";
    const readout = meterReadout(db);
    const shown = shownMeters.get(meter) ?? {};
    if (shown.height !== height)
        meterCover(meter).style.height = height;
    if (shown.readout !== readout)
        meter.querySelector("em").textContent = readout;
    shownMeters.set(meter, { height, readout });
}

export function coverAllMeters() {
    shownMeters.clear();
    for (const meter of document.querySelectorAll(".meter"))
        meterCover(meter).style.height = "100%";
}

// A rendering update of the panel costs its web view far more than the few pixels that change,
// so the meters paint at most once a frame of this length, about 15 a second, as the needles
// always did. A frame shows the loudest peak of the events since the last one, so no peak is
// lost; when the events stop, the meters and needles come to rest on the last one.
const METER_FRAME_MS = 66;
let heldLevels = null;
let latestLevels = null;
let lastPaintAt = -Infinity;
let paintTimer = 0;

function levelsOf(payload) {
    const peak = (value) => (finiteNumber(value) ? value : 0);
    return { inL: peak(payload.inL), inR: peak(payload.inR), outL: peak(payload.outL), outR: peak(payload.outR) };
}

function louder(a, b) {
    return { inL: Math.max(a.inL, b.inL), inR: Math.max(a.inR, b.inR), outL: Math.max(a.outL, b.outL), outR: Math.max(a.outR, b.outR) };
}

function paintFrame() {
    paintTimer = 0;
    lastPaintAt = now();
    const levels = heldLevels ?? latestLevels;
    heldLevels = null;

    const inputs = document.querySelectorAll(".input-meter");
    const outputs = document.querySelectorAll(".output-meter");
    paintMeter(inputs[0], levels.inL);
    paintMeter(inputs[1], levels.inR);
    paintMeter(outputs[0], levels.outL);
    paintMeter(outputs[1], levels.outR);
    if (page.familyIndex === FAMILY.dynamics)
        drawVisual();

    if (levels !== latestLevels)
        scheduleFrame();
}

function scheduleFrame() {
    if (paintTimer)
        return;
    const wait = lastPaintAt + METER_FRAME_MS - now();
    if (wait <= 0)
        paintFrame();
    else
        paintTimer = setTimeout(paintFrame, wait);
}

export function onLevels(payload) {
    if (!isPlainObject(payload))
        return;
    window.liveGrDb = finiteNumber(payload.gr) ? payload.gr : 0;
    latestLevels = levelsOf(payload);
    heldLevels = heldLevels ? louder(heldLevels, latestLevels) : latestLevels;
    scheduleFrame();
}
