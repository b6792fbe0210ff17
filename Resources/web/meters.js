// The level meters.

import { finiteNumber, isPlainObject, now } from "./basics.js";
import { FAMILY } from "./catalogue.js";
import { page } from "./pageState.js";
import { drawVisual } from "./canvasViews.js";

export const METER_STOPS = Object.freeze([[0, 0], [-6, 18], [-12, 36], [-24, 60], [-48, 88], [-60, 100]]);
const DYNAMICS_REDRAW_MS = 66;
let lastDynamicsRedrawAt = -Infinity;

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

function paintMeter(meter, peak) {
    const db = peak > 0.000016 ? 20 * Math.log10(peak) : -96;
    meterCover(meter).style.height = dbToCoverPct(db).toFixed(1) + "%";
    meter.querySelector("em").textContent = meterReadout(db);
}

export function coverAllMeters() {
    for (const meter of document.querySelectorAll(".meter"))
        meterCover(meter).style.height = "100%";
}

export function onLevels(payload) {
    if (!isPlainObject(payload))
        return;
    const peak = (value) => (finiteNumber(value) ? value : 0);
    const inputs = document.querySelectorAll(".input-meter");
    const outputs = document.querySelectorAll(".output-meter");
    paintMeter(inputs[0], peak(payload.inL));
    paintMeter(inputs[1], peak(payload.inR));
    paintMeter(outputs[0], peak(payload.outL));
    paintMeter(outputs[1], peak(payload.outR));

    window.liveGrDb = finiteNumber(payload.gr) ? payload.gr : 0;
    if (page.familyIndex === FAMILY.dynamics && now() - lastDynamicsRedrawAt > DYNAMICS_REDRAW_MS) {
        lastDynamicsRedrawAt = now();
        drawVisual();
    }
}
