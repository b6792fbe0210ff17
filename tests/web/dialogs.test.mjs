// The preset browser and the report and idea forms: browsing without side effects, Load,
// closing rules, dropped attachments, the save request and the plug-in's answer.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { usePanelSuite, artifactsDir } from "./support/panel.mjs";

const { withPanel } = usePanelSuite();

const MIB = 1024 * 1024;

// Drops files on the open form's drop zone the way a drag from the desktop delivers them.
// Each file is [name, byte count] (bytes 0, 1, 2, ... wrapping at 256) or [name, text].
async function dropFiles(page, files) {
    await page.evaluate((list) => {
        const transfer = new DataTransfer();
        for (const [name, content] of list) {
            const bytes = typeof content === "number"
                ? Uint8Array.from({ length: content }, (_, i) => i % 256)
                : new TextEncoder().encode(content);
            transfer.items.add(new File([bytes], name));
        }
        const zone = document.querySelector("#modal .drop-zone");
        for (const type of ["dragenter", "dragover", "drop"])
            zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, files);
}

const bytesOf = (count) => Buffer.from(Uint8Array.from({ length: count }, (_, i) => i % 256));
const modalShown = (page) => page.evaluate(() => !document.getElementById("modalLayer").hidden);
const status = (page) => page.textContent("#feedbackStatus");

async function waitForStatus(page, text) {
    await page.waitForFunction((expected) => document.getElementById("feedbackStatus")?.textContent === expected, text);
}

test("the preset browser shows the panel's position, browses freely and Cancel leaves everything untouched", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click("#programWheel");
        await page.click('[data-action="help"]');
        await panel.clearEmitted();
        const valuesBefore = await page.evaluate(() => window.TovarelOrbel.families.map((f) => f.params.map((p) => p.value)));

        await page.click(".preset-button");
        assert.equal(await modalShown(page), true);
        assert.equal((await panel.state()).helpMode, false, "opening a dialog leaves help mode");
        assert.equal(await page.textContent("#modal h3"), "Preset Browser");
        assert.equal(await page.textContent("#modal p"), "Select a family, bank and program, then Load. Cancel leaves the sound unchanged.");
        assert.deepEqual(await page.$$eval(".family-choice", (buttons) => buttons.map((b) => [b.dataset.family, b.textContent, b.classList.contains("is-active")])),
                         [["0", "Reverb", true], ["1", "Space", false], ["2", "Time", false], ["3", "Pitch", false],
                          ["4", "Mastering", false], ["5", "Dynamics", false], ["6", "Classic", false]]);
        assert.equal(await page.$eval(".program-choice.is-active", (b) => b.dataset.program), "1");
        assert.equal(await page.$eval("#presetBank", (select) => select.value), "0");

        await page.click('.family-choice[data-family="5"]');
        assert.deepEqual(await page.$$eval("#presetBank option", (options) => options.map((o) => [o.value, o.textContent, o.selected])),
                         [["0", "10 Envelope Control", true], ["1", "16 Transient Shaping", false]]);
        assert.equal(await page.locator(".program-choice").count(), 10);
        assert.equal(await page.$eval(".program-choice.is-active", (b) => b.dataset.program), "0");
        const first = await page.$eval('.program-choice[data-program="0"]', (b) => [b.querySelector("strong").textContent, b.querySelector("small").textContent]);
        assert.deepEqual(first, ["1. Envelope Control / Soft",
                                 await page.evaluate(() => window.TovarelOrbel.presetDescription(
                                     window.TovarelOrbel.families[5].banks[0], "Envelope Control / Soft"))]);

        await page.selectOption("#presetBank", "1");
        await page.click('.program-choice[data-program="6"]');
        assert.equal(await page.$eval(".program-choice.is-active strong", (s) => s.textContent), "7. Transient Shaping / Airy");
        await page.screenshot({ path: path.join(artifactsDir, "dialog-presets-1420x860.png") });

        await page.click("#modal .modal-actions button:not(.primary)");
        assert.equal(await modalShown(page), false);
        assert.equal(await page.$eval("#modal", (modal) => modal.childElementCount), 0);
        assert.deepEqual(await panel.parameterEvents(), [], "Cancel sends nothing");
        assert.deepEqual([await panel.text("familyName"), await panel.text("programName")], ["Reverb", "Open Halls / Clear"]);
        assert.deepEqual(await page.evaluate(() => window.TovarelOrbel.families.map((f) => f.params.map((p) => p.value))), valuesBefore);
    });
});

test("Load after choosing a family loads the first program of its first bank and pushes it", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="presets"]');
        await page.click('.family-choice[data-family="1"]');
        await page.click("#modal .modal-actions .primary");

        assert.equal(await modalShown(page), false);
        assert.deepEqual([await panel.text("familyName"), await panel.text("programName")], ["Space", "Angular Reflections / Soft"]);
        const events = await panel.parameterEvents();
        assert.deepEqual([events[0].paramId, events[0].value], ["engine", 1]);
        const expected = await page.evaluate(() => {
            const { families, presetValueForParam } = window.TovarelOrbel;
            return families[1].params.map((param) => [param.id, presetValueForParam(families[1], 3, 1, param)]);
        });
        assert.deepEqual(events.filter((event) => event.paramId.startsWith("space_")).map((event) => [event.paramId, event.value]), expected);
        assert.ok(events.every((event) => event.family === "space" && event.bank === 3 && event.program === 0));
    });
});

test("a press on the backdrop closes a dialog; one that starts inside it does not", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="error"]');
        const box = await page.locator("#modal").boundingBox();
        await page.mouse.move(box.x + 40, box.y + 20);
        await page.mouse.down();
        await page.mouse.move(10, 10);
        await page.mouse.up();
        assert.equal(await modalShown(page), true, "a press that starts inside the dialog keeps it open");

        await page.mouse.click(10, 10);
        assert.equal(await modalShown(page), false);
        assert.equal(await page.$eval("#modal", (modal) => modal.childElementCount), 0);
    });
});

test("the two forms carry their texts and start empty each time they open", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        const forms = [
            ["error", "Error Report", "Save this report and attachments on this Mac. Nothing is sent automatically.", null,
             "Describe the problem", "Drag screenshots, audio, logs, or PDFs here", "report"],
            ["idea", "Idea Send", "Save this idea and attachments on this Mac. Nothing is sent automatically.", "Title",
             "Details", "Drag reference files here", "idea"],
        ];
        for (const [action, heading, intro, titlePlaceholder, detailsPlaceholder, dropText, kind] of forms) {
            await page.click(`[data-action="${action}"]`);
            assert.equal(await page.textContent("#modal h3"), heading);
            assert.equal(await page.textContent("#modal p"), intro);
            assert.equal(await page.locator("#modal input").count(), titlePlaceholder ? 1 : 0);
            if (titlePlaceholder)
                assert.equal(await page.getAttribute("#modal input", "placeholder"), titlePlaceholder);
            assert.equal(await page.getAttribute("#modal textarea", "placeholder"), detailsPlaceholder);
            assert.equal(await page.textContent("#modal .drop-zone"), dropText);
            assert.equal(await page.textContent("#modal .file-list"), "No files attached");
            assert.equal(await page.getAttribute("#feedbackStatus", "role"), "status");
            assert.equal(await status(page), "");
            assert.deepEqual(await page.$$eval("#modal .modal-actions button", (buttons) =>
                buttons.map((b) => [b.textContent, b.classList.contains("primary"), b.dataset.saveFeedback ?? null])),
                             [["Cancel", false, null], ["Save on this Mac", true, kind]]);

            await page.fill("#modal textarea", "left behind");
            await dropFiles(page, [["left.txt", "x"]]);
            await page.screenshot({ path: path.join(artifactsDir, `dialog-${action}-1420x860.png`) });
            await page.click("#modal [data-close]");
            await page.click(`[data-action="${action}"]`);
            assert.equal(await page.inputValue("#modal textarea"), "", "a reopened form starts empty");
            assert.equal(await page.textContent("#modal .file-list"), "No files attached");
            await page.click("#modal [data-close]");
        }
    });
});

test("a drop of ten files attaches the first eight, and a new drop replaces them", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="idea"]');
        await page.evaluate(() => {
            const zone = document.querySelector("#modal .drop-zone");
            zone.dispatchEvent(new DragEvent("dragenter", { dataTransfer: new DataTransfer(), bubbles: true, cancelable: true }));
        });
        assert.equal(await page.getAttribute("#modal .drop-zone", "class"), "drop-zone is-over");

        await dropFiles(page, Array.from({ length: 10 }, (_, i) => [`take-${i + 1}.wav`, 4]));
        assert.equal(await page.getAttribute("#modal .drop-zone", "class"), "drop-zone");
        assert.equal(await page.textContent("#modal .file-list"),
                     "Attached: take-1.wav, take-2.wav, take-3.wav, take-4.wav, take-5.wav, take-6.wav, take-7.wav, take-8.wav");
        await dropFiles(page, [["notes.txt", "again"]]);
        assert.equal(await page.textContent("#modal .file-list"), "Attached: notes.txt");
        await dropFiles(page, []);
        assert.equal(await page.textContent("#modal .file-list"), "No files attached");
    });
});

test("a report with attachments goes out as one save request with their bytes in Base64", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="error"]');
        await page.fill("#modal textarea", "  The tail clicks at 3.2 s.\n");
        await dropFiles(page, [["capture.wav", 1000], ["notes.txt", "정상 동작 확인\n"], ["empty.log", 0]]);
        await page.click("[data-save-feedback]");
        await waitForStatus(page, "Saving...");
        await page.waitForFunction(() => window.__bridgeRecorder.emitted.some((e) => e.name === "drovenaSaveFeedback"));

        const [request] = await panel.emitted("drovenaSaveFeedback");
        const parameters = await page.evaluate(() => window.TovarelOrbel.families[0].params.map((p) => ({ id: p.id, value: p.value })));
        assert.deepEqual(request, {
            kind: "report",
            title: "",
            details: "The tail clicks at 3.2 s.",
            attachments: [
                { name: "capture.wav", data: bytesOf(1000).toString("base64") },
                { name: "notes.txt", data: Buffer.from("정상 동작 확인\n", "utf8").toString("base64") },
                { name: "empty.log", data: "" },
            ],
            context: { family: "Reverb", bank: "Open Halls", program: "Open Halls / Soft", parameters },
        });
        assert.deepEqual(Object.keys(request), ["kind", "title", "details", "attachments", "context"]);

        await page.click("[data-save-feedback]");
        await panel.flush();
        assert.equal((await panel.emitted("drovenaSaveFeedback")).length, 1, "a second click while saving sends nothing");

        await panel.deliver("drovenaFeedbackSaved", { ok: true, path: "/Users/mina/Library/Tovarel/Drovena/Feedback/20260928-225000-0123456789abcdef0123456789abcdef", error: "" });
        assert.equal(await status(page), "Saved on this Mac: /Users/mina/Library/Tovarel/Drovena/Feedback/20260928-225000-0123456789abcdef0123456789abcdef");
        assert.equal((await panel.state()).feedbackPending, false);
        assert.equal(await modalShown(page), true, "the form stays open");
        await page.screenshot({ path: path.join(artifactsDir, "dialog-error-saved-1420x860.png") });
    });
});

test("an idea keeps its title as typed; a refusal shows the plug-in's message and the form can save again", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="presets"]');
        await page.click('.family-choice[data-family="5"]');
        await page.click("#modal .modal-actions .primary");
        await page.click('[data-action="idea"]');
        await page.fill("#modal input", "  Sidechain listen ");
        await page.fill("#modal textarea", "Solo the detector.");
        await page.click("[data-save-feedback]");
        await page.waitForFunction(() => window.__bridgeRecorder.emitted.some((e) => e.name === "drovenaSaveFeedback"));
        const [request] = await panel.emitted("drovenaSaveFeedback");
        assert.deepEqual([request.kind, request.title, request.details, request.attachments], ["idea", "  Sidechain listen ", "Solo the detector.", []]);
        assert.deepEqual([request.context.family, request.context.bank, request.context.program],
                         ["Dynamics", "Envelope Control", "Envelope Control / Soft"]);
        assert.deepEqual(request.context.parameters.map((p) => p.id), (await page.evaluate(() =>
            window.TovarelOrbel.families[5].params.map((p) => p.id))));

        await panel.deliver("drovenaFeedbackSaved", { ok: false, path: "/tmp/Feedback/20260928-225000-aa", error: "Attachments exceed 10 MB" });
        assert.equal(await status(page), "Save failed: Attachments exceed 10 MB");
        assert.equal(await page.inputValue("#modal textarea"), "Solo the detector.", "the typed text stays");
        await page.click("[data-save-feedback]");
        await page.waitForFunction(() => window.__bridgeRecorder.emitted.filter((e) => e.name === "drovenaSaveFeedback").length === 2);
    });
});

test("the page refuses empty details and more than 10 MiB before reading anything", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="error"]');
        await page.fill("#modal textarea", " \n\t ");
        await page.click("[data-save-feedback]");
        assert.equal(await status(page), "Please enter details before saving.");

        await page.fill("#modal textarea", "Too much audio.");
        await dropFiles(page, [["left.raw", 5 * MIB], ["right.raw", 5 * MIB], ["one-more.raw", 1]]);
        await page.click("[data-save-feedback]");
        assert.equal(await status(page), "Attachments must total 10 MB or less.");
        assert.equal((await panel.state()).feedbackPending, false);
        await panel.flush();
        assert.deepEqual(await panel.emitted("drovenaSaveFeedback"), []);

        await dropFiles(page, [["left.raw", 5 * MIB], ["right.raw", 5 * MIB]]);
        await page.click("[data-save-feedback]");
        await page.waitForFunction(() => window.__bridgeRecorder.emitted.some((e) => e.name === "drovenaSaveFeedback"));
        const [request] = await panel.emitted("drovenaSaveFeedback");
        assert.deepEqual(request.attachments.map((a) => Buffer.from(a.data, "base64").length), [5 * MIB, 5 * MIB], "exactly 10 MiB is accepted");
    });
});

test("without a plug-in the form says so, and a failing bridge clears the pending save and shows why", async () => {
    await withPanel({ bridge: "none" }, async (panel) => {
        await panel.page.click('[data-action="idea"]');
        await panel.page.fill("#modal textarea", "Offline.");
        await panel.page.click("[data-save-feedback]");
        assert.equal(await status(panel.page), "Local saving is available inside the plug-in.");
    });
    await withPanel({ bridge: "throwing" }, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="error"]');
        await page.fill("#modal textarea", "Bridge gone.");
        await page.click("[data-save-feedback]");
        await waitForStatus(page, "bridge closed for drovenaSaveFeedback");
        assert.equal((await panel.state()).feedbackPending, false);
    });
});

test("an answer that arrives after its form closed only clears the pending flag", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        await page.click('[data-action="error"]');
        await page.fill("#modal textarea", "Closed before the answer.");
        await page.click("[data-save-feedback]");
        await page.waitForFunction(() => window.__bridgeRecorder.emitted.some((e) => e.name === "drovenaSaveFeedback"));
        await page.click("#modal [data-close]");
        assert.equal((await panel.state()).feedbackPending, true);
        await panel.deliver("drovenaFeedbackSaved", { ok: true, path: "/tmp/Feedback/x", error: "" });
        assert.equal((await panel.state()).feedbackPending, false);
        assert.equal(await modalShown(page), false);
    });
});

test("a report whose frame would pass the socket's 16 MiB is refused on the page as too large", async () => {
    await withPanel({}, async (panel) => {
        const { page } = panel;
        const saves = () => page.evaluate(() => window.__bridgeRecorder.emitted.filter((e) => e.name === "drovenaSaveFeedback").length);
        // The field is hidden, so that Chromium never lays out megabytes of text.
        const saveDetails = (character, count) => page.evaluate(([c, n]) => {
            const field = document.querySelector("#modal textarea");
            field.style.display = "none";
            field.value = c.repeat(n);
            document.querySelector("[data-save-feedback]").click();
        }, [character, count]);
        await page.click('[data-action="error"]');

        // The frame around one letter of details gives the frame's size without them.
        await saveDetails("a", 1);
        await page.waitForFunction(() => window.__bridgeRecorder.emitted.some((e) => e.name === "drovenaSaveFeedback"));
        const [first] = await panel.emitted("drovenaSaveFeedback");
        const frameWithoutDetails = Buffer.byteLength(JSON.stringify({ event: "drovenaSaveFeedback", payload: first })) - 1;
        await panel.deliver("drovenaFeedbackSaved", { ok: true, path: "/tmp/Feedback/x", error: "" });

        await saveDetails("a", 16 * MIB - frameWithoutDetails);
        await page.waitForFunction(() => window.__bridgeRecorder.emitted.filter((e) => e.name === "drovenaSaveFeedback").length === 2);
        await panel.deliver("drovenaFeedbackSaved", { ok: true, path: "/tmp/Feedback/y", error: "" });

        const refusals = [
            ["a", 16 * MIB - frameWithoutDetails + 1, "one byte over"],
            // Hangul takes three bytes a character in UTF-8: 6 Mi characters are 18 MiB.
            ["한", 6 * MIB, "6 Mi Hangul characters"],
        ];
        for (const [character, count, why] of refusals) {
            await saveDetails(character, count);
            await waitForStatus(page, "Report is too large");
            assert.equal((await panel.state()).feedbackPending, false, why);
            assert.equal(await saves(), 2, why);
        }
    });
});
