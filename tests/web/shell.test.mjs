// The page shell: document tree, texts, layout at the editor's minimum size, the logo,
// a panel that stays offline, and a panel that works with a missing or broken bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile, mkdir } from "node:fs/promises";
import path from "node:path";
import { usePanelSuite, openPanel, webRoot, artifactsDir, PAGE_PATHS, PAGE_FILE_NAMES } from "./support/panel.mjs";

const suite = usePanelSuite();

test("the logo is a square 1254 x 1254 8-bit RGBA PNG", async () => {
    const png = await readFile(path.join(webRoot, "assets/tovarel_logo_gold.png"));
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.toString("ascii", 12, 16), "IHDR");
    assert.equal(png.readUInt32BE(16), 1254, "width");
    assert.equal(png.readUInt32BE(20), 1254, "height");
    assert.equal(png[24], 8, "bit depth");
    assert.equal(png[25], 6, "colour type RGBA");
});

test("the document carries the ids, actions, help texts and start texts the script relies on", async () => {
    const panel = await openPanel(suite.browser, suite.origin, { bridge: "none" });
    const { page } = panel;
    try {
        assert.equal(await page.title(), "Tovarel Orbel");
        assert.equal(await page.getAttribute("html", "lang"), "ko");
        for (const id of ["app", "lcdProgram", "lcdStatus", "familyWheel", "familyName", "familyHint", "bankPeek",
                          "programWheel", "programName", "programMeta", "machineA", "machineB", "visualMode",
                          "visualTitle", "routeToggle", "mainCanvas", "visualReadout", "visualScope", "engineTitle",
                          "parameterGrid", "helpPopover", "modalLayer", "modal"])
            assert.equal(await page.locator("#" + id).count(), 1, id);

        const helpTexts = {
            familyWheel: "마우스를 올리고 휠을 돌리면 Reverb, Space, Time, Pitch, Mastering, Dynamics, Classic 계열이 차례로 바뀝니다.",
            programWheel: "Scroll or click to load an original Tovarel factory preset. Use PRESET to browse the collection.",
            machineA: "머신 A를 편집합니다. 패밀리 휠과 프리셋이 머신 A의 엔진을 바꿉니다.",
            machineB: "머신 B(두 번째 엔진)를 켜고 편집합니다. 편집 중 다시 누르면 머신 B가 꺼집니다.",
            routeToggle: "머신 A와 B의 연결 방식입니다. SERIAL은 A의 출력이 B로, PARALLEL은 두 머신이 나란히 섞입니다.",
        };
        for (const [id, text] of Object.entries(helpTexts))
            assert.equal(await page.getAttribute("#" + id, "data-help"), text, id);
        assert.equal(await page.getAttribute(".parameter-panel", "data-help"),
                     "선택된 계열과 프로그램에 맞춰 파라미터 체계 자체가 바뀝니다. Reverb, Mastering, Compressor, Multiband Delay는 서로 다른 기계처럼 열립니다.");

        const actions = await page.$$eval("[data-action]", (elements) =>
            elements.map((e) => [e.dataset.action, e.getAttribute("aria-label"), e.getAttribute("title"), e.textContent.trim()]));
        assert.deepEqual(actions, [
            ["presets", "Presets", "Presets", ""],
            ["error", "Error report", "Error report", ""],
            ["idea", "Send idea", "Send idea", ""],
            ["help", "Help mode", "Help mode", ""],
            ["presets", null, null, "PRESET"],
        ]);

        // The start render writes the same texts the document starts with.
        const expectedTexts = {
            familyName: "Reverb", familyHint: "Banks 1-4, 11-14, 18-19", programName: "Open Halls / Soft",
            programMeta: "Bank 01 / PGM 1", lcdStatus: "WHEEL OVER FAMILY OR PROGRAM TO CHANGE",
            lcdProgram: "BANK 01 / OPEN HALLS / OPEN HALLS / SOFT", visualMode: "REVERB ATLAS",
            visualTitle: "Open Halls / 3D Reverb Envelope", routeToggle: "SERIAL",
            visualReadout: "RT60 5.8 sec / Diffusion 82%", engineTitle: "Open Halls",
        };
        for (const [id, text] of Object.entries(expectedTexts))
            assert.equal(await panel.text(id), text, id);
        const source = await readFile(path.join(webRoot, "index.html"), "utf8");
        for (const [id, text] of Object.entries(expectedTexts))
            assert.ok(source.includes(`id="${id}"`) && source.includes(text), `${id} starts as "${text}"`);

        assert.equal(await page.textContent(".version-mark"), "v260928.2250");
        assert.equal(await page.locator(".input-meter").count(), 2);
        assert.equal(await page.locator(".output-meter").count(), 4);
        assert.deepEqual(await page.$$eval(".meter-ticks span", (spans) => spans.map((s) => [s.textContent, s.style.getPropertyValue("--pos")])),
                         [["0", "0%"], ["-6", "18%"], ["-12", "36%"], ["-24", "60%"], ["-48", "88%"]]);
        assert.deepEqual(await page.$$eval(".meter-cover", (covers) => covers.map((c) => c.style.height)),
                         Array(6).fill("100%"), "every meter starts dark");
        assert.equal(await page.locator("#helpPopover").isHidden(), true);
        assert.equal(await page.locator("#modalLayer").isHidden(), true);
        assert.deepEqual(panel.errors, []);
    } finally {
        await panel.close();
    }
});

test("at 1420 x 860 the panel keeps its columns, never scrolls and loads nothing but its four files", async () => {
    const panel = await openPanel(suite.browser, suite.origin);
    const { page } = panel;
    try {
        const columns = await page.$$eval(".workbench > *", (cells) => cells.map((c) => Math.round(c.getBoundingClientRect().width)));
        assert.equal(columns[0], 260);
        assert.ok(columns[1] >= 520, `centre column ${columns[1]} px`);
        assert.equal(columns[2], 410);
        const overflow = await page.evaluate(() => ({
            scrollWidth: document.documentElement.scrollWidth,
            scrollHeight: document.documentElement.scrollHeight,
        }));
        assert.deepEqual(overflow, { scrollWidth: 1420, scrollHeight: 860 });

        const lcdLine = await page.$eval("#lcdProgram", (line) => {
            line.textContent = "BANK 19 / MID BAND ECHOES / " + "VERY LONG PROGRAM LABEL ".repeat(8);
            const style = getComputedStyle(line);
            return { height: line.getBoundingClientRect().height, wraps: style.whiteSpace, cut: style.textOverflow };
        });
        assert.deepEqual({ wraps: lcdLine.wraps, cut: lcdLine.cut }, { wraps: "nowrap", cut: "ellipsis" });
        assert.ok(lcdLine.height < 24, "one line");

        await mkdir(artifactsDir, { recursive: true });
        await page.evaluate(() => { document.getElementById("lcdProgram").textContent = "BANK 01 / OPEN HALLS / OPEN HALLS / SOFT"; });
        await panel.deliver("sorvelLevels", { inL: 0.5, inR: 0.35, outL: 0.9, outR: 0.06, gr: 0 });
        await page.screenshot({ path: path.join(artifactsDir, "panel-1420x860.png") });

        const origins = new Set(panel.requests.map((url) => new URL(url).origin));
        assert.deepEqual([...origins], [suite.origin]);
        for (const url of panel.requests)
            assert.ok(PAGE_PATHS.includes(new URL(url).pathname), url);
        // The document at "/", then every other embedded file once.
        assert.deepEqual(panel.requests.map((url) => new URL(url).pathname).sort(),
                         ["/", ...PAGE_FILE_NAMES.filter((name) => name !== "index.html").map((name) => "/" + name)].sort());
        assert.deepEqual(panel.errors, []);
    } finally {
        await panel.close();
    }
});

test("with no bridge the panel navigates, edits and shows its texts", async () => {
    const panel = await openPanel(suite.browser, suite.origin, { bridge: "none" });
    const { page } = panel;
    try {
        assert.equal((await panel.state()).uiStateReady, true);
        await page.click("#familyWheel");
        assert.equal(await panel.text("familyName"), "Space");
        await page.click("#programWheel");
        assert.equal(await panel.text("programName"), "Angular Reflections / Clear");
        for (let step = 0; step < 9; ++step)
            await page.click("#programWheel");
        assert.deepEqual([await panel.text("programName"), await panel.text("programMeta")],
                         ["Angular Reflections / Soft", "Bank 03 / PGM 1"], "program 10 steps on to program 1 of the same bank");
        await page.hover("#familyWheel");
        await page.mouse.wheel(60, 0);
        assert.equal(await panel.text("familyName"), "Space", "a wheel event without vertical movement changes nothing");
        await page.click("#machineB");
        assert.equal(await panel.text("machineB"), "B · SPACE");
        await page.locator("#parameterGrid input").first().fill("0.25");
        assert.equal(await page.textContent("#parameterGrid .param-value"), "0.25");
        await panel.flush();
        assert.equal(await page.evaluate(() => window.__sorvelBridgeError), undefined);
        assert.deepEqual(panel.errors, []);
    } finally {
        await panel.close();
    }
});

test("an emit that throws leaves its message in __sorvelBridgeError and the panel goes on", async () => {
    const panel = await openPanel(suite.browser, suite.origin, { bridge: "throwing" });
    const { page } = panel;
    try {
        await page.click("#programWheel");
        await panel.flush();
        assert.equal(await panel.text("programName"), "Open Halls / Clear");
        assert.match(await page.evaluate(() => window.__sorvelBridgeError), /^bridge closed for sorvel/);
        assert.deepEqual(panel.errors, []);
    } finally {
        await panel.close();
    }
});

test("help mode shows a control's help beside the pointer and never takes the pointer", async () => {
    const panel = await openPanel(suite.browser, suite.origin);
    const { page } = panel;
    try {
        await page.click('[data-action="help"]');
        assert.equal(await page.getAttribute('[data-action="help"]', "class"), "icon-button is-active");
        assert.equal(await panel.text("lcdStatus"), "HOVER OVER A CONTROL FOR HELP");

        const wheel = await page.locator("#familyWheel").boundingBox();
        await page.mouse.move(wheel.x + 40, wheel.y + 30);
        const popover = page.locator("#helpPopover");
        assert.equal(await popover.isVisible(), true);
        assert.equal(await popover.textContent(), await page.getAttribute("#familyWheel", "data-help"));
        const box = await popover.boundingBox();
        assert.deepEqual([box.x, box.y], [wheel.x + 40 + 14, wheel.y + 30 + 12]);
        assert.equal(await popover.evaluate((e) => getComputedStyle(e).pointerEvents), "none");

        // Near the right and bottom edges the popover stays 8 px inside the view.
        const slider = page.locator("#parameterGrid .param").last();
        const card = await slider.boundingBox();
        await page.mouse.move(card.x + card.width - 12, card.y + card.height - 12);
        const edge = await popover.boundingBox();
        assert.ok(edge.x + edge.width <= 1420 - 8 + 0.5 && edge.y + edge.height <= 860 - 8 + 0.5);
        assert.match(await popover.textContent(), /^Mix: /);

        await page.mouse.move(5, 5);
        assert.equal(await popover.isHidden(), true);

        await page.click('[data-action="help"]');
        assert.equal(await panel.text("lcdStatus"), "WHEEL OVER FAMILY OR PROGRAM TO CHANGE");
        await page.click('[data-action="help"]');
        await page.mouse.move(wheel.x + 40, wheel.y + 30);
        await page.click(".preset-button");
        assert.equal((await panel.state()).helpMode, false, "opening a dialog leaves help mode");
        assert.equal(await popover.isHidden(), true);
        assert.deepEqual(panel.errors, []);
    } finally {
        await panel.close();
    }
});
