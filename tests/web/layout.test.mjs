// The command rail keeps its layout whatever it shows: every program of every family leaves the
// meters at one height, with long names kept within their box and whole in their title.
import { test } from "node:test";
import assert from "node:assert/strict";
import { usePanelSuite } from "./support/panel.mjs";

const { withPanel } = usePanelSuite();

test("across all 290 programs the meters keep one height and names stay within their boxes", async () => {
    await withPanel({ bridge: "none" }, async (panel) => {
        const seen = await panel.page.evaluate(() => {
            const byId = (id) => document.getElementById(id);
            const rows = [];
            const { families } = window.TovarelOrbel;
            for (let f = 0; f < families.length; ++f) {
                for (let b = 0; b < families[f].banks.length; ++b) {
                    byId("bankPeek").querySelector(`[data-bank-peek="${b}"]`).click();
                    for (let p = 0; p < families[f].banks[b].programs.length; ++p) {
                        const name = byId("programName");
                        const bankTitle = byId("bankPeek").querySelector("strong");
                        const nameBox = name.getBoundingClientRect();
                        rows.push({
                            program: families[f].name + " " + families[f].banks[b].programs[p],
                            meters: byId("app").querySelector(".meter-stack").getBoundingClientRect().height,
                            nameHeight: nameBox.height,
                            // Clamped to two lines: the box ends above the line under it.
                            nameInside: nameBox.bottom <= byId("programMeta").getBoundingClientRect().top,
                            nameTitle: name.title === name.textContent,
                            bankInside: bankTitle.getBoundingClientRect().bottom <= bankTitle.nextElementSibling.getBoundingClientRect().top,
                            bankTitle: bankTitle.title === bankTitle.textContent,
                        });
                        byId("programWheel").click();
                    }
                }
                byId("familyWheel").click();
            }
            return rows;
        });
        // Pitch and Space show banks that Time, Classic and Reverb show too: 290 program views.
        assert.equal(seen.length, 290);
        const heights = new Set(seen.map((row) => row.meters));
        assert.equal(heights.size, 1, "meter heights: " + [...heights].join(", "));
        assert.ok([...heights][0] >= 150, `meters ${[...heights][0]} px tall`);
        assert.equal(new Set(seen.map((row) => row.nameHeight)).size, 1, "one program name box");
        for (const row of seen)
            assert.deepEqual([row.nameInside, row.nameTitle, row.bankInside, row.bankTitle], [true, true, true, true], row.program);
    });
});
