// Preset synthesis: factory values and the push of a program to the plug-in.

import { clamp, now } from "./basics.js";
import { diagParams, diagPrograms, paramInSet, SAMPLER_BANK, samplerParams, samplerPrograms, SIGNAL_TOOL_BANK } from "./catalogue.js";
import { currentBank, currentFamily, page, programKey, showingSamplerBank, showingSignalToolBank } from "./pageState.js";
import { deferEmit, parameterPayload, sendHostParameter, sendParameterToHost } from "./bridge.js";
import { renderMachineButtons } from "./controller.js";

export function presetValueForParam(family, bankNumber, position, param) {
    const B = bankNumber, P = position;
    const D = param.baseValue;
    const span = param.max - param.min;
    // Bank tone in thirds from -1 to 1; wave and alt swing smoothly with program and bank.
    const T = ((B % 7) - 3) / 3;
    const W = Math.sin(P * 1.73 + B * 0.31);
    const A = Math.cos(P * 0.91 + B * 0.47);
    let value = D;

    if (family.id === "reverb") {
        switch (param.name) {
            case "RT Mid": value = D * (0.62 + 0.07 * P) * (1 + 0.05 * T); break;
            case "Size": value = D * (0.82 + 0.032 * P); break;
            case "Shape": value = 0.28 + ((0.071 * P + 0.013 * B) % 0.56); break;
            case "Spread": value = 0.42 + ((0.053 * P + 0.017 * B) % 0.48); break;
            case "Pre Delay": value = Math.max(0, D + 22 * W + 3.5 * (P - 5)); break;
            case "Diffusion": value = 0.48 + ((0.061 * P + 0.019 * B) % 0.46); break;
            case "Bass Mult": value = D * (1 + 0.16 * W + 0.05 * T); break;
            case "High Cut": value = D + 2600 * A + 310 * (P - 5); break;
            case "Chorus": value = Math.max(0.04, D + 0.18 * W); break;
            case "Random": value = B === 11 ? 0.15 + 0.055 * P : 0; break;
            case "Mix": value = D + 0.08 * A; break;
        }
    } else if (family.id === "dynamics") {
        switch (param.name) {
            case "Threshold": value = -10 - 4.2 * P + 6 * T; break;
            case "Ratio": value = 1.4 + 1.45 * P; break;
            case "Attack": value = 2 + 5.6 * P + 20 * Math.max(0, W); break;
            case "Release": value = 70 + 95 * P + 420 * Math.max(0, A); break;
            case "Knee": value = 0.12 + ((0.083 * P) % 0.72); break;
            case "Gate": value = -72 + 4.7 * P; break;
            case "Sidechain": value = 80 + 260 * P; break;
            case "Makeup": value = -2 + 1.15 * P; break;
        }
    } else if (family.id === "time" || family.id === "classic") {
        const lowerName = param.name.toLowerCase();
        if (param.unit === "ms")
            value = D * (0.55 + 0.13 * P) + 30 * T;
        else if (lowerName.includes("feedback") || lowerName.includes("cross"))
            value = D + 0.18 * W;
        else
            value = D + 0.08 * W * span;
    } else {
        value = D + 0.12 * W * span + 0.04 * A * span;
    }
    return clamp(value, param.min, param.max);
}

export function applyProgramPreset() {
    page.presetLabelKnown = true;
    if (showingSamplerBank()) {
        applySamplerProgram();
        return;
    }
    if (showingSignalToolBank()) {
        applyDiagProgram();
        return;
    }
    const family = currentFamily();
    const bankNumber = currentBank().number;
    for (const param of family.params)
        param.value = presetValueForParam(family, bankNumber, page.programIndex + 1, param);
}

function applySamplerProgram() {
    const set = samplerParams();
    const row = samplerPrograms[programKey()];
    paramInSet(set, "Length").value = row.len;
    paramInSet(set, "Channels").value = row.ch;
    paramInSet(set, "Rate").value = row.rate;
    paramInSet(set, "Mark").value = row.mark;
    page.samplerRecord = false;
    page.samplerPlay = false;
}

function applyDiagProgram() {
    const set = diagParams();
    const row = diagPrograms[programKey()];
    paramInSet(set, "Mode").value = row.mode;
    paramInSet(set, "Frequency").value = row.freq;
    paramInSet(set, "Level").value = row.level;
}

function sendEngineSelection() {
    // Target and value are fixed now: a machine click before the deferred emit fires
    // must not redirect a selection made for the other machine.
    const toMachineB = page.editMachine === "b";
    const value = toMachineB ? page.familyIndex + 1 : page.familyIndex;
    if (toMachineB) {
        page.machineControlTouchAt = now();
        page.machineBEngine = value;
        renderMachineButtons();
    }
    deferEmit(() => parameterPayload(toMachineB ? "engine_b" : "engine", value, toMachineB ? "Machine B Engine" : "Engine"));
}

function sendSamplerState() {
    const onSamplerBank = currentBank().number === SAMPLER_BANK;
    sendHostParameter("sampler_enable", onSamplerBank ? 1 : 0);
    if (!onSamplerBank) {
        // Latches left on would keep the plug-in recording or looping behind another bank.
        page.samplerRecord = false;
        page.samplerPlay = false;
    }
    sendHostParameter("sampler_record", page.samplerRecord ? 1 : 0);
    sendHostParameter("sampler_play", page.samplerPlay ? 1 : 0);
}

function sendDiagState() {
    if (currentBank().number === SIGNAL_TOOL_BANK) {
        for (const param of diagParams())
            sendParameterToHost(param);
    } else {
        sendHostParameter("diagnosticMode", 0);
    }
}

export function sendCurrentParamsToHost() {
    sendEngineSelection();
    sendSamplerState();
    sendDiagState();
    if (showingSamplerBank()) {
        for (const param of samplerParams())
            sendParameterToHost(param);
        return;
    }
    if (showingSignalToolBank())
        return;
    for (const param of currentFamily().params)
        sendParameterToHost(param);
}
