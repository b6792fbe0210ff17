// Dialogs: the preset browser and the error report and idea forms.

import { $, isPlainObject } from "./basics.js";
import { EVENTS } from "./events.js";
import { families, presetDescription } from "./catalogue.js";
import { currentBank, currentFamily, currentProgram, page } from "./pageState.js";
import { BRIDGE_MESSAGE_MAX_BYTES, bridgeBackend, bridgeFrameBytes, emitToHost } from "./bridge.js";
import { loadProgram } from "./controller.js";
import { leaveHelpMode } from "./help.js";

const FEEDBACK_MAX_FILES = 8;
// The plug-in refuses more; checking the sizes first spares reading files only to be refused.
const FEEDBACK_MAX_BYTES = 10 * 1024 * 1024;

const FEEDBACK_FORMS = Object.freeze({
    error: Object.freeze({
        kind: "report",
        heading: "Error Report",
        intro: "Save this report and attachments on this Mac. Nothing is sent automatically.",
        hasTitle: false,
        detailsPlaceholder: "Describe the problem",
        dropText: "Drag screenshots, audio, logs, or PDFs here",
    }),
    idea: Object.freeze({
        kind: "idea",
        heading: "Idea Send",
        intro: "Save this idea and attachments on this Mac. Nothing is sent automatically.",
        hasTitle: true,
        detailsPlaceholder: "Details",
        dropText: "Drag reference files here",
    }),
});

// The browser's own selection: nothing reaches the panel or the plug-in before "Load".
let modalFamilyIndex = 0;
let modalBankIndex = 0;
let modalProgramIndex = 0;
let feedbackFiles = [];
export let feedbackPending = false;

function dialogElement(tag, className, text) {
    const element = document.createElement(tag);
    if (className)
        element.className = className;
    if (text !== undefined)
        element.textContent = text;
    return element;
}

function dialogButton(text, className, onClick) {
    const button = dialogElement("button", className, text);
    button.type = "button";
    if (onClick)
        button.addEventListener("click", onClick);
    return button;
}

export function openModal(kind) {
    const isForm = Object.prototype.hasOwnProperty.call(FEEDBACK_FORMS, kind);
    if (kind !== "presets" && !isForm)
        return;
    feedbackFiles = [];
    feedbackPending = false;
    leaveHelpMode();
    if (isForm) {
        renderFeedbackForm(FEEDBACK_FORMS[kind]);
    } else {
        modalFamilyIndex = page.familyIndex;
        modalBankIndex = page.bankIndex;
        modalProgramIndex = page.programIndex;
        renderPresetBrowser();
    }
    $("modalLayer").hidden = false;
}

function closeModal() {
    $("modalLayer").hidden = true;
    $("modal").replaceChildren();
}

function selectModalPreset(family, bankChoice, program) {
    modalFamilyIndex = family;
    modalBankIndex = bankChoice;
    modalProgramIndex = program;
    renderPresetBrowser();
}

function renderPresetBrowser() {
    const family = families[modalFamilyIndex];
    const shownBank = family.banks[modalBankIndex];

    const familyList = dialogElement("div", "preset-families");
    families.forEach((candidate, index) => {
        const button = dialogButton("", "family-choice", () => selectModalPreset(index, 0, 0));
        button.dataset.family = String(index);
        button.classList.toggle("is-active", index === modalFamilyIndex);
        button.append(dialogElement("strong", "", candidate.name));
        familyList.append(button);
    });

    const bankSelect = dialogElement("select");
    bankSelect.id = "presetBank";
    family.banks.forEach((b, index) => {
        const selected = index === modalBankIndex;
        bankSelect.append(new Option(b.number + " " + b.name, String(index), selected, selected));
    });
    bankSelect.addEventListener("change", () => selectModalPreset(modalFamilyIndex, Number(bankSelect.value), 0));
    const bankLabel = dialogElement("label", "preset-bank", "Bank ");
    bankLabel.append(bankSelect);

    const programList = dialogElement("div", "preset-programs");
    shownBank.programs.forEach((name, index) => {
        const button = dialogButton("", "program-choice", () => selectModalPreset(modalFamilyIndex, modalBankIndex, index));
        button.dataset.program = String(index);
        button.classList.toggle("is-active", index === modalProgramIndex);
        button.append(dialogElement("strong", "", (index + 1) + ". " + name),
                      dialogElement("small", "", presetDescription(shownBank, name)));
        programList.append(button);
    });

    const programColumn = dialogElement("div", "preset-bank-column");
    programColumn.append(bankLabel, programList);
    const layout = dialogElement("div", "preset-browser");
    layout.append(familyList, programColumn);

    const actions = dialogElement("div", "modal-actions");
    const cancel = dialogButton("Cancel");
    cancel.dataset.close = "";
    actions.append(cancel, dialogButton("Load", "primary", loadModalPreset));

    $("modal").replaceChildren(dialogElement("h3", "", "Preset Browser"),
                               dialogElement("p", "", "Select a family, bank and program, then Load. Cancel leaves the sound unchanged."),
                               layout, actions);
}

function loadModalPreset() {
    page.familyIndex = modalFamilyIndex;
    page.bankIndex = modalBankIndex;
    page.programIndex = modalProgramIndex;
    // Applies, renders and pushes to the machine being edited, as a wheel step does.
    loadProgram();
    closeModal();
}

function attachmentListText(files) {
    return files.length === 0 ? "No files attached" : "Attached: " + files.map((file) => file.name).join(", ");
}

function bindDropZone(zone, fileList) {
    const dragOver = (event) => {
        event.preventDefault();
        if (event.dataTransfer)
            event.dataTransfer.dropEffect = "copy";
        zone.classList.add("is-over");
    };
    zone.addEventListener("dragenter", dragOver);
    zone.addEventListener("dragover", dragOver);
    zone.addEventListener("dragleave", () => zone.classList.remove("is-over"));
    zone.addEventListener("drop", (event) => {
        event.preventDefault();
        zone.classList.remove("is-over");
        const dropped = event.dataTransfer ? Array.from(event.dataTransfer.files) : [];
        // A drop replaces the list: what the form shows is exactly what will be saved.
        feedbackFiles = dropped.slice(0, FEEDBACK_MAX_FILES);
        fileList.textContent = attachmentListText(feedbackFiles);
    });
}

function renderFeedbackForm(form) {
    const fields = [];
    if (form.hasTitle) {
        const title = dialogElement("input", "feedback-title");
        title.type = "text";
        title.placeholder = "Title";
        fields.push(title);
    }
    const details = dialogElement("textarea", "feedback-details");
    details.placeholder = form.detailsPlaceholder;
    const dropZone = dialogElement("div", "drop-zone", form.dropText);
    const fileList = dialogElement("div", "file-list", attachmentListText([]));
    bindDropZone(dropZone, fileList);
    const status = dialogElement("div", "feedback-status");
    status.id = "feedbackStatus";
    status.setAttribute("role", "status");
    fields.push(details, dropZone, fileList, status);

    const actions = dialogElement("div", "modal-actions");
    const cancel = dialogButton("Cancel");
    cancel.dataset.close = "";
    const save = dialogButton("Save on this Mac", "primary", () => saveFeedback(form.kind));
    save.dataset.saveFeedback = form.kind;
    actions.append(cancel, save);

    const body = dialogElement("div", "feedback-form");
    body.append(...fields);
    $("modal").replaceChildren(dialogElement("h3", "", form.heading), dialogElement("p", "", form.intro), body, actions);
}

function showFeedbackStatus(text) {
    const status = $("feedbackStatus");
    if (status)
        status.textContent = text;
}

function readAttachment(file) {
    return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => {
            const dataUrl = String(reader.result);
            resolve({ name: file.name, data: dataUrl.slice(dataUrl.indexOf(",") + 1) });
        };
        reader.onerror = reader.onabort = () => reject(new Error("Cannot read attachment"));
        reader.readAsDataURL(file);
    });
}

function feedbackContext() {
    const family = currentFamily();
    return {
        family: family.name,
        bank: currentBank().name,
        program: currentProgram(),
        // The family's own set, also while the sampler or signal-tool bank is shown.
        parameters: family.params.map((param) => ({ id: param.id, value: param.value })),
    };
}

async function saveFeedback(kind) {
    if (feedbackPending)
        return;
    if (bridgeBackend() === null) {
        showFeedbackStatus("Local saving is available inside the plug-in.");
        return;
    }
    const modal = $("modal");
    const detailsField = modal.querySelector(".feedback-details");
    const details = detailsField ? detailsField.value.trim() : "";
    if (!details) {
        showFeedbackStatus("Please enter details before saving.");
        return;
    }
    const files = feedbackFiles;
    if (files.reduce((total, file) => total + file.size, 0) > FEEDBACK_MAX_BYTES) {
        showFeedbackStatus("Attachments must total 10 MB or less.");
        return;
    }
    const titleField = modal.querySelector(".feedback-title");
    const title = kind === "idea" && titleField ? titleField.value : "";

    feedbackPending = true;
    showFeedbackStatus("Saving...");
    try {
        const attachments = await Promise.all(files.map(readAttachment));
        const report = { kind, title, details, attachments, context: feedbackContext() };
        // A frame over the socket's limit would be refused without an answer.
        if (bridgeFrameBytes(EVENTS.saveFeedback, report) > BRIDGE_MESSAGE_MAX_BYTES)
            throw new Error("Report is too large");
        // The bridge keeps a failed emit's message for the page; the form shows it too.
        if (!emitToHost(EVENTS.saveFeedback, report))
            throw new Error(String(window.__sorvelBridgeError));
    } catch (error) {
        feedbackPending = false;
        showFeedbackStatus(error && error.message !== undefined ? String(error.message) : String(error));
    }
}

export function onFeedbackSaved(payload) {
    feedbackPending = false;
    const status = $("feedbackStatus");
    if (!status || !isPlainObject(payload))
        return;
    status.textContent = payload.ok === true
        ? "Saved on this Mac: " + String(payload.path)
        : "Save failed: " + String(payload.error);
}

// The layer and its section outlive every dialog, so their listeners are bound once. Only a
// press that starts on the backdrop closes: a text selection that ends outside keeps the form.
$("modalLayer").addEventListener("pointerdown", (event) => {
    if (event.target === event.currentTarget)
        closeModal();
});
$("modal").addEventListener("click", (event) => {
    if (event.target instanceof Element && event.target.closest("[data-close]"))
        closeModal();
});
