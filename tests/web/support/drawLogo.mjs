// Draws the brand mark into Resources/web/assets/tovarel_logo_gold.png: a gold orb
// (outer ring, tilted orbit, core and satellite) on transparency, 1254 x 1254 RGBA.
// The page tints it red with a CSS filter, so the mark itself stays gold.
// Run: node tests/web/support/drawLogo.mjs
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { fileURLToPath } from "node:url";

const sizePx = 1254;
const centre = sizePx / 2;

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k)
        c = (c & 1) ? (0xedb88320 ^ (c >>> 1)) : (c >>> 1);
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes)
        c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
}

// Signed distances in pixels (negative inside); coverage turns them into
// anti-aliased alpha over one pixel.
const circle = (x, y, cx, cy, r) => Math.hypot(x - cx, y - cy) - r;
const ring = (x, y, r, halfWidth) => Math.abs(circle(x, y, centre, centre, r)) - halfWidth;

function ellipse(x, y, a, b) {
    // Distance estimate from the ellipse's gradient; exact enough for a stroke.
    const k0 = Math.hypot(x / a, y / b);
    const k1 = Math.hypot(x / (a * a), y / (b * b));
    return k1 === 0 ? -Math.min(a, b) : k0 * (k0 - 1) / k1;
}

const orbitTilt = -28 * Math.PI / 180;
const orbitA = 590, orbitB = 178;
const satelliteAngle = 0.62;
const satellite = {
    x: centre + Math.cos(orbitTilt) * orbitA * Math.cos(satelliteAngle) - Math.sin(orbitTilt) * orbitB * Math.sin(satelliteAngle),
    y: centre + Math.sin(orbitTilt) * orbitA * Math.cos(satelliteAngle) + Math.cos(orbitTilt) * orbitB * Math.sin(satelliteAngle),
};

function markDistance(x, y) {
    const dx = x - centre, dy = y - centre;
    const ox = dx * Math.cos(-orbitTilt) - dy * Math.sin(-orbitTilt);
    const oy = dx * Math.sin(-orbitTilt) + dy * Math.cos(-orbitTilt);
    // The orbit passes behind the orb on its upper half: hide it inside the ring there.
    let orbit = Math.abs(ellipse(ox, oy, orbitA, orbitB)) - 13;
    if (oy < 0 && Math.hypot(dx, dy) < 470)
        orbit = Math.max(orbit, 470 - Math.hypot(dx, dy));
    return Math.min(ring(x, y, 455, 34),
                    ring(x, y, 330, 9),
                    circle(x, y, centre, centre, 150),
                    orbit,
                    circle(x, y, satellite.x, satellite.y, 44));
}

const coverage = (d) => Math.min(Math.max(0.5 - d, 0), 1);

const rowBytes = sizePx * 4 + 1;
const raw = Buffer.alloc(rowBytes * sizePx);
for (let y = 0; y < sizePx; ++y) {
    raw[y * rowBytes] = 0;
    const t = y / (sizePx - 1);
    // Gold from a pale top light to a deep lower edge.
    const red = Math.round(246 - 58 * t), green = Math.round(222 - 82 * t), blue = Math.round(140 - 86 * t);
    for (let x = 0; x < sizePx; ++x) {
        const alpha = coverage(markDistance(x + 0.5, y + 0.5));
        const at = y * rowBytes + 1 + x * 4;
        if (alpha > 0) {
            raw[at] = red; raw[at + 1] = green; raw[at + 2] = blue;
            raw[at + 3] = Math.round(alpha * 255);
        }
    }
}

const header = Buffer.alloc(13);
header.writeUInt32BE(sizePx, 0);
header.writeUInt32BE(sizePx, 4);
header[8] = 8;   // bits per channel
header[9] = 6;   // RGBA
const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
]);
const target = fileURLToPath(new URL("../../../Resources/web/assets/tovarel_logo_gold.png", import.meta.url));
writeFileSync(target, png);
console.log(`${target}: ${png.length} bytes`);
