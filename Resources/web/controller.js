// The controller: navigation, machines, routing, parameter cards and the plug-in's sync.

import { $, clamp, finiteNumber, isPlainObject, now, twoDigits } from "./basics.js";
import { diagParams, families, SAMPLER_BANK, samplerParams, samplerParamSet } from "./catalogue.js";
import { currentBank, currentFamily, currentProgram, page, showingSamplerBank, showingSignalToolBank } from "./pageState.js";
import { applyProgramPreset, sendCurrentParamsToHost } from "./presets.js";
import { requestImpulseResponse, saveUiContext, sendHostParameter, sendParameterToHost } from "./bridge.js";
import { onHelpPointerMove, setHelpMode } from "./help.js";
import { drawVisual, readoutFor } from "./canvasViews.js";
import { openModal } from "./dialogs.js";
import { wheelNotchCounter } from "./wheel.js";

function programLabel() {
    return page.presetLabelKnown ? currentProgram() : "Restored settings";
}

function idleStatusLine() {
    // Armed (1) or recording (2); a held sample (3) sounds only while playing.
    const samplerBusy = page.samplerLiveState === 1 || page.samplerLiveState === 2 || page.samplerRecord || page.samplerPlay;
    // A sampler still looping behind another bank would sound like the track playing itself.
    if (currentBank().number !== SAMPLER_BANK && samplerBusy)
        return "SAMPLER ACTIVE - BANK 07 TO STOP";
    return "WHEEL OVER FAMILY OR PROGRAM TO CHANGE";
}

export function statusLine() {
    return page.helpMode ? "HOVER OVER A CONTROL FOR HELP" : idleStatusLine();
}

export function render(startUp = false) {
    saveUiContext();
    const family = currentFamily();
    const shownBank = currentBank();
    const label = programLabel();
    const bankNumber = twoDigits(shownBank.number);

    $("familyName").textContent = family.name;
    $("familyHint").textContent = family.hint;
    $("programName").textContent = label;
    // The box shows two lines at most; the whole name stays at hand.
    $("programName").title = label;
    $("programMeta").textContent = "Bank " + bankNumber + " / PGM " + (page.programIndex + 1);
    $("lcdProgram").textContent = "BANK " + bankNumber + " / " + shownBank.name.toUpperCase() + " / " + label.toUpperCase();
    $("lcdStatus").textContent = statusLine();
    $("visualMode").textContent = family.name.toUpperCase() + " ATLAS";
    $("visualTitle").textContent = shownBank.name + " / " + family.visual;
    $("engineTitle").textContent = shownBank.name;
    $("visualReadout").textContent = readoutFor(family.id);
    $("visualScope").textContent = family.name + " engine / " + shownBank.name + " / " + label;

    renderBankPeek();
    renderParams();
    drawVisual();
    // The start render precedes any word from the plug-in, which renders its first
    // response on its own; from then on every reverb render asks for a fresh one.
    if (family.id === "reverb" && !startUp)
        requestImpulseResponse();
}

export function loadProgram() {
    applyProgramPreset();
    render();
    sendCurrentParamsToHost();
}

function selectFamily(index) {
    page.familyIndex = index;
    page.bankIndex = 0;
    page.programIndex = 0;
    loadProgram();
}

// The index step places on from index among count, round the end in either direction.
function wrapIndex(index, step, count) {
    return (((index + step) % count) + count) % count;
}

function cycleFamily(step) {
    selectFamily(wrapIndex(page.familyIndex, step, families.length));
}

function cycleProgram(step) {
    page.programIndex = wrapIndex(page.programIndex, step, currentBank().programs.length);
    loadProgram();
}

function selectBank(index) {
    page.bankIndex = index;
    page.programIndex = 0;
    loadProgram();
}

function renderBankPeek() {
    const peek = $("bankPeek");
    const family = currentFamily();
    const shownBank = currentBank();
    peek.replaceChildren();

    const caption = document.createElement("span");
    caption.className = "wheel-caption";
    caption.textContent = "Program Bank";
    const title = document.createElement("strong");
    title.textContent = twoDigits(shownBank.number) + " " + shownBank.name;
    title.title = title.textContent;
    const line = document.createElement("small");
    line.textContent = family.name + " bank set";
    const buttons = document.createElement("div");
    buttons.className = "bank-buttons";
    family.banks.forEach((b, index) => {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = twoDigits(b.number);
        button.dataset.bankPeek = String(index);
        if (b === shownBank)
            button.classList.add("active");
        buttons.append(button);
    });
    peek.append(caption, title, line, buttons);
}

function shownParams() {
    if (showingSamplerBank())
        return samplerParams();
    if (showingSignalToolBank())
        return diagParams();
    return currentFamily().params;
}

const WHOLE_STEP_NAMES = ["Mode", "Trigger", "Channels", "Position"];

function sliderStep(param) {
    return WHOLE_STEP_NAMES.includes(param.name) || param.max > 100 ? "1" : "0.01";
}

function firstSentence(text) {
    const cut = text.indexOf(". ");
    const sentence = cut >= 0 ? text.slice(0, cut + 1) : text;
    return sentence.endsWith(".") ? sentence : sentence + ".";
}

// A value that rounds to zero from below reads "0.0", never "-0.0", on cards and canvas alike.
export function fixedText(value, digits) {
    const text = value.toFixed(digits);
    return /^-0(\.0+)?$/.test(text) ? text.slice(1) : text;
}

export function formatValue(value, unit) {
    const decimals = (digits) => fixedText(Number(value), digits);
    switch (unit) {
        case "Hz":
        case "ms":
        case "%":
            return decimals(0) + " " + unit;
        case "sec":
        case "s":
            return decimals(value >= 10 ? 1 : 2) + " " + unit;
        case "dB":
            return decimals(1) + " dB";
        case "ct":
        case "st":
            return decimals(0) + " " + unit;
        case ":1":
            return decimals(1) + ":1";
        case "x":
        case "Q":
            return decimals(2) + " " + unit;
        default:
            if (!unit && Number.isInteger(value))
                return String(value);
            return decimals(2);
    }
}

function samplerRecLabel() {
    if (page.samplerLiveState === 2)
        return "● REC...";
    if (page.samplerLiveState === 1)
        return "ARMED";
    if (page.samplerLiveState === 3 && page.samplerLiveSeconds > 0)
        return "REC (" + page.samplerLiveSeconds.toFixed(1) + "s 저장됨)";
    return "REC";
}

function styleSamplerButtons(recButton, playButton) {
    recButton.classList.toggle("is-active", page.samplerRecord);
    recButton.classList.toggle("is-rec", page.samplerRecord);
    recButton.textContent = samplerRecLabel();
    playButton.classList.toggle("is-active", page.samplerPlay);
    playButton.textContent = page.samplerPlay ? "PLAYING" : "PLAY";
}

function renderSamplerControls(grid) {
    const row = document.createElement("div");
    row.className = "sampler-controls";
    const recButton = document.createElement("button");
    recButton.type = "button";
    recButton.className = "sampler-button";
    recButton.dataset.sampler = "rec";
    const playButton = document.createElement("button");
    playButton.type = "button";
    playButton.className = "sampler-button";
    playButton.dataset.sampler = "play";
    styleSamplerButtons(recButton, playButton);

    recButton.addEventListener("click", () => {
        page.samplerRecord = !page.samplerRecord;
        sendHostParameter("sampler_record", page.samplerRecord ? 1 : 0);
        renderParams();
    });
    playButton.addEventListener("click", () => {
        page.samplerPlay = !page.samplerPlay;
        sendHostParameter("sampler_play", page.samplerPlay ? 1 : 0);
        renderParams();
    });
    row.append(recButton, playButton);
    grid.append(row);
}

function renderParamCard(grid, param) {
    const card = document.createElement("article");
    card.className = "param";
    card.dataset.help = param.name + ": " + param.help;

    const top = document.createElement("div");
    top.className = "param-top";
    const name = document.createElement("span");
    name.textContent = param.name;
    const valueText = document.createElement("span");
    valueText.className = "param-value";
    valueText.textContent = formatValue(param.value, param.unit);
    top.append(name, valueText);

    const slider = document.createElement("input");
    slider.type = "range";
    slider.min = String(param.min);
    slider.max = String(param.max);
    slider.step = sliderStep(param);
    slider.value = String(param.value);
    slider.dataset.parameterId = param.id;
    slider.setAttribute("aria-label", param.name);

    const explanation = document.createElement("small");
    explanation.textContent = firstSentence(param.help);

    const showEdit = () => {
        valueText.textContent = formatValue(param.value, param.unit);
        $("visualReadout").textContent = readoutFor(currentFamily().id);
        sendParameterToHost(param);
        drawVisual();
    };
    slider.addEventListener("input", () => {
        param.value = Number(slider.value);
        showEdit();
    });
    slider.addEventListener("dblclick", (event) => {
        event.preventDefault();
        param.value = clamp(0, param.min, param.max);
        slider.value = String(param.value);
        showEdit();
    });

    card.append(top, slider, explanation);
    grid.append(card);
}

export function renderParams() {
    const grid = $("parameterGrid");
    grid.replaceChildren();
    if (showingSamplerBank())
        renderSamplerControls(grid);
    for (const param of shownParams())
        renderParamCard(grid, param);
}

// Moves a card's slider and value text to the stored value without its input handler,
// so nothing goes back to the plug-in; a focused slider is under the user's hand and
// keeps its thumb where the user put it.
function updateSliderInPlace(slider, param) {
    if (document.activeElement !== slider)
        slider.value = String(param.value);
    const card = slider.closest(".param");
    const valueText = card && card.querySelector(".param-value");
    if (valueText)
        valueText.textContent = formatValue(param.value, param.unit);
}

function updateSamplerControls() {
    if (!showingSamplerBank())
        return;
    const grid = $("parameterGrid");
    const set = samplerParams();
    for (const slider of grid.querySelectorAll("input[data-parameter-id]")) {
        const param = set.find((candidate) => candidate.id === slider.dataset.parameterId);
        if (param)
            updateSliderInPlace(slider, param);
    }
    const recButton = grid.querySelector('[data-sampler="rec"]');
    const playButton = grid.querySelector('[data-sampler="play"]');
    if (recButton && playButton)
        styleSamplerButtons(recButton, playButton);
}

export function renderMachineButtons() {
    const buttonA = $("machineA");
    const buttonB = $("machineB");
    const machineBRuns = page.machineBEngine > 0;
    buttonA.classList.toggle("is-on", page.editMachine === "a");
    buttonB.classList.toggle("is-on", machineBRuns);
    buttonB.classList.toggle("is-editing", page.editMachine === "b");
    if (machineBRuns) {
        const familyName = families[page.machineBEngine - 1].name;
        buttonB.textContent = "B · " + familyName.toUpperCase();
        buttonB.title = "머신 B 켜짐 · " + familyName + " 엔진 (직렬/병렬은 SERIAL 토글)";
    } else {
        buttonB.textContent = "ENGINE B";
        buttonB.title = "머신 B 꺼짐";
    }
    saveUiContext();
}

function parkMachineAContext() {
    page.machineAContext = { familyIndex: page.familyIndex, bankIndex: page.bankIndex, programIndex: page.programIndex };
}

function restoreMachineAContext() {
    if (!page.machineAContext)
        return;
    ({ familyIndex: page.familyIndex, bankIndex: page.bankIndex, programIndex: page.programIndex } = page.machineAContext);
    page.machineAContext = null;
    render();
}

function onMachineAClick() {
    const wasEditingB = page.editMachine === "b";
    page.editMachine = "a";
    // Machine A kept its engine while B was edited: going back sends nothing.
    if (wasEditingB)
        restoreMachineAContext();
    renderMachineButtons();
}

function onMachineBClick() {
    page.machineControlTouchAt = now();
    if (page.machineBEngine === 0) {
        parkMachineAContext();
        page.machineBEngine = page.familyIndex + 1;
        page.editMachine = "b";
        sendHostParameter("engine_b", page.machineBEngine);
    } else if (page.editMachine === "a") {
        parkMachineAContext();
        page.editMachine = "b";
    } else {
        page.machineBEngine = 0;
        page.editMachine = "a";
        sendHostParameter("engine_b", 0);
        restoreMachineAContext();
    }
    renderMachineButtons();
}

function showRouting(serial) {
    const toggle = $("routeToggle");
    toggle.classList.toggle("is-on", serial);
    toggle.textContent = serial ? "SERIAL" : "PARALLEL";
}

function onRouteToggleClick() {
    page.machineControlTouchAt = now();
    const serial = !$("routeToggle").classList.contains("is-on");
    showRouting(serial);
    sendHostParameter("machine_routing", serial ? 0 : 1);
}

// How long a sync may still predate a local change: the plug-in applies the change and its
// next sync carries it well within this time.
const SETTLING_MS = 400;

function settlingSince(touchedAt) {
    return touchedAt !== undefined && touchedAt !== 0 && now() - touchedAt < SETTLING_MS;
}

// A sync built before the plug-in applied a local machine click still carries the old
// engine_b and routing; taking it would flip the control back for a moment. A touch time
// of 0 means no local touch yet, so the page's first syncs are always taken.
function machineControlsSettling() {
    return settlingSince(page.machineControlTouchAt);
}

// Likewise for a family parameter the page set itself: a late echo of an earlier value would
// undo the edit, and the next wheel step or drag would build on the old value.
function parameterSettling(param) {
    return settlingSince(page.parameterEditedAt.get(param.id));
}

function validIndex(value, length) {
    return Number.isInteger(value) && value >= 0 && value < length;
}

function restoreUiContext(value, engine) {
    const stored = isPlainObject(value) ? value : {};
    page.familyIndex = validIndex(stored.familyIndex, families.length)
        ? stored.familyIndex
        : clamp(Math.round(finiteNumber(engine) ? engine : 0), 0, families.length - 1);
    const banks = families[page.familyIndex].banks;
    page.bankIndex = validIndex(stored.bankIndex, banks.length) ? stored.bankIndex : 0;
    const programValid = validIndex(stored.programIndex, banks[page.bankIndex].programs.length);
    page.programIndex = programValid ? stored.programIndex : 0;
    page.presetLabelKnown = programValid && stored.presetLabelKnown !== false;
    page.editMachine = stored.editMachine === "b" ? "b" : "a";

    const parked = stored.machineAContext;
    page.machineAContext = null;
    if (isPlainObject(parked) && validIndex(parked.familyIndex, families.length)) {
        const parkedBanks = families[parked.familyIndex].banks;
        if (validIndex(parked.bankIndex, parkedBanks.length)
            && validIndex(parked.programIndex, parkedBanks[parked.bankIndex].programs.length))
            page.machineAContext = { familyIndex: parked.familyIndex, bankIndex: parked.bankIndex, programIndex: parked.programIndex };
    }
}

// Takes a synced value into a record; true when the record changed.
function takeSyncedValue(param, incoming) {
    if (!finiteNumber(incoming) || Math.abs(incoming - param.value) < 1e-6)
        return false;
    param.value = clamp(incoming, param.min, param.max);
    return true;
}

export function onParameterSync(payload) {
    if (!isPlainObject(payload))
        return;

    const restoring = payload.uiRevision !== page.uiStateRevision;
    if (restoring) {
        restoreUiContext(payload.uiContext, payload.engine);
        page.uiStateRevision = payload.uiRevision;
        page.uiStateReady = true;
    }

    const settling = machineControlsSettling();
    if (finiteNumber(payload.engine_b) && !settling) {
        const engineB = clamp(Math.round(payload.engine_b), 0, families.length);
        // Editing B while B is off (switched off elsewhere, or a restored context that left
        // the page on B) goes back to A: no later click may switch B on by itself.
        const editingStoppedB = engineB === 0 && page.editMachine === "b";
        if (engineB !== page.machineBEngine || editingStoppedB) {
            page.machineBEngine = engineB;
            if (editingStoppedB) {
                page.editMachine = "a";
                restoreMachineAContext();
            }
            renderMachineButtons();
        }
    }
    if (finiteNumber(payload.machine_routing) && !settling)
        showRouting(Math.round(payload.machine_routing) === 0);

    if (typeof payload.sampler_record === "number")
        page.samplerRecord = payload.sampler_record >= 0.5;
    if (typeof payload.sampler_play === "number")
        page.samplerPlay = payload.sampler_play >= 0.5;

    if (samplerParamSet) {
        let samplerChanged = false;
        for (const param of samplerParamSet)
            samplerChanged = takeSyncedValue(param, payload[param.id]) || samplerChanged;
        if (samplerChanged || "sampler_record" in payload)
            updateSamplerControls();
    }

    let shownChanged = false;
    for (const family of families) {
        for (const param of family.params) {
            if (!restoring && parameterSettling(param))
                holdSyncedValue(param, payload[param.id]);
            else if (takeSyncedValue(param, payload[param.id]) && family === currentFamily())
                shownChanged = true;
        }
    }

    if (restoring) {
        page.heldSyncValues.clear();
        render();
        renderMachineButtons();
        return;
    }
    if (shownChanged)
        showSyncedValues();
}

// Moves the shown family's cards, readout and picture to the values just taken.
function showSyncedValues() {
    const shown = currentFamily();
    const grid = $("parameterGrid");
    for (const param of shown.params) {
        const slider = grid.querySelector('input[data-parameter-id="' + param.id + '"]');
        if (slider)
            updateSliderInPlace(slider, param);
    }
    $("visualReadout").textContent = readoutFor(shown.id);
    drawVisual();
}

// The plug-in's word on a parameter still settling waits for the settling to end: it may
// predate the edit (then the plug-in's next sync, which replaces it, carries the edit), or be
// a change of the plug-in's own, which the page then shows.
let heldSyncTimer = 0;

function holdSyncedValue(param, incoming) {
    if (!finiteNumber(incoming))
        return;
    page.heldSyncValues.set(param.id, incoming);
    scheduleHeldSyncValues();
}

// Wakes when the first of the held parameters has settled.
function scheduleHeldSyncValues() {
    clearTimeout(heldSyncTimer);
    let firstSettledAt = Infinity;
    for (const id of page.heldSyncValues.keys())
        firstSettledAt = Math.min(firstSettledAt, page.parameterEditedAt.get(id) + SETTLING_MS);
    heldSyncTimer = setTimeout(takeHeldSyncValues, Math.max(0, firstSettledAt - now()));
}

function takeHeldSyncValues() {
    let shownChanged = false;
    for (const family of families) {
        for (const param of family.params) {
            if (!page.heldSyncValues.has(param.id) || parameterSettling(param))
                continue;
            const incoming = page.heldSyncValues.get(param.id);
            page.heldSyncValues.delete(param.id);
            if (takeSyncedValue(param, incoming) && family === currentFamily())
                shownChanged = true;
        }
    }
    // Values of parameters edited again meanwhile wait for their own settling.
    if (page.heldSyncValues.size > 0)
        scheduleHeldSyncValues();
    if (shownChanged)
        showSyncedValues();
}

export function onSamplerState(payload) {
    if (!isPlainObject(payload))
        return;
    const state = finiteNumber(payload.state) ? payload.state : 0;
    const seconds = finiteNumber(payload.seconds) ? payload.seconds : 0;
    const captureEndedByItself = page.samplerLiveState === 2 && state === 3 && page.samplerRecord;
    page.samplerLiveState = state;
    page.samplerLiveSeconds = seconds;
    if (captureEndedByItself) {
        page.samplerRecord = false;
        sendHostParameter("sampler_record", 0);
    }
    if (showingSamplerBank())
        updateSamplerControls();
    else if (!page.helpMode)
        $("lcdStatus").textContent = idleStatusLine();
}

function onUtilityAction(event) {
    if (event.button !== 0)
        return;
    const action = event.currentTarget.dataset.action;
    if (action === "help")
        setHelpMode(!page.helpMode);
    else
        openModal(action);
}

export function bindController() {
    const familyWheel = $("familyWheel");
    const programWheel = $("programWheel");
    // The page itself never scrolls; a step up the wheel goes back.
    const familyNotches = wheelNotchCounter();
    const programNotches = wheelNotchCounter();
    familyWheel.addEventListener("wheel", (event) => {
        event.preventDefault();
        const notches = familyNotches(event);
        if (notches !== 0)
            cycleFamily(notches);
    }, { passive: false });
    programWheel.addEventListener("wheel", (event) => {
        event.preventDefault();
        const notches = programNotches(event);
        if (notches !== 0)
            cycleProgram(notches);
    }, { passive: false });
    familyWheel.addEventListener("click", () => cycleFamily(1));
    programWheel.addEventListener("click", () => cycleProgram(1));

    $("bankPeek").addEventListener("click", (event) => {
        const button = event.target.closest("[data-bank-peek]");
        if (button && event.button === 0)
            selectBank(Number(button.dataset.bankPeek));
    });

    $("machineA").addEventListener("click", onMachineAClick);
    $("machineB").addEventListener("click", onMachineBClick);
    $("routeToggle").addEventListener("click", onRouteToggleClick);

    for (const element of document.querySelectorAll("[data-action]"))
        element.addEventListener("click", onUtilityAction);

    document.addEventListener("contextmenu", (event) => event.preventDefault());
    document.addEventListener("pointermove", onHelpPointerMove);
    window.addEventListener("resize", () => drawVisual());
}
