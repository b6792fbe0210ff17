// Korean on a machine without a Korean font: Chromium sees only the DejaVu fonts, so every
// Hangul syllable the page shows must come from the font the build cuts for it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, mkdir, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { startServer, launchBrowser, openPanel, artifactsDir, PAGE_FONT_FILE } from "./support/panel.mjs";

const fontMissing = existsSync(PAGE_FONT_FILE) ? false : `no page font at ${PAGE_FONT_FILE}: configure the build (cmake) first`;
let home, server, origin, browser;

before(async () => {
    home = await mkdtemp(path.join(os.tmpdir(), "orbel-no-cjk-"));
    const config = path.join(home, "fonts.conf");
    await writeFile(config, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>${home}/cache</cachedir></fontconfig>
`);
    const env = { ...process.env, FONTCONFIG_FILE: config };
    assert.equal(execFileSync("fc-list", [":lang=ko"], { env, encoding: "utf8" }), "", "the browser's fonts hold no Korean");
    ({ server, origin } = await startServer());
    browser = await launchBrowser({ env });
});

after(async () => {
    await browser?.close();
    server?.close();
    await rm(home, { recursive: true, force: true });
});

test("help lines and labels show Hangul from the page's own font, not missing-glyph boxes", { skip: fontMissing }, async () => {
    const panel = await openPanel(browser, origin, { bridge: "none" });
    const { page } = panel;
    try {
        const seen = await page.evaluate(async () => {
            await document.fonts.ready;
            const helpLine = document.querySelector("#parameterGrid .param small");
            const style = getComputedStyle(helpLine);
            // Nine syllables of the help line, in its own font and in that font without the page's.
            const run = helpLine.textContent.replace(/[^\uAC00-\uD7A3]/g, "").slice(0, 9);
            const widthIn = (family) => {
                const span = document.createElement("span");
                span.style.font = style.font;
                span.style.fontFamily = family;
                span.style.whiteSpace = "pre";
                span.textContent = run;
                document.body.append(span);
                const width = span.getBoundingClientRect().width;
                span.remove();
                return width;
            };
            const face = [...document.fonts].find((candidate) => candidate.family === "Orbel Hangul");
            return {
                text: helpLine.textContent,
                run,
                fontSize: parseFloat(style.fontSize),
                firstFamily: style.fontFamily.split(",")[0].trim(),
                check: document.fonts.check(style.fontSize + ' "Orbel Hangul"', run),
                status: face && face.status,
                pageFontWidth: widthIn(style.fontFamily),
                boxWidth: widthIn(style.fontFamily.replace(/"Orbel Hangul",\s*/, "")),
            };
        });
        assert.equal(seen.text, "중역 잔향이 감쇠하는 시간을 초 단위로 설정합니다.");
        assert.equal(seen.run.length, 9);
        assert.equal(seen.firstFamily, '"Orbel Hangul"');
        assert.deepEqual([seen.check, seen.status], [true, "loaded"]);
        // Noto Sans CJK KR sets every syllable 0.92 em wide (920 of 1000 units): at 11 px,
        // 10.12 px, whole pixels where the browser rounds advances, so 90 or 91.1 px for nine.
        const syllable = 0.92 * seen.fontSize;
        assert.ok([9 * Math.round(syllable), 9 * syllable].some((width) => Math.abs(seen.pageFontWidth - width) < 0.5),
                  `${seen.pageFontWidth} px for 9 syllables at ${seen.fontSize} px`);
        assert.ok(Math.abs(seen.boxWidth - seen.pageFontWidth) > 1, `missing-glyph boxes ${seen.boxWidth} px`);

        await mkdir(artifactsDir, { recursive: true });
        await page.click('[data-action="help"]');
        await page.hover("#parameterGrid .param");
        await page.screenshot({ path: path.join(artifactsDir, "korean-without-cjk-fonts-1420x860.png") });
        assert.deepEqual(panel.errors, []);
    } finally {
        await panel.close();
    }
});
