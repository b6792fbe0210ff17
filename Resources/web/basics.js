// Small helpers every room of the page uses: numbers, the clock and element lookup.
export function clamp(value, min, max) {
    return Math.min(Math.max(value, min), max);
}

export function twoDigits(number) {
    return String(number).padStart(2, "0");
}

export const $ = (id) => document.getElementById(id);

export function isPlainObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function finiteNumber(value) {
    return typeof value === "number" && Number.isFinite(value);
}

export function clamp01(value) {
    return clamp(value, 0, 1);
}

export function now() {
    return performance.now();
}
