// The reverb envelope: bank profiles, the 3D decay picture and the measured response.

import { clamp, clamp01, finiteNumber, isPlainObject } from "./basics.js";
import { families, FAMILY, paramByName } from "./catalogue.js";
import { currentBank, page } from "./pageState.js";
import { drawVisual, mapRange, pixelRatio, rgba, TEAL_RGB } from "./canvasViews.js";

export let impulseMeasurement = null;

// The bank's character shapes the synthetic picture: how far the early field spreads, how
// fast density builds and how long the low end blooms against the mid-band RT60.
const REVERB_PROFILES = Object.freeze({
    plate: Object.freeze({ kind: "plate", name: "SILK PLATE", sizeScale: 0.78, earlyWidth: 0.74, earlyEnergy: 0.34,
                           tailEnergy: 0.86, densityBuild: 8.2, lowBloom: 1.02, maxLevel: 0.86 }),
    hall: Object.freeze({ kind: "hall", name: "OPEN HALL", sizeScale: 1.18, earlyWidth: 1.28, earlyEnergy: 0.18,
                          tailEnergy: 0.78, densityBuild: 2.2, lowBloom: 1.26, maxLevel: 0.84 }),
    room: Object.freeze({ kind: "room", name: "CLOSE ROOM", sizeScale: 0.92, earlyWidth: 0.92, earlyEnergy: 0.32,
                          tailEnergy: 0.82, densityBuild: 5.4, lowBloom: 1.08, maxLevel: 0.86 }),
});

const ENVELOPE_TAIL_LANES = 118;
const ENVELOPE_LANE_POINTS = 124;
const ENVELOPE_EARLY_LANES = 44;
const ENVELOPE_EARLY_SLICES = 38;
const ENVELOPE_TICKS_HZ = [63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
const ENVELOPE_VOLUME_MARKS = [[1, "0"], [0.8, "-12"], [0.6, "-24"], [0.4, "-36"], [0.2, "-48"], [0, "-60"]];
// Fewer buckets than this are a stub, not an envelope worth drawing.
const MEASURED_MIN_BUCKETS = 9;
const MEASURED_FLOOR_DB = -72;
const IVORY_RGB = "245,240,228";
// The stereo gauge's axis lies this far above the canvas's bottom; its curve and size label
// rise up to the headroom above it, its L and R marks reach the half width to either side.
const STEREO_GAUGE_BASELINE_PX = 72;
const STEREO_GAUGE_HEADROOM_PX = 34;
const STEREO_GAUGE_HALF_WIDTH_PX = 230;
const AQUA_RGB = "112,218,205";

function reverbProfile(bankName) {
    const name = String(bankName).toLowerCase();
    if (name.includes("plate"))
        return REVERB_PROFILES.plate;
    if (name.includes("room"))
        return REVERB_PROFILES.room;
    return REVERB_PROFILES.hall;
}

function gaussian(value, centre, width) {
    const u = (value - centre) / Math.max(0.001, width);
    return Math.exp(-u * u);
}

function smoothStep(edge0, edge1, value) {
    const u = clamp01((value - edge0) / Math.max(0.0001, edge1 - edge0));
    return u * u * (3 - 2 * u);
}

function usableMeasurement(measurement) {
    return measurement !== null && Array.isArray(measurement.levelsDb) && measurement.levelsDb.length >= MEASURED_MIN_BUCKETS;
}

// 1 kHz sits at band 0.5: 40 Hz to 1 kHz fill the lower half, 1 kHz to 16 kHz the upper.
function frequencyToBand(hz) {
    const f = clamp(hz, 40, 16000);
    return f <= 1000 ? 0.5 * Math.log(f / 40) / Math.log(25) : 0.5 + 0.5 * Math.log(f / 1000) / Math.log(16);
}

// The lower half of the bands takes two thirds of the floor's depth; low bands at +width.
function bandToLane(band, width) {
    const share = band <= 0.5 ? mapRange(band, 0, 0.5, 0, 2 / 3) : mapRange(band, 0.5, 1, 2 / 3, 1);
    return mapRange(1 - share, 0, 1, -width, width);
}

// Lanes crowd into the bands below the damping cutoff, where the tail still has energy.
function laneToBand(lane, damping) {
    const cutoff = mapRange(damping, 0, 1, 0.22, 0.98);
    const top = clamp(cutoff + 0.18 + 0.16 * damping, 0.38, 1);
    const share = mapRange(1 - damping, 0, 1, 0.72, 0.84);
    const focus = mapRange(1 - damping, 0, 1, 1.04, 1.72);
    if (lane <= share)
        return top * Math.pow(lane / share, focus);
    return top + (1 - top) * Math.pow((lane - share) / Math.max(0.001, 1 - share), 3.2);
}

function dampingCut(band, damping) {
    const cutoff = mapRange(damping, 0, 1, 0.18, 0.96);
    return smoothStep(cutoff - 0.08, cutoff + 0.14, band) * Math.pow(1 - damping, 0.68);
}

// Decay time of a band relative to the mid-band RT60.
function spectralDecayShape(kind, band, damping, bassAmount) {
    const low = gaussian(band, 0, 0.34);
    const lowMid = gaussian(band, 0.32, 0.26);
    const upperMid = gaussian(band, 0.62, 0.24);
    const high = Math.pow(clamp01(band), 1.55);
    const highDamping = 0.42 + 0.72 * (1 - damping);
    let shape;
    if (kind === "plate")
        shape = 0.86 - 0.12 * low + 0.18 * lowMid + 0.14 * upperMid - 0.34 * highDamping * high;
    else if (kind === "room")
        shape = 0.88 + (0.06 + 0.24 * bassAmount) * low + 0.2 * lowMid + 0.08 * upperMid - 0.42 * highDamping * high;
    else
        shape = 0.94 + (0.12 + 0.36 * bassAmount) * low + 0.16 * lowMid - 0.06 * upperMid - 0.48 * highDamping * high;
    return clamp(shape - dampingCut(band, damping) * (0.68 + 0.22 * high), 0.16, 1.64);
}

function spectralBrightness(kind, band, damping) {
    const low = gaussian(band, 0, 0.42);
    const presence = gaussian(band, 0.58, 0.32);
    const high = Math.pow(clamp01(band), 1.25);
    const air = high * (0.42 + 0.54 * damping);
    let brightness;
    if (kind === "plate")
        brightness = 0.76 - 0.08 * low + 0.18 * presence + 0.1 * air;
    else if (kind === "room")
        brightness = 0.78 + 0.12 * presence - high * (0.28 - 0.14 * damping);
    else
        brightness = 0.82 + 0.06 * low - high * (0.34 - 0.18 * damping);
    return clamp(brightness - 0.78 * dampingCut(band, damping), 0.05, 1.04);
}

function bandHue(band) {
    if (band < 0.16)
        return 202 - 210 * band;
    if (band < 0.32)
        return 30 + 180 * (band - 0.16);
    if (band < 0.5)
        return 57 + 420 * (band - 0.32);
    if (band < 0.68)
        return 132 + 460 * (band - 0.5);
    if (band < 0.84)
        return 185 + 430 * (band - 0.68);
    return 222 + 400 * (band - 0.84);
}

// A band's colour without its alpha, and the scale that fades the lowest bands. The lane
// loops give each stroke its alpha through globalAlpha, so that thousands of strokes share
// one parsed colour per lane.
function bandPaint(band) {
    const deep = band < 0.18;
    const saturation = deep ? 64 : 86;
    const lightness = deep ? 48 + 22 * band : 56 + 6 * band;
    return {
        colour: "hsl(" + bandHue(band).toFixed(2) + "," + saturation + "%," + lightness.toFixed(2) + "%)",
        alphaScale: deep ? 0.46 + 1.2 * band : 1,
    };
}

// One lane's segments, gathered by their alpha step: each step is one path and one stroke
// call however many segments share it, which is what keeps a frame of thousands of segments
// cheap to draw, since the canvas pays far more per stroke call than per segment. A line a
// device pixel or two wide shows as its coverage, alpha × width, so a segment is drawn as the
// whole number of device pixels nearest its width (at least one) with its alpha scaled to keep
// its coverage, and a line n device pixels wide as n hairlines side by side, a device pixel
// apart across its run: the canvas draws hairlines several times faster than wider strokes,
// and segments of every width then share their alpha step's one stroke. Alpha comes in steps
// of coverage per CSS px: a 64th is finer than a hairline on the dark floor shows, and at pixel
// ratio r a hairline covers 1 / r of a CSS px, so its alpha steps are r times coarser, which
// keeps the step in light per CSS px and the count of strokes what they are at ratio 1. Widths
// stop at 6 device px.
const LANE_COVERAGE_STEPS = 64;
const LANE_MAX_DEVICE_PX = 6;

class LaneStrokes {
    constructor(pixelRatio) {
        this.pixelRatio = pixelRatio;
        this.alphaSteps = Math.max(1, Math.round(LANE_COVERAGE_STEPS / pixelRatio));
        // Per alpha step, the lane's polylines: NaN, hairlines, across, x, y opens one (across:
        // 1 when its hairlines lie side by side in x, 0 when in y), x, y continues it. The arrays
        // outlive each lane, so a frame allocates a few dozen of them, not thousands.
        this.points = [];
        this.used = [];
        this.lastStep = -1;
        this.lastHairlines = 0;
        this.lastAcross = 0;
    }

    // A segment from `from` to `to`; with `joined`, one that starts where the previous one
    // ended continues its polyline when the two share their alpha step and hairlines.
    add(from, to, alpha, width, joined) {
        const devicePx = width * this.pixelRatio;
        const hairlines = clamp(Math.round(devicePx), 1, LANE_MAX_DEVICE_PX);
        const alphaStep = Math.round(this.alphaSteps * clamp01(alpha * devicePx / hairlines));
        if (alphaStep === 0) {
            this.lastStep = -1;
            return;
        }
        // Hairlines side by side across a run wider than tall lie one above the other.
        const across = hairlines > 1 && Math.abs(to.y - from.y) > Math.abs(to.x - from.x) ? 1 : 0;
        let points = this.points[alphaStep];
        if (points === undefined) {
            points = [];
            this.points[alphaStep] = points;
        }
        if (points.length === 0)
            this.used.push(alphaStep);
        if (!joined || alphaStep !== this.lastStep || hairlines !== this.lastHairlines || across !== this.lastAcross)
            points.push(NaN, hairlines, across, from.x, from.y);
        points.push(to.x, to.y);
        this.lastStep = alphaStep;
        this.lastHairlines = hairlines;
        this.lastAcross = across;
    }

    // Draws the lane in the band's colour and starts the next one empty.
    stroke(ctx, paint) {
        ctx.strokeStyle = paint.colour;
        ctx.lineWidth = 1 / this.pixelRatio;
        for (const alphaStep of this.used) {
            const points = this.points[alphaStep];
            ctx.globalAlpha = alphaStep / this.alphaSteps;
            ctx.beginPath();
            for (let start = 0; start < points.length;) {
                const hairlines = points[start + 1];
                const across = points[start + 2];
                let end = start + 5;
                while (end < points.length && !Number.isNaN(points[end]))
                    end += 2;
                for (let line = 0; line < hairlines; ++line) {
                    const offset = (line - (hairlines - 1) / 2) / this.pixelRatio;
                    const dx = across ? offset : 0;
                    const dy = across ? 0 : offset;
                    ctx.moveTo(points[start + 3] + dx, points[start + 4] + dy);
                    for (let i = start + 5; i < end; i += 2)
                        ctx.lineTo(points[i] + dx, points[i + 1] + dy);
                }
                start = end;
            }
            ctx.stroke();
            points.length = 0;
        }
        this.used.length = 0;
        this.lastStep = -1;
        ctx.globalAlpha = 1;
    }
}

// -60 to 0 dB over heights 0 to 1; the profile's maximum level is full height.
function levelToHeight(level, maxLevel) {
    const share = clamp(Math.max(0, level) / Math.max(0.24, maxLevel), 0.001, 1);
    return (clamp(20 * Math.log10(share), -60, 0) + 60) / 60;
}

// The measured envelope at graph time t (0..1 along a lane), linear; the envelope's buckets
// span lengthSeconds while a lane spans the RT60 shown.
function measuredLevelAt(measurement, t, rtSeconds) {
    const levels = measurement.levelsDb;
    const lengthSeconds = finiteNumber(measurement.lengthSeconds) ? measurement.lengthSeconds : 0;
    const position = clamp01(t * rtSeconds / Math.max(0.25, lengthSeconds));
    const index = position * (levels.length - 1);
    const below = Math.floor(index);
    const above = Math.min(below + 1, levels.length - 1);
    const db = levels[below] + (levels[above] - levels[below]) * (index - below);
    return Math.pow(10, clamp(db, MEASURED_FLOOR_DB, 0) / 20);
}

function reverbInputs() {
    const reverb = families[FAMILY.reverb];
    const value = (name) => paramByName(name, reverb).value;
    return {
        decay: value("RT Mid"),
        size: value("Size"),
        shape: value("Shape"),
        spread: value("Spread"),
        preDelayMs: value("Pre Delay"),
        diffusion: value("Diffusion"),
        bass: value("Bass Mult"),
        highCutHz: value("High Cut"),
        modulation: value("Chorus"),
    };
}

// Everything one frame needs that does not depend on the view.
function envelopeScene(inputs, profile, measurement) {
    const measured = usableMeasurement(measurement) ? measurement : null;
    const rtSeconds = clamp(measurement && finiteNumber(measurement.rtMid) ? measurement.rtMid : inputs.decay, 0.25, 32);
    const pre = mapRange(inputs.preDelayMs, 0, 180, -0.9, -0.38);
    const lengthFactor = mapRange(inputs.size, 0.3, 1.9, 0.84, 1.18);
    const unityLengthFactor = mapRange(1, 0.3, 1.9, 0.84, 1.18);
    const bassFactor = mapRange(inputs.bass, 0.4, 2.4, 0.82, 1.18);
    const envelopeEnd = (factor) =>
        clamp(mapRange(rtSeconds * profile.lowBloom * factor * bassFactor, 0.25, 24, pre + 0.24, 0.94), pre + 0.24, 0.94);
    return {
        inputs,
        profile,
        measured,
        rtSeconds,
        damping: clamp01(mapRange(inputs.highCutHz, 800, 15000, 0, 1)),
        skew: mapRange(inputs.shape, 0, 1, -0.34, 0.34),
        bassAmount: clamp01(mapRange(inputs.bass, 0.4, 2.4, 0, 1)),
        visualSize: clamp(inputs.size * profile.sizeScale, 0.35, 1.9),
        width: mapRange(inputs.size, 0.3, 1.9, 0.48, 1.02),
        unityWidth: mapRange(1, 0.3, 1.9, 0.48, 1.02),
        early: mapRange(inputs.diffusion, 0, 1, 0.22, 0.52) * profile.earlyEnergy,
        pre,
        end: envelopeEnd(lengthFactor),
        unityEnd: envelopeEnd(unityLengthFactor),
    };
}

// Perspective projection of scene points (x time, y level, zf frequency lane) into CSS px.
function envelopeProjection(w, h, view) {
    const zoom = view.zoom;
    const left = 20 + view.offsetX + (w - 40) * (1 - zoom) / 2;
    const top = 54 + view.offsetY + (h - 96) * (1 - zoom) / 2;
    const boundsWidth = (w - 40) * zoom;
    const boundsHeight = (h - 96) * zoom;
    const cosYaw = Math.cos(view.yaw), sinYaw = Math.sin(view.yaw);
    const cosPitch = Math.cos(view.pitch), sinPitch = Math.sin(view.pitch);
    const centreX = left + boundsWidth / 2;
    const centreY = top + boundsHeight / 2;
    return {
        left,
        boundsWidth,
        centreX,
        // Where the stereo gauge under the scene sits, ink and labels, which the scene's labels keep clear of.
        stereoGauge: { left: centreX - STEREO_GAUGE_HALF_WIDTH_PX, right: centreX + STEREO_GAUGE_HALF_WIDTH_PX,
                       top: h - STEREO_GAUGE_BASELINE_PX - STEREO_GAUGE_HEADROOM_PX },
        // Writes into out, so that the lane loops allocate nothing per point.
        project(x, y, zf, out = {}) {
            const rx = x * cosYaw - zf * sinYaw;
            const rz = x * sinYaw + zf * cosYaw;
            const ry = y * cosPitch - rz * sinPitch;
            const depth = rz * cosPitch;
            const perspective = clamp(1 / (1 - 0.13 * depth), 0.76, 1.16);
            out.x = centreX + rx * 0.4 * boundsWidth * perspective;
            out.y = centreY - ry * 0.5 * boundsHeight * perspective + 0.024 * boundsHeight * depth;
            return out;
        },
    };
}

function envelopeFont(size) {
    return "800 " + size + "px \"SF Mono\", Menlo, monospace";
}

const LABEL_MARGIN_PX = 3;

/**
 * Writes a label whole inside the canvas, however far the view has moved, turned or zoomed
 * it out; with keepOut ({left, right, top}, CSS px), one that would reach into that box from
 * above stops on its top edge.
 */
export function envelopeText(ctx, text, x, y, colour, size, keepOut = null) {
    ctx.font = envelopeFont(size);
    ctx.fillStyle = colour;
    const ink = ctx.measureText(text);
    const scale = ctx.getTransform().a || 1;
    const width = ctx.canvas.width / scale;
    const height = ctx.canvas.height / scale;
    const dx = Math.max(0, LABEL_MARGIN_PX - (x - ink.actualBoundingBoxLeft))
        + Math.min(0, width - LABEL_MARGIN_PX - (x + ink.actualBoundingBoxRight));
    const left = x + dx - ink.actualBoundingBoxLeft;
    const right = x + dx + ink.actualBoundingBoxRight;
    let baseline = y;
    if (keepOut && right > keepOut.left && left < keepOut.right)
        baseline = Math.min(baseline, keepOut.top - ink.actualBoundingBoxDescent);
    baseline = Math.max(Math.min(baseline, height - LABEL_MARGIN_PX - ink.actualBoundingBoxDescent),
                        LABEL_MARGIN_PX + ink.actualBoundingBoxAscent);
    ctx.fillText(text, x + dx, baseline);
}

export function strokeSegment(ctx, from, to, colour, width) {
    ctx.beginPath();
    ctx.moveTo(from.x, from.y);
    ctx.lineTo(to.x, to.y);
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.stroke();
}

function sceneLine(ctx, projection, a, b, colour, width) {
    strokeSegment(ctx, projection.project(a[0], a[1], a[2]), projection.project(b[0], b[1], b[2]), colour, width);
}

function drawFloorBox(ctx, projection, scene, end, halfWidth, rgb, alpha, width) {
    const corners = [[scene.pre, -halfWidth], [end, -halfWidth], [end, halfWidth], [scene.pre, halfWidth]]
        .map(([x, zf]) => projection.project(x, 0, zf));
    ctx.beginPath();
    corners.forEach((corner, i) => (i === 0 ? ctx.moveTo(corner.x, corner.y) : ctx.lineTo(corner.x, corner.y)));
    ctx.closePath();
    ctx.fillStyle = rgba(rgb, 0.11 * alpha);
    ctx.fill();
    ctx.strokeStyle = rgba(rgb, alpha);
    ctx.lineWidth = width;
    ctx.stroke();
}

function drawEnvelopeGrids(ctx, projection, scene) {
    const width = scene.width;
    for (let i = 0; i <= 32; ++i) {
        const x = mapRange(i / 32, 0, 1, -0.9, 0.95);
        const major = i % 4 === 0;
        sceneLine(ctx, projection, [x, 0, -width], [x, 0, width],
                  rgba(IVORY_RGB, major ? 0.085 : 0.033), major ? 0.65 : 0.38);
    }
    for (let i = 0; i <= 28; ++i) {
        const zf = bandToLane(i / 28, width);
        const major = i % 4 === 0;
        sceneLine(ctx, projection, [-0.9, 0, zf], [0.95, 0, zf],
                  rgba(IVORY_RGB, major ? 0.078 : 0.028), major ? 0.65 : 0.35);
    }
}

function drawFrequencyTicks(ctx, projection, scene) {
    for (const hz of ENVELOPE_TICKS_HZ) {
        const zf = bandToLane(frequencyToBand(hz), scene.width);
        const reference = hz === 1000;
        const foot = projection.project(0.95, -0.006, zf);
        strokeSegment(ctx, foot, projection.project(0.95, 0.035, zf),
                      reference ? rgba(AQUA_RGB, 0.42) : rgba(IVORY_RGB, 0.16), reference ? 1.1 : 0.7);
        envelopeText(ctx, hz < 1000 ? String(hz) : hz / 1000 + "k", foot.x, foot.y + 12,
                     reference ? rgba(AQUA_RGB, 0.82) : rgba(IVORY_RGB, 0.46), 8, projection.stereoGauge);
    }
}

function drawPreDelayWall(ctx, projection, scene) {
    const { pre, width } = scene;
    sceneLine(ctx, projection, [pre, 0, -width], [pre, 0, width], rgba(TEAL_RGB, 0.34), 1);
    for (const zf of [-width, width])
        sceneLine(ctx, projection, [pre, 0, zf], [pre, 0.08, zf], rgba(TEAL_RGB, 0.18), 0.75);
}

function drawVolumeAxis(ctx, projection, scene) {
    const { pre, width } = scene;
    // The axis stands at whichever end of the wall the view turns to the left.
    const minusEnd = projection.project(pre, 0, -width);
    const plusEnd = projection.project(pre, 0, width);
    const axisZ = minusEnd.x <= plusEnd.x ? -width : width;
    const base = axisZ === -width ? minusEnd : plusEnd;
    const axisTop = projection.project(pre, 1, axisZ);
    strokeSegment(ctx, base, axisTop, rgba(AQUA_RGB, 0.74), 1.2);

    const side = base.x < 92 ? 1 : base.x < projection.centreX ? -1 : 1;
    for (const [height, label] of ENVELOPE_VOLUME_MARKS) {
        const mark = projection.project(pre, height, axisZ);
        strokeSegment(ctx, mark, { x: mark.x + 8 * side, y: mark.y }, rgba(AQUA_RGB, 0.42), 1);
        envelopeText(ctx, label, mark.x + 26 * side, mark.y + 3, rgba(AQUA_RGB, 0.86), 9, projection.stereoGauge);
    }
    envelopeText(ctx, "VOLUME dB", axisTop.x + 12 * side, axisTop.y - 12, rgba(AQUA_RGB, 0.86), 10, projection.stereoGauge);
}

function drawEarlyReflections(ctx, projection, scene) {
    const { pre, profile, inputs, damping } = scene;
    const span = clamp((0.026 + 0.018 * scene.visualSize + 0.018 * inputs.diffusion) * profile.earlyWidth, 0.022, 0.085);
    const earlyEnd = Math.min(scene.end - 0.08, pre + span);
    const lanes = [];
    for (let j = 0; j < ENVELOPE_EARLY_LANES; ++j) {
        const band = laneToBand(j / (ENVELOPE_EARLY_LANES - 1), damping);
        lanes.push({ band, zf: bandToLane(band, scene.width), tilt: spectralBrightness(profile.kind, band, damping), paint: bandPaint(band) });
    }
    const slices = [];
    for (let n = 0; n < ENVELOPE_EARLY_SLICES; ++n) {
        const tn = n / (ENVELOPE_EARLY_SLICES - 1);
        // Three clusters: the first wall bounce, then the side walls, then the far wall.
        const first = Math.exp(-(((tn - 0.1) * 10) ** 2));
        const side = Math.exp(-(((tn - 0.33) * 8) ** 2)) * (profile.kind === "hall" ? 0.48 : 0.74);
        const far = Math.exp(-(((tn - 0.68) * 7) ** 2)) * (profile.kind === "plate" ? 0.36 : 0.52);
        const level = clamp((first + side + far) * (0.16 + 0.16 * inputs.diffusion) * profile.earlyEnergy, 0.006, 0.18);
        slices.push({ n, level, x: mapRange(tn, 0, 1, pre + 0.006, earlyEnd), alpha: clamp(0.06 + 0.32 * level, 0.035, 0.44) });
    }
    const strokes = new LaneStrokes(pixelRatio());
    const foot = {}, head = {};
    for (const lane of lanes) {
        for (const { n, level, x, alpha } of slices) {
            const ripple = 0.86 + 0.14 * Math.sin(0.81 * n + 9 * lane.band);
            const height = 0.52 * levelToHeight(level * lane.tilt * ripple, profile.maxLevel);
            strokes.add(projection.project(x, 0, lane.zf, foot), projection.project(x, height, lane.zf, head),
                        alpha * (0.42 + 0.58 * lane.tilt) * lane.paint.alphaScale, 0.26 + 0.34 * level, false);
        }
        strokes.stroke(ctx, lane.paint);
    }
}

// A lane's contour: a part that depends on time alone, plus ripple × sin(rate t + phase band).
function laneContourTerms(kind, shape, skew) {
    if (kind === "plate")
        return { base: (t) => 0.92 + 0.1 * Math.exp(-(((t - 0.1) * 6.2) ** 2)), ripple: 0.025, rate: 42, phase: 18 };
    if (kind === "room")
        return { base: (t) => 0.86 + (0.16 + 0.18 * shape) * Math.exp(-(((t - 0.2) * 5.4) ** 2)) - (0.06 + 0.08 * shape) * t,
                 ripple: 0.035, rate: 30, phase: 9 };
    return { base: (t, arc) => 0.86 + (0.16 + 0.16 * shape) * arc + skew * (0.18 - 0.24 * t), ripple: -0.035, rate: 10, phase: 5 };
}

// The lane-independent part of the tail at each point along a lane. Each sine whose phase
// moves with the lane, sin(a t + b), is kept as sin(a t) and cos(a t): a lane then needs one
// sine and cosine of b, not one sine per point (sin(x + b) = sin x cos b + cos x sin b).
function tailTimeline(scene, contour, textureRate, swayRate) {
    const { inputs, profile, measured, rtSeconds } = scene;
    const shapePower = mapRange(inputs.shape, 0, 1, 0.62, 1.58);
    const diffusionBuild = mapRange(inputs.diffusion, 0, 1, 0.42, 1.62);
    const decayRate = mapRange(inputs.shape, 0, 1, 1.24, 0.82);
    const densityScale = mapRange(inputs.diffusion, 0, 1, 0.72, 1.08);
    const points = [];
    for (let i = 0; i < ENVELOPE_LANE_POINTS; ++i) {
        const t = i / (ENVELOPE_LANE_POINTS - 1);
        const shapedTime = clamp01(Math.pow(t, shapePower));
        const arc = Math.sin(Math.PI * t);
        points.push({
            t,
            arc,
            earlyBump: Math.exp(-(((t - 0.045) * 24) ** 2)) * scene.early * 0.025,
            onset: 1 - Math.exp(-shapedTime * (2.4 + profile.densityBuild * diffusionBuild)),
            decay: Math.pow(0.001, t * decayRate),
            measured: measured ? measuredLevelAt(measured, t, rtSeconds) : 0,
            density: (0.22 + 0.78 * (1 - Math.exp(-t * profile.densityBuild * diffusionBuild))) * densityScale,
            shoulder: 0.96 - t * (0.32 + 0.08 * inputs.modulation + 0.22 * (1 - inputs.diffusion)),
            build: smoothStep(0, 0.055 + 0.035 * (1 - inputs.diffusion), t),
            contourBase: contour.base(t, arc),
            contourSin: Math.sin(contour.rate * t),
            contourCos: Math.cos(contour.rate * t),
            textureSin: Math.sin(textureRate * t),
            textureCos: Math.cos(textureRate * t),
            swaySin: Math.sin(swayRate * t),
            swayCos: Math.cos(swayRate * t),
        });
    }
    return points;
}

function drawTail(ctx, projection, scene) {
    const { inputs, profile, measured, damping, pre, rtSeconds } = scene;
    const textureDepth = mapRange(inputs.diffusion, 0, 1, 0.34, 0.04);
    const modulation = inputs.modulation;
    const contour = laneContourTerms(profile.kind, inputs.shape, scene.skew);
    const timeline = tailTimeline(scene, contour, mapRange(inputs.diffusion, 0, 1, 14, 38), 10 + 18 * modulation);
    const strokes = new LaneStrokes(pixelRatio());
    let previous = {}, current = {};
    for (let k = 0; k < ENVELOPE_TAIL_LANES; ++k) {
        const band = laneToBand(k / (ENVELOPE_TAIL_LANES - 1), damping);
        const zf = bandToLane(band, scene.width);
        const decayShape = spectralDecayShape(profile.kind, band, damping, scene.bassAmount);
        const laneEnd = clamp(mapRange(rtSeconds * decayShape, 0.25, 24, pre + 0.24, 0.94), pre + 0.1, 0.94);
        const brightness = spectralBrightness(profile.kind, band, damping);
        const paint = bandPaint(band);
        const lift = 1 + 0.42 * (1 - damping) * Math.pow(1 - band, 1.4);
        const brightnessAlpha = clamp(1.18 * brightness, 0.12, 1);
        const sagDepth = 0.06 + 0.16 * (1 - decayShape);
        const contourPhase = contour.phase * band;
        const contourPhaseSin = contour.ripple * Math.sin(contourPhase);
        const contourPhaseCos = contour.ripple * Math.cos(contourPhase);
        const texturePhase = 13 * band + 0.11 * k;
        const texturePhaseSin = Math.sin(texturePhase), texturePhaseCos = Math.cos(texturePhase);
        const swayPhase = 8 * band + 0.045 * k;
        const swayPhaseSin = Math.sin(swayPhase), swayPhaseCos = Math.cos(swayPhase);
        let previousHeight = 0;
        for (let i = 0; i < ENVELOPE_LANE_POINTS; ++i) {
            const point = timeline[i];
            const t = point.t;
            const sag = 1 - sagDepth * point.arc;
            const textureWave = point.textureSin * texturePhaseCos + point.textureCos * texturePhaseSin;
            const texture = 1 - textureDepth * (0.5 + 0.5 * textureWave);
            const contourValue = point.contourBase + point.contourSin * contourPhaseCos + point.contourCos * contourPhaseSin;
            const tail = point.decay * point.onset * brightness * clamp(sag * texture * contourValue, 0.48, 1.18);
            const laneLevel = measured
                ? 0.34 * tail + 0.66 * Math.max(0, point.measured) * (0.76 + 0.28 * brightness)
                : tail;
            const height = levelToHeight((point.earlyBump + laneLevel * point.shoulder) * profile.tailEnergy, profile.maxLevel)
                * point.build;
            const swayWave = point.swaySin * swayPhaseCos + point.swayCos * swayPhaseSin;
            projection.project(mapRange(t, 0, 1, pre, laneEnd), height, zf + swayWave * modulation * (0.006 + 0.018 * point.arc), current);
            if (i > 0) {
                const segmentHeight = clamp01((previousHeight + height) / 2);
                const alpha = (0.08 + 0.48 * Math.sqrt(segmentHeight)) * point.density * lift * brightnessAlpha;
                strokes.add(previous, current, alpha * paint.alphaScale, 0.28 + 0.54 * segmentHeight * lift, true);
            }
            const spare = previous;
            previous = current;
            current = spare;
            previousHeight = height;
        }
        strokes.stroke(ctx, paint);
    }
}

function drawRt60Label(ctx, projection, scene) {
    const middle = (scene.pre + scene.end) / 2;
    const near = projection.project(middle, -0.02, -1.18 * scene.width);
    const far = projection.project(middle, -0.02, 1.18 * scene.width);
    const anchor = near.y >= far.y ? near : far;
    envelopeText(ctx, "RT60 " + scene.rtSeconds.toFixed(2) + " sec", anchor.x, anchor.y + 18, rgba(TEAL_RGB, 0.88), 10,
                 projection.stereoGauge);
}

// Flat, under the scene: how wide the tail spreads and how little the two sides correlate.
function drawStereoField(ctx, projection, scene, h) {
    const { spread, size } = scene.inputs;
    const cx = projection.centreX;
    const y0 = h - STEREO_GAUGE_BASELINE_PX;
    const halfWidth = mapRange(spread, 0, 1, 44, 178);
    const correlation = mapRange(spread, 0, 1, 0.96, 0.18);
    ctx.save();
    ctx.globalAlpha = 0.92;
    const crossColour = rgba(IVORY_RGB, 0.12);
    strokeSegment(ctx, { x: cx - 198, y: y0 }, { x: cx + 198, y: y0 }, crossColour, 1);
    strokeSegment(ctx, { x: cx, y: y0 - 18 }, { x: cx, y: y0 + 18 }, crossColour, 1);

    const gradient = ctx.createLinearGradient(cx - halfWidth, 0, cx + halfWidth, 0);
    gradient.addColorStop(0, rgba(TEAL_RGB, 0.16));
    gradient.addColorStop(0.5, "rgba(255,83,104,0.58)");
    gradient.addColorStop(1, rgba(TEAL_RGB, 0.16));
    ctx.beginPath();
    ctx.moveTo(cx - halfWidth, y0);
    ctx.quadraticCurveTo(cx, y0 - 12 - 16 * spread, cx + halfWidth, y0);
    ctx.strokeStyle = gradient;
    ctx.lineWidth = 7;
    ctx.lineCap = "round";
    ctx.stroke();

    envelopeText(ctx, "L", cx - 218, y0 + 4, rgba(AQUA_RGB, 0.74), 9);
    envelopeText(ctx, "R", cx + 218, y0 + 4, rgba(AQUA_RGB, 0.74), 9);
    envelopeText(ctx, "STEREO FIELD " + Math.round(100 * spread) + " / CORR " + correlation.toFixed(2), cx, y0 + 24,
                 "rgba(255,83,104,0.86)", 10);
    envelopeText(ctx, "SIZE " + size.toFixed(2) + "x / 1x REF", cx, y0 - 24, rgba(IVORY_RGB, 0.58), 9);
    ctx.restore();
}

function drawEnvelopeHeader(ctx, scene, w) {
    const source = scene.measured ? "MEASURED DSP IR" : "RT60 TAIL";
    envelopeText(ctx, source + " / " + scene.profile.name, w - 260, 23, rgba(IVORY_RGB, 0.76), 10);
    envelopeText(ctx, "REVERB LENGTH " + scene.rtSeconds.toFixed(2) + " sec", w - 270, 42, rgba(TEAL_RGB, 0.86), 11);
}

/**
 * One frame of the reverb view over the canvas area rect (CSS px: width, height), seen
 * through view ({offsetX, offsetY, zoom, yaw, pitch}, the reverb view state). The caller
 * has sized and scaled the surface and drawn the flat grid, which shows faintly through.
 */
export function drawReverbEnvelope(ctx, rect, view) {
    const w = rect.width;
    const h = rect.height;
    const scene = envelopeScene(reverbInputs(), reverbProfile(currentBank().name), impulseMeasurement);
    const projection = envelopeProjection(w, h, view);

    ctx.save();
    ctx.fillStyle = "rgba(2,8,9,0.92)";
    ctx.fillRect(0, 0, w, h);
    ctx.textAlign = "center";
    ctx.textBaseline = "alphabetic";
    ctx.lineCap = "butt";

    // The ivory box is the reverb at size 1: against it the teal box shows how far size
    // and bass stretch this one.
    drawFloorBox(ctx, projection, scene, scene.unityEnd, scene.unityWidth, IVORY_RGB, 0.16, 0.75);
    drawFloorBox(ctx, projection, scene, scene.end, scene.width, TEAL_RGB, 0.28, 1.1);
    drawEnvelopeGrids(ctx, projection, scene);
    drawFrequencyTicks(ctx, projection, scene);
    drawPreDelayWall(ctx, projection, scene);
    drawVolumeAxis(ctx, projection, scene);
    drawEarlyReflections(ctx, projection, scene);
    drawTail(ctx, projection, scene);
    for (const band of [3 / 8, 5 / 8, 7 / 8]) {
        const zf = bandToLane(band, scene.width);
        sceneLine(ctx, projection, [0.96, 0, zf], [0.96, 0.24, zf], rgba(IVORY_RGB, 0.075), 0.55);
    }
    drawRt60Label(ctx, projection, scene);
    drawStereoField(ctx, projection, scene, h);
    drawEnvelopeHeader(ctx, scene, w);
    ctx.restore();
}

export function onImpulseResponse(payload) {
    if (!isPlainObject(payload))
        return;
    const cleaned = { ...payload };
    if (Array.isArray(payload.levelsDb))
        cleaned.levelsDb = payload.levelsDb.map((db) => (finiteNumber(db) ? db : -120));
    if (!finiteNumber(payload.rtMid))
        delete cleaned.rtMid;
    impulseMeasurement = cleaned;
    if (page.familyIndex === FAMILY.reverb)
        drawVisual();
}
