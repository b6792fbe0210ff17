// The page and the real plug-in under quick use: `orbel panel` runs the processor and the
// editor's bridge, the page talks to it over the loopback socket, and the test reads both
// sides of that socket.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { launchBrowser, approxEqual } from "./support/panel.mjs";
import { orbelMissing, startOrbelPanel, stopOrbelPanel, waitFor, recordBridgeFrames, emitToPlugin } from "./support/orbel.mjs";

// The processor holds values as 32-bit normalised floats.
const heldPrecision = 1e-4;

describe("quick use against orbel panel", { skip: orbelMissing }, () => {
    let home, orbel, browser, page, bridge;
    const pageErrors = [];

    before(async () => {
        home = await mkdtemp(path.join(os.tmpdir(), "orbel-e2e-home-"));
        orbel = startOrbelPanel(home);
        const url = await orbel.url;
        browser = await launchBrowser();
        const context = await browser.newContext({ viewport: { width: 1420, height: 860 }, deviceScaleFactor: 1 });
        page = await context.newPage();
        page.on("pageerror", (error) => pageErrors.push(error.message));
        bridge = recordBridgeFrames(page);
        await page.goto(url);
        await waitFor("the page to take its first sync", () => page.evaluate(() => window.TovarelOrbel?.state().uiStateReady));
    });

    after(async () => {
        await browser?.close();
        if (orbel)
            await stopOrbelPanel(orbel.child);
        if (home)
            await rm(home, { recursive: true, force: true });
    });

    // The shown program's factory values, and whether the page and the plug-in's latest sync hold them.
    async function programAgreement() {
        const shown = await page.evaluate(() => {
            const { families, presetValueForParam, state } = window.TovarelOrbel;
            const { familyIndex, bankIndex, programIndex } = state();
            const family = families[familyIndex];
            const bank = family.banks[bankIndex];
            return {
                label: document.getElementById("programName").textContent,
                name: bank.programs[programIndex],
                values: family.params.map((param) => ({
                    id: param.id,
                    page: param.value,
                    preset: presetValueForParam(family, bank.number, programIndex + 1, param),
                })),
            };
        });
        const plugin = bridge.received("sorvelParameterSync").at(-1);
        const wrong = shown.values.filter((v) => !approxEqual(v.page, v.preset, heldPrecision) || !approxEqual(plugin[v.id], v.preset, heldPrecision))
            .map((v) => `${v.id}: page ${v.page}, plug-in ${plugin[v.id]}, preset ${v.preset}`);
        return { ...shown, wrong };
    }

    test("after 23 quick program steps at four speeds, page and plug-in hold the shown program's values", async () => {
        await page.hover("#programWheel");
        for (const pauseMs of [0, 8, 20, 45]) {
            for (let step = 0; step < 23; ++step) {
                await page.mouse.wheel(0, 100);
                if (pauseMs > 0)
                    await page.waitForTimeout(pauseMs);
            }
            // Settled: the values agree, and a second later they still do.
            const settled = await waitFor(`the burst with ${pauseMs} ms pauses to settle`, async () => {
                const agreement = await programAgreement();
                return agreement.wrong.length === 0 && agreement;
            }, 15000).catch(async (error) => assert.fail(`${error.message}: ${(await programAgreement()).wrong.join("; ")}`));
            assert.equal(settled.label, settled.name);
            await page.waitForTimeout(1000);
            assert.deepEqual((await programAgreement()).wrong, [], `${pauseMs} ms pauses, a second later`);
        }
        assert.deepEqual(pageErrors, []);
    });

    test("when a tone through Dynamics stops, the last levels event lets the needles rest at 0", async () => {
        // Dynamics, bank 10, program 1 (threshold -14.2 dB), fed a 1 kHz tone at 0 dBFS.
        for (let i = 0; i < 5; ++i)
            await page.click("#familyWheel");
        assert.equal(await page.textContent("#familyName"), "Dynamics");
        await emitToPlugin(page, "sorvelParameterChanged", { paramId: "diagnosticLevel", value: 0 });
        await emitToPlugin(page, "sorvelParameterChanged", { paramId: "diagnosticMode", value: 1 });
        const start = bridge.mark();
        await waitFor("gain reduction of more than 6 dB", () => bridge.received("sorvelLevels", start).some((levels) => levels.gr > 6));
        assert.ok(await page.evaluate(() => window.liveGrDb) > 0);

        await emitToPlugin(page, "sorvelParameterChanged", { paramId: "diagnosticMode", value: 0 });
        const stop = bridge.mark();
        // Levels stop one event after the silence begins; wait for half a second without any.
        let last;
        await waitFor("the levels to stop", async () => {
            const count = bridge.received("sorvelLevels", stop).length;
            await page.waitForTimeout(500);
            const after = bridge.received("sorvelLevels", stop);
            last = after.at(-1);
            return count > 0 && after.length === count;
        });
        assert.deepEqual([last.inL, last.inR, last.outL, last.outR, last.gr], [0, 0, 0, 0, 0]);
        assert.equal(await page.evaluate(() => window.liveGrDb), 0);
        assert.deepEqual(pageErrors, []);
    });
});
