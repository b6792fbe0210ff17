// Page state: where the panel stands and what it knows of the plug-in.

import { families, FAMILY, SAMPLER_BANK, SIGNAL_TOOL_BANK } from "./catalogue.js";

// The page's shared state: the place shown, the machine edited, the sampler latches and
// what the plug-in last said about them. Every room reads and writes it here.
export const page = {
    familyIndex: 0,
    bankIndex: 0,
    programIndex: 0,
    presetLabelKnown: true,
    helpMode: false,
    editMachine: "a",
    machineAContext: null,
    machineBEngine: 0,
    machineControlTouchAt: 0,
    uiStateReady: false,
    uiStateRevision: -1,
    samplerRecord: false,
    samplerPlay: false,
    samplerLiveState: 0,
    samplerLiveSeconds: 0,
    helpTarget: null,
    // When the page last set each parameter, by id: a sync shortly after may predate the edit.
    parameterEditedAt: new Map(),
    // The plug-in's latest value since then for a parameter still settling, by id.
    heldSyncValues: new Map(),
};

export function currentFamily() {
    return families[page.familyIndex];
}

export function currentBank() {
    const banks = currentFamily().banks;
    return banks[Math.min(page.bankIndex, banks.length - 1)];
}

export function currentProgram() {
    const programs = currentBank().programs;
    return programs[page.programIndex] !== undefined ? programs[page.programIndex] : programs[0];
}

export function showingSamplerBank() {
    return page.familyIndex === FAMILY.time && currentBank().number === SAMPLER_BANK;
}

export function showingSignalToolBank() {
    return page.familyIndex === FAMILY.mastering && currentBank().number === SIGNAL_TOOL_BANK;
}

export function programKey() {
    return String((page.programIndex + 1) % 10);
}

