// Canvas views: the drawing surface, the view per family, and the gestures on it.

import { $, clamp, clamp01, finiteNumber } from "./basics.js";
import { families, FAMILY, paramByName } from "./catalogue.js";
import { currentBank, currentFamily, page } from "./pageState.js";
import { sendParameterToHost } from "./bridge.js";
import { fixedText, renderParams } from "./controller.js";
import { wheelNotchCounter } from "./wheel.js";
import { drawReverbEnvelope, envelopeText, strokeSegment } from "./reverbEnvelope.js";

export function readoutFor(id) {
    switch (id) {
        case "reverb": {
            const reverb = families[FAMILY.reverb];
            const rtMid = paramByName("RT Mid", reverb).value;
            const diffusion = paramByName("Diffusion", reverb).value;
            return "RT60 " + rtMid.toFixed(1) + " sec / Diffusion " + Math.round(100 * diffusion) + "%";
        }
        case "space": return "Early reflections / room map / post ambience";
        case "time":
        case "classic": return "Delay taps / feedback / multiband lanes";
        case "pitch": return "Pitch shift / Doppler path / spectrum trace";
        case "mastering": return "Stereo width / M-S / EQ / reference";
        case "dynamics": return "Transfer curve / gain reduction / sidechain";
        default: return "";
    }
}

// Unclamped on purpose: the views place things outside the input range as often as inside.
export function mapRange(value, inMin, inMax, outMin, outMax) {
    return outMin + (outMax - outMin) * (value - inMin) / Math.max(0.0001, inMax - inMin);
}

// A repeatable value in [0, 1) per seed: a bank and program always scatter the same way.
function stableNoise(seed) {
    const v = Math.sin(12.9898 * seed + 78.233) * 43758.5453;
    return v - Math.floor(v);
}

export function rgba(rgb, alpha) {
    return "rgba(" + rgb + "," + alpha + ")";
}

export const TEAL_RGB = "88,215,210";
const GOLD_RGB = "241,202,103";
const PINK_RGB = "255,122,139";
const CANVAS_TEXT_COLOUR = "rgba(255,83,104,0.9)";
const ATLAS_VIEW_HINT = "CMD/CTRL DRAG: ROTATE  /  RIGHT DRAG: MOVE  /  ALT WHEEL: ZOOM";
// Time and Classic share one scale, so the same delay sits at the same place in both.
const DELAY_SCALE_MS = 2000;

// The view states live as long as the page and are shared by every family of a kind, so
// a view turned on Space stays turned on Pitch.
const atlasGraphView = { offsetX: 0, offsetY: 0, zoom: 1, rotX: 22, rotY: -38 };
const reverbGraphView = { offsetX: 42, offsetY: 74, zoom: 0.91, yaw: 0.82, pitch: 0.43 };
const OFFSET_X_LIMIT_PX = 140;
const OFFSET_Y_LIMIT_PX = 112;
const ROT_X_LIMIT_DEG = 70;
const PITCH_LIMIT_RAD = 1.15;
const WHEEL_ZOOM_STEP = 0.035;
// One wheel step moves the family's first parameter by 5% of its span.
const WHEEL_STEPS_PER_SPAN = 20;
let graphDrag = null;

function graphViewFor(familyId) {
    return familyId === "reverb" ? reverbGraphView : atlasGraphView;
}

function zoomWithinLimits(view, zoom) {
    return view === reverbGraphView ? clamp(zoom, 0.76, 1.28) : clamp(zoom, 0.74, 1.32);
}

// A family's value by name; fallback stands in where the family has no such parameter.
function familyValue(family, name, fallback) {
    const param = paramByName(name, family);
    return param ? param.value : fallback;
}

// Orthographic atlas projection: scene x runs 0..1 across, y up, z in depth; CSS px out.
function atlasProject(x, y, z, w, h) {
    const ax = atlasGraphView.rotX * Math.PI / 180;
    const ay = atlasGraphView.rotY * Math.PI / 180;
    const wx = 2 * x - 1;
    const rx = wx * Math.cos(ay) - z * Math.sin(ay);
    const rz = wx * Math.sin(ay) + z * Math.cos(ay);
    const ry = y * Math.cos(ax) - rz * Math.sin(ax);
    const s = atlasGraphView.zoom * Math.min(w, h) * 0.33;
    return { x: 0.5 * w + atlasGraphView.offsetX + rx * s, y: 0.56 * h + atlasGraphView.offsetY - ry * s };
}

// Drawing in atlas scene points ([x, y, z]) on a surface of w by h CSS px, with the same
// strokes and canvas font as the reverb envelope (strokeSegment, envelopeText).
function atlasScene(ctx, w, h) {
    const at = (point) => atlasProject(point[0], point[1], point[2], w, h);
    return {
        line(from, to, colour = rgba(TEAL_RGB, 0.36), width = 1) {
            strokeSegment(ctx, at(from), at(to), colour, width);
        },
        polyline(points, colour = rgba(TEAL_RGB, 0.6), width = 1.4) {
            if (points.length < 2)
                return;
            ctx.beginPath();
            for (const [i, point] of points.entries()) {
                const p = at(point);
                if (i === 0)
                    ctx.moveTo(p.x, p.y);
                else
                    ctx.lineTo(p.x, p.y);
            }
            ctx.strokeStyle = colour;
            ctx.lineWidth = width;
            ctx.stroke();
        },
        dot(point, radiusPx, colour) {
            const p = at(point);
            ctx.beginPath();
            ctx.arc(p.x, p.y, radiusPx, 0, 2 * Math.PI);
            ctx.fillStyle = colour;
            ctx.fill();
        },
        text(label, point, colour = CANVAS_TEXT_COLOUR, size = 10) {
            const p = at(point);
            envelopeText(ctx, label, p.x, p.y, colour, size);
        },
    };
}

function drawFlatGrid(ctx, w, h) {
    const colour = rgba(TEAL_RGB, 0.06);
    for (let x = 40; x < w; x += 42)
        strokeSegment(ctx, { x, y: 28 }, { x, y: h - 42 }, colour, 1);
    for (let y = 40; y < h; y += 34)
        strokeSegment(ctx, { x: 32, y }, { x: w - 36, y }, colour, 1);
}

function drawAtlasGrid3D(scene) {
    for (let i = 0; i <= 10; ++i) {
        const t = i / 10;
        const major = i % 5 === 0;
        const colour = rgba(TEAL_RGB, major ? 0.13 : 0.065);
        const width = major ? 0.8 : 0.5;
        scene.line([t, 0, -0.58], [t, 0, 0.58], colour, width);
        scene.line([0, 0, -0.58 + 1.16 * t], [1, 0, -0.58 + 1.16 * t], colour, width);
    }
    const corner = [0, 0, -0.58];
    scene.line(corner, [0, 1, -0.58], rgba(GOLD_RGB, 0.34), 1.1);
    scene.line(corner, [1, 0, -0.58], rgba(TEAL_RGB, 0.28), 1.1);
    scene.line(corner, [0, 0, 0.58], rgba(PINK_RGB, 0.22), 1.1);
}

function drawAtlasViewHint(ctx, w, h) {
    ctx.setLineDash([4, 6]);
    ctx.strokeStyle = rgba(TEAL_RGB, 0.18);
    ctx.lineWidth = 1;
    ctx.strokeRect(24, 24, w - 48, h - 54);
    ctx.setLineDash([]);
    envelopeText(ctx, ATLAS_VIEW_HINT, 38, h - 18, "rgba(112,218,205,0.52)", 10);
}

function drawSpace(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const roomMap = value("Room Map", 0.54);
    const earlyLevel = value("Early Level", 0.66);
    const width = value("Width", 0.88);
    const depth = value("Depth", 0.72);
    const wallTone = value("Wall Tone", 0.46);
    const gate = value("Gate", 0.24);
    const motion = value("Motion", 0.38);
    const wetMix = value("Wet Mix", 0.34);

    const roomWidth = mapRange(width, 0, 1, 0.34, 0.92);
    const roomDepth = mapRange(depth, 0, 1, 0.34, 1.08);
    const skew = 0.24 * (roomMap - 0.5);
    const x0 = 0.5 - roomWidth / 2, x1 = 0.5 + roomWidth / 2;
    const z0 = -roomDepth / 2, z1 = roomDepth / 2;
    const corners = [
        [x0 + 0.2 * skew, 0.02, z0],
        [x1 + skew, 0.02, z0 + 0.16 * roomDepth],
        [x1 - 0.15 * skew, 0.02, z1],
        [x0 - skew, 0.02, z1 - 0.18 * roomDepth],
    ];
    // Bright walls read gold, dark walls teal.
    scene.polyline([...corners, corners[0]], rgba(wallTone > 0.55 ? GOLD_RGB : TEAL_RGB, 0.74), 2);
    scene.line(corners[0], corners[2], rgba(PINK_RGB, 0.28), 0.9);
    scene.line(corners[1], corners[3], rgba(PINK_RGB, 0.28), 0.9);

    // Seeded by bank and program: the pattern belongs to the program and moves only with the values.
    const seedBase = (currentBank().number + 1) * 100 + (page.programIndex + 1) * 17;
    for (let i = 0; i < 42; ++i) {
        const seed = seedBase + i;
        const angle = 2 * Math.PI * stableNoise(seed);
        const radius = Math.pow(stableNoise(seed + 3.7), 0.72) * 0.5;
        const x = 0.5 + Math.cos(angle) * roomWidth * radius * (0.58 + 0.42 * width) + 0.035 * Math.sin(i) * motion;
        const z = Math.sin(angle) * roomDepth * radius * (0.54 + 0.46 * depth);
        const level = earlyLevel * (0.36 + 0.64 * stableNoise(seed + 8.2)) * (1 - 0.46 * gate);
        scene.dot([x, 0.04 + 0.24 * level, z], 2 + 4.5 * level, rgba(PINK_RGB, 0.14 + 0.58 * level));
    }

    scene.line([0.16, 0.01, 0.68], [0.84, 0.01, 0.68], rgba(TEAL_RGB, 0.48), 2);
    scene.dot([mapRange(wetMix, 0, 1, 0.16, 0.84), 0.05, 0.68], 5, rgba(TEAL_RGB, 0.9));
    scene.text("SPACE FIELD / EARLY REFLECTIONS", [0.08, 0.62, -0.62]);
    scene.text("WIDTH / DEPTH / WALL TONE", [0.62, -0.08, 0.72]);
}

// Time and Classic: six lanes of nine taps, even lanes on delay A, odd lanes on delay B.
function drawDelay(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const delayAMs = value("Delay A", 120);
    const delayBMs = value("Delay B", 248);
    const feedbackA = value("Feedback A", value("Feedback", 0.34));
    const feedbackB = value("Feedback B", 0.84 * feedbackA);
    const cross = value("X-Feedback", value("Crossfeed", 0.18));
    const pan = value("Pan Motion", 0.42);
    const diffusion = value("Diffusion", 0.24);
    const mix = value("Mix", 0.38);

    for (let lane = 0; lane < 6; ++lane) {
        const z = mapRange(lane, 0, 5, -0.52, 0.52);
        scene.line([0.06, 0, z], [0.96, 0, z], rgba(TEAL_RGB, 0.18), 1);
        const onB = lane % 2 === 1;
        const tn = clamp01((onB ? delayBMs : delayAMs) / DELAY_SCALE_MS);
        const feedbackHeight = Math.pow(onB ? feedbackB : feedbackA, 0.8) * 0.58;
        const barColour = "hsla(" + (36 + 36 * lane) + ",82%,58%,0.82)";
        for (let n = 0; n < 9; ++n) {
            const x = clamp(0.08 + 0.1 * n * (0.48 + 0.86 * tn) + Math.sin(n + lane + 3 * pan) * (0.012 + 0.02 * pan), 0.08, 0.98);
            const y = 0.05 + feedbackHeight * (1 - 0.055 * n) + 0.018 * diffusion * lane;
            scene.line([x, 0, z], [x, y, z], barColour, 4.2);
            scene.line([x, 0, z], [clamp(x + 0.045 + 0.07 * cross, 0, 1), 0.018, z + Math.sin(n + 3 * cross) * (0.035 + 0.07 * cross)],
                       "rgba(236,90,102,0.38)", 1);
        }
        scene.text(String(lane + 1), [0.02, 0.02, z], "rgba(247,234,208,0.62)", 10);
    }
    scene.text("MULTIBAND DELAY LANES", [0.08, 0.72, -0.62]);
    scene.text("A " + Math.round(delayAMs) + "ms / B " + Math.round(delayBMs) + "ms / MIX " + Math.round(100 * mix) + "%",
               [0.46, -0.08, 0.72]);
}

function drawPitch(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const pitch = value("Pitch", 0);
    const fine = value("Fine", 0);
    const chorus = value("Chorus Depth", 0.44);
    const speed = value("Doppler Speed", 0.52);
    const distance = value("Distance", 0.66);
    const traceWidth = value("Trace Width", 0.72);
    const feedback = value("Feedback", 0.18);

    const shift = pitch / 12 * 0.36 + fine / 100 * 0.08;
    for (let b = 0; b < 42; ++b) {
        const z = mapRange(b, 0, 41, -0.55 * traceWidth, 0.55 * traceWidth);
        const points = [];
        for (let i = 0; i < 150; ++i) {
            const t = i / 149;
            const wave = Math.sin(Math.PI * t * (2.3 + 4.2 * speed) + 0.22 * b) * (0.05 + 0.16 * chorus);
            points.push([0.06 + 0.88 * t, 0.42 + shift + wave - 0.004 * b, z]);
        }
        scene.polyline(points, "hsla(" + (190 + 4 * b) + ",88%," + (46 + 0.6 * b) + "%,0.42)", 1.1);
    }

    const path = [];
    for (let i = 0; i < 90; ++i) {
        const t = i / 89;
        path.push([0.18 + 0.68 * t,
                   0.12 + Math.sin(Math.PI * t) * (0.52 + 0.2 * feedback) + pitch / 12 * 0.12,
                   Math.sin(1.6 * Math.PI * t + speed) * distance * 0.42]);
    }
    scene.polyline(path, "rgba(236,90,102,0.78)", 3);
    scene.text("SPECTRUM TRACE / DOPPLER PATH", [0.08, 0.72, -0.62]);
    scene.text("PITCH " + fixedText(pitch, 0) + "st / DOPPLER " + Math.round(100 * speed) + "%", [0.52, -0.08, 0.72]);
}

function drawMastering(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const trimDb = value("Input Trim", 0);
    const width = value("Width", 1);
    const balance = value("M/S Balance", 0);
    const swap = value("L/R Swap", 0);
    const eqFreqHz = value("EQ Freq", 1000);
    const eqGainDb = value("EQ Gain", 0);
    const eqQ = value("EQ Q", 1.2);
    const outputDb = value("Output", 0);

    // EQ panel in the back plane, the band's centre on a 20 Hz to 20 kHz log axis.
    const freqPosition = (Math.log10(eqFreqHz) - Math.log10(20)) / (Math.log10(20000) - Math.log10(20));
    const panelZ = -0.54;
    scene.line([0.06, 0.34, panelZ], [0.58, 0.34, panelZ], rgba(GOLD_RGB, 0.38), 1.2);
    const markerX = 0.06 + 0.52 * freqPosition;
    scene.line([markerX, 0, panelZ], [markerX, 0.78, panelZ], rgba(GOLD_RGB, 0.34), 1);
    const curve = [];
    for (let i = 0; i < 160; ++i) {
        const t = i / 159;
        const bell = Math.exp(-(((t - freqPosition) * (3.6 + 0.88 * eqQ)) ** 2)) * eqGainDb * 0.026;
        const tilt = (outputDb - trimDb) * 0.008 * (t - 0.5);
        curve.push([0.06 + 0.52 * t, 0.34 + bell + tilt + Math.sin(2.2 * Math.PI * t) * (0.035 + 0.08 * Math.abs(balance)), panelZ]);
    }
    scene.polyline(curve, rgba(TEAL_RGB, 0.78), 2.6);

    // Stereo scope: mid up, side in depth; a swap turns the side half a cycle.
    const sideRadius = 0.08 + 0.08 * width;
    const midRadius = 0.32 - 0.07 * Math.min(1.8, width) + 0.05 * Math.abs(balance);
    const balanceShift = 0.12 * balance;
    const swapBlend = clamp01(swap);
    for (let r = 0; r < 4; ++r) {
        const scale = 1 - 0.18 * r;
        const ring = [];
        for (let i = 0; i <= 180; ++i) {
            const a = 2 * Math.PI * i / 180;
            ring.push([0.73 + balanceShift * scale, 0.6 + midRadius * scale * Math.cos(a), sideRadius * scale * Math.sin(a + Math.PI * swapBlend)]);
        }
        scene.polyline(ring, rgba(TEAL_RGB, 0.32 - 0.055 * r), 1);
    }
    const image = [];
    for (let i = 0; i <= 220; ++i) {
        const a = 2 * Math.PI * i / 220;
        image.push([0.73 + balanceShift, 0.6 + 0.055 * Math.sin(1.7 * a + balance) + midRadius * Math.cos(a),
                    sideRadius * Math.sin(a + Math.PI * swapBlend)]);
    }
    scene.polyline(image, rgba(PINK_RGB, 0.78), 2.2);
    scene.text("MID", [0.73, 0.94, 0], rgba(GOLD_RGB, 0.62), 10);
    scene.text("SIDE", [0.73, 0.52, 1.2 * sideRadius], rgba(TEAL_RGB, 0.68), 10);

    // Routing: the two paths cross as the swap rises.
    const zLeft = -0.2 + 0.4 * swapBlend;
    const zRight = 0.2 - 0.4 * swapBlend;
    scene.polyline([[0.58, 0.06, -0.2], [0.74, 0.11, zLeft], [0.92, 0.06, zLeft]], rgba(TEAL_RGB, 0.82), 2.2);
    scene.polyline([[0.58, 0.02, 0.2], [0.74, 0.07, zRight], [0.92, 0.02, zRight]], rgba(PINK_RGB, 0.78), 2.2);
    if (swapBlend > 0.5)
        scene.text("SWAP ACTIVE", [0.72, -0.05, 0.03], rgba(PINK_RGB, 0.88), 10);
    else
        scene.text("DIRECT", [0.72, -0.05, 0.03], rgba(TEAL_RGB, 0.72), 10);

    scene.text("PARAM EQ / STEREO IMAGE / ROUTING", [0.08, 0.82, -0.62]);
    scene.text("EQ " + Math.round(eqFreqHz) + "Hz " + fixedText(eqGainDb, 1) + "dB / WIDTH " + fixedText(width, 2)
               + "x / SWAP " + Math.round(100 * swapBlend) + "%", [0.18, -0.08, 0.72]);
}

// Static compressor curve in dB: soft knee K = 18 x knee dB wide, a 1 : 4.2 expander below
// the gate, then makeup.
function compressorOut(inputDb, thresholdDb, ratio, knee, gateDb, makeupDb) {
    const over = inputDb - thresholdDb;
    const kneeDb = 18 * knee;
    let reductionDb = 0;
    if (over > kneeDb / 2)
        reductionDb = over - over / ratio;
    else if (over > -kneeDb / 2)
        reductionDb = (over + kneeDb / 2) ** 2 / (2 * Math.max(0.001, kneeDb)) * (1 - 1 / ratio);
    const levelDb = inputDb < gateDb ? gateDb + 0.24 * (inputDb - gateDb) : inputDb;
    return levelDb - reductionDb + makeupDb;
}

const NEEDLE_SEGMENTS = 18;
const NEEDLE_DB_PER_SEGMENT = 2;
// Six segments per colour from the top: red, amber, teal.
const NEEDLE_LIT_COLOURS = ["rgba(255,83,104,0.9)", "rgba(224,181,92,0.84)", rgba(TEAL_RGB, 0.7)];

function drawDynamics(scene, family) {
    const value = (name, fallback) => familyValue(family, name, fallback);
    const thresholdDb = value("Threshold", -18);
    const ratio = value("Ratio", 4);
    const knee = value("Knee", 0.42);
    const gateDb = value("Gate", -54);
    const makeupDb = value("Makeup", 3);
    const sidechainHz = value("Sidechain", 120);

    // Level axis from -72 to +12 dB.
    const share = (db) => (clamp(db, -72, 12) + 72) / 84;
    const planeZ = -0.48;
    scene.line([0.08, 0.04, planeZ], [0.66, 0.88, planeZ], "rgba(247,234,208,0.24)", 1.2);
    const curve = [];
    for (let i = 0; i <= 180; ++i) {
        const inputDb = -72 + 84 * i / 180;
        const outputDb = compressorOut(inputDb, thresholdDb, ratio, knee, gateDb, makeupDb);
        curve.push([0.08 + 0.58 * share(inputDb), 0.04 + 0.84 * share(outputDb), planeZ]);
    }
    scene.polyline(curve, "rgba(255,83,104,0.9)", 3);
    const thresholdX = 0.08 + 0.58 * share(thresholdDb);
    scene.line([thresholdX, 0, planeZ], [thresholdX, 0.9, planeZ], rgba(TEAL_RGB, 0.72), 1.5);
    const gateX = 0.08 + 0.58 * share(gateDb);
    scene.line([gateX, 0, planeZ], [gateX, 0.9, planeZ], "rgba(224,181,92,0.46)", 1.1);

    // The detector is stereo-linked: both needles show the one reduction the plug-in reports.
    const reductionDb = clamp(finiteNumber(window.liveGrDb) ? window.liveGrDb : 0, 0, NEEDLE_SEGMENTS * NEEDLE_DB_PER_SEGMENT);
    const litSegments = Math.round(reductionDb / NEEDLE_DB_PER_SEGMENT);
    for (const [label, x, z] of [["L", 0.78, -0.18], ["R", 0.86, 0.18]]) {
        scene.text(label, [x, 0.9, z], "rgba(247,234,208,0.72)", 10);
        for (let s = 0; s < NEEDLE_SEGMENTS; ++s) {
            const y = 0.84 - 0.04 * s;
            const colour = s < litSegments ? NEEDLE_LIT_COLOURS[Math.floor(s / 6)] : "rgba(255,83,104,0.08)";
            scene.line([x, y, z], [x + 0.055, y, z], colour, 4);
        }
    }

    scene.text("TRANSFER CURVE / STEREO GAIN REDUCTION", [0.08, 0.82, -0.62]);
    scene.text("RATIO " + fixedText(ratio, 1) + ":1 / MAKEUP " + fixedText(makeupDb, 1) + "dB / SC " + Math.round(sidechainHz) + "Hz",
               [0.42, -0.08, 0.72]);
}

const ATLAS_VIEWS = Object.freeze({
    space: drawSpace,
    time: drawDelay,
    classic: drawDelay,
    pitch: drawPitch,
    mastering: drawMastering,
    dynamics: drawDynamics,
});

// Device pixels per CSS pixel; 1 when the view reports none.
export function pixelRatio() {
    return window.devicePixelRatio || 1;
}

// Repaints the whole scene. The buffer follows the displayed size times the pixel ratio
// on every call, and setting its size resets every drawing setting, so each frame starts
// from the canvas defaults and draws in CSS px.
export function drawVisual() {
    const canvas = $("mainCanvas");
    const rect = canvas.getBoundingClientRect();
    const ratio = pixelRatio();
    canvas.width = Math.max(1, Math.round(rect.width * ratio));
    canvas.height = Math.max(1, Math.round(rect.height * ratio));
    const ctx = canvas.getContext("2d");
    if (!ctx)
        return;
    ctx.scale(ratio, ratio);
    const w = rect.width;
    const h = rect.height;
    ctx.fillStyle = "#030809";
    ctx.fillRect(0, 0, w, h);

    const family = currentFamily();
    if (family.id === "reverb") {
        drawFlatGrid(ctx, w, h);
        drawReverbEnvelope(ctx, { width: w, height: h }, reverbGraphView);
        return;
    }
    const scene = atlasScene(ctx, w, h);
    drawAtlasGrid3D(scene);
    ATLAS_VIEWS[family.id](scene, family);
    drawAtlasViewHint(ctx, w, h);
}

function showCanvasEdit() {
    renderParams();
    $("visualReadout").textContent = readoutFor(currentFamily().id);
    drawVisual();
}

const canvasWheelNotches = wheelNotchCounter();

function onCanvasWheel(event) {
    event.preventDefault();
    // Up the wheel (deltaY < 0) zooms in and raises the value.
    const notchesUp = -canvasWheelNotches(event);
    if (notchesUp === 0)
        return;
    const family = currentFamily();
    if (event.altKey || event.ctrlKey) {
        const view = graphViewFor(family.id);
        view.zoom = zoomWithinLimits(view, view.zoom + notchesUp * WHEEL_ZOOM_STEP);
        drawVisual();
        return;
    }
    // The family's own first parameter, even while the grid shows the sampler or signal tools.
    const param = family.params[0];
    const step = (param.max - param.min) / WHEEL_STEPS_PER_SPAN;
    param.value = clamp(param.value + notchesUp * step, param.min, param.max);
    sendParameterToHost(param);
    showCanvasEdit();
}

function onCanvasPointerDown(event) {
    let mode = null;
    if (event.button === 1 || event.metaKey || event.ctrlKey)
        mode = "rotate";
    else if (event.button === 2 && !page.helpMode)
        mode = "move";
    else if (event.button === 0)
        mode = "params";
    if (!mode)
        return;
    event.preventDefault();
    const canvas = event.currentTarget;
    canvas.setPointerCapture(event.pointerId);
    const family = currentFamily();
    graphDrag = {
        pointerId: event.pointerId,
        familyId: family.id,
        mode,
        startX: event.clientX,
        startY: event.clientY,
        rect: canvas.getBoundingClientRect(),
        startValues: Object.fromEntries(family.params.map((param) => [param.name, param.value])),
        startAtlas: { ...atlasGraphView },
        startReverb: { ...reverbGraphView },
    };
}

// What a drag sets, per family: [parameter name, value before clamping]. Absolute edits
// map the pointer's place on the canvas onto the range; the reverb's move from their
// values at the start of the drag.
function dragTargets(drag, shift, dx, dy, nx, ny) {
    const across = (param) => param.min + nx * (param.max - param.min);
    const up = (param) => param.min + (1 - ny) * (param.max - param.min);
    switch (drag.familyId) {
        case "reverb": {
            const fromStart = (spanShare) => (param) => drag.startValues[param.name] + spanShare * (param.max - param.min);
            return [["RT Mid", fromStart(-dy / Math.max(1, drag.rect.height) * 0.72)],
                    ["Size", fromStart(dx / Math.max(1, drag.rect.width) * 0.58)]];
        }
        case "space":
            return shift ? [["Room Map", across], ["Early Level", up]] : [["Width", across], ["Depth", up]];
        case "time":
        case "classic":
            return shift ? [["Feedback A", up], ["Feedback B", up], ["Feedback", up]] : [["Delay A", across], ["Delay B", up]];
        case "pitch":
            return shift ? [["Distance", across], ["Chorus Depth", up]] : [["Doppler Speed", across], ["Pitch", up]];
        case "mastering":
            return shift
                ? [["Width", across], ["M/S Balance", up], ["L/R Swap", () => (nx > 0.5 ? 1 : 0)]]
                : [["EQ Freq", () => 20 * Math.pow(1000, nx)], ["EQ Gain", up]];
        case "dynamics":
            return shift ? [["Gate", across], ["Knee", up]] : [["Threshold", across], ["Ratio", up]];
        default:
            return [];
    }
}

// Sets the drag's parameters that the family has; true when any of them changed. Each
// changed one goes to the plug-in as a slider edit would.
function editParametersByDrag(drag, shift, dx, dy, nx, ny) {
    const family = families.find((candidate) => candidate.id === drag.familyId);
    let changed = false;
    for (const [name, target] of dragTargets(drag, shift, dx, dy, nx, ny)) {
        const param = paramByName(name, family);
        if (!param)
            continue;
        const value = clamp(target(param), param.min, param.max);
        if (value === param.value)
            continue;
        param.value = value;
        sendParameterToHost(param);
        changed = true;
    }
    return changed;
}

function onCanvasPointerMove(event) {
    const drag = graphDrag;
    if (!drag || event.pointerId !== drag.pointerId)
        return;
    const dx = event.clientX - drag.startX;
    const dy = event.clientY - drag.startY;
    const reverb = drag.familyId === "reverb";
    const view = graphViewFor(drag.familyId);
    const start = reverb ? drag.startReverb : drag.startAtlas;

    if (drag.mode === "move") {
        view.offsetX = clamp(start.offsetX + dx, -OFFSET_X_LIMIT_PX, OFFSET_X_LIMIT_PX);
        view.offsetY = clamp(start.offsetY + dy, -OFFSET_Y_LIMIT_PX, OFFSET_Y_LIMIT_PX);
    } else if (drag.mode === "rotate" || event.metaKey || event.ctrlKey) {
        if (reverb) {
            view.yaw = start.yaw + 0.006 * dx;
            view.pitch = clamp(start.pitch + 0.004 * dy, -PITCH_LIMIT_RAD, PITCH_LIMIT_RAD);
        } else {
            view.rotY = start.rotY + 0.28 * dx;
            view.rotX = clamp(start.rotX - 0.28 * dy, -ROT_X_LIMIT_DEG, ROT_X_LIMIT_DEG);
        }
    } else if (event.altKey) {
        view.zoom = zoomWithinLimits(view, start.zoom - 0.003 * dy);
    } else {
        const nx = clamp01((event.clientX - drag.rect.left) / drag.rect.width);
        const ny = clamp01((event.clientY - drag.rect.top) / drag.rect.height);
        if (editParametersByDrag(drag, event.shiftKey, dx, dy, nx, ny))
            showCanvasEdit();
        return;
    }
    drawVisual();
}

function endCanvasDrag(event) {
    if (graphDrag && event.pointerId === graphDrag.pointerId)
        graphDrag = null;
}

export function bindCanvasGestures() {
    const canvas = $("mainCanvas");
    canvas.addEventListener("wheel", onCanvasWheel, { passive: false });
    canvas.addEventListener("pointerdown", onCanvasPointerDown);
    canvas.addEventListener("pointermove", onCanvasPointerMove);
    canvas.addEventListener("pointerup", endCanvasDrag);
    canvas.addEventListener("pointercancel", endCanvasDrag);
}
