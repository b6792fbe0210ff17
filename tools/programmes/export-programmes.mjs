// Exports every factory programme as the page itself pushes it to the plug-in: the page's own
// modules choose each programme and push it, into a stand-in for the plug-in's bridge that only
// records. The host presets are made from this record, so they can never drift from the page.
//
//   node export-programmes.mjs OUT.json

import { writeFileSync } from "node:fs";

const pushed = [];
// Just enough of a browser for the page's modules to load: the bridge records what the page
// emits, and the elements the modules bind at load time take their listeners and ignore them.
globalThis.window = { __JUCE__: { backend: { emitEvent: (name, payload) => pushed.push({ name, payload }), addEventListener() {} } } };
globalThis.document = { getElementById: () => ({ addEventListener() {} }) };

const { families } = await import("../../Resources/web/catalogue.js");
const { page } = await import("../../Resources/web/pageState.js");
const { applyProgramPreset, sendCurrentParamsToHost } = await import("../../Resources/web/presets.js");
const { uiContext } = await import("../../Resources/web/bridge.js");
const { EVENTS } = await import("../../Resources/web/events.js");

// Every emit of a push waits for a zero-delay timer; one more such timer runs after them all.
const pushSettled = () => new Promise((resolve) => setTimeout(resolve, 0));

const programmes = [];
for (const [familyIndex, family] of families.entries()) {
    for (const [bankIndex, bank] of family.banks.entries()) {
        for (const [programIndex, name] of bank.programs.entries()) {
            page.familyIndex = familyIndex;
            page.bankIndex = bankIndex;
            page.programIndex = programIndex;
            pushed.length = 0;
            // What the page's controller does on choosing a programme, without the drawing.
            applyProgramPreset();
            sendCurrentParamsToHost();
            await pushSettled();
            const values = pushed.filter((event) => event.name === EVENTS.parameterChanged)
                .map(({ payload }) => [payload.paramId, payload.value]);
            programmes.push({
                family: family.id,
                familyName: family.name,
                bank: bankIndex,
                bankNumber: bank.number,
                bankName: bank.name,
                programme: programIndex,
                name,
                values,
                uiContext: uiContext(),
            });
        }
    }
}

const out = process.argv[2];
if (!out) {
    console.error("usage: node export-programmes.mjs OUT.json");
    process.exit(2);
}
writeFileSync(out, JSON.stringify({ programmes }, null, 1) + "\n");
