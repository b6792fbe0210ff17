// Wheel notches from wheel events, for the wheels and the canvas: a mouse notch is one step
// whatever the system makes of it in pixels (40 in WebKit, 100 or 120 in Chromium), while a
// trackpad's many small deltas add up to a step only once they have moved as far as a notch.

// Pixels per line, as WebKit and Chromium scroll by lines, and per notch of a common mouse.
const LINE_PX = 40;
const NOTCH_PX = 100;

function deltaYPixels(event) {
    if (event.deltaMode === WheelEvent.DOM_DELTA_LINE)
        return event.deltaY * LINE_PX;
    if (event.deltaMode === WheelEvent.DOM_DELTA_PAGE)
        return event.deltaY * NOTCH_PX;
    return event.deltaY;
}

/**
 * A counter for one wheel target: call it with each wheel event; it answers the whole
 * notches the event completes, positive downwards (deltaY > 0), 0 for a horizontal-only
 * event or a part of a notch.
 */
export function wheelNotchCounter() {
    let partPx = 0;
    return (event) => {
        const px = deltaYPixels(event);
        if (px === 0 || !Number.isFinite(px))
            return 0;
        if (Math.abs(px) >= LINE_PX) {
            partPx = 0;
            return Math.sign(px) * Math.max(1, Math.round(Math.abs(px) / NOTCH_PX));
        }
        // A turn of direction starts a new gesture.
        if (Math.sign(partPx) !== Math.sign(px))
            partPx = 0;
        partPx += px;
        const notches = Math.trunc(partPx / NOTCH_PX);
        partPx -= notches * NOTCH_PX;
        return notches;
    };
}
