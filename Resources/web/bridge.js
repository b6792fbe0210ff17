// The bridge: the only code that touches window.__JUCE__.

import { now } from "./basics.js";
import { EVENTS } from "./events.js";
import { currentBank, currentFamily, page } from "./pageState.js";

export function bridgeBackend() {
    const juce = window.__JUCE__;
    const backend = juce && juce.backend;
    return backend && typeof backend.emitEvent === "function" ? backend : null;
}

export const bridgePresentAtStart = bridgeBackend() !== null;

// True when the event went to the plug-in.
export function emitToHost(name, payload) {
    const backend = bridgeBackend();
    if (!backend)
        return false;
    try {
        backend.emitEvent(name, payload);
        return true;
    } catch (error) {
        window.__sorvelBridgeError = error && error.message !== undefined ? String(error.message) : String(error);
        return false;
    }
}

// The plug-in's socket takes no larger message: an event is one JSON frame of this many bytes at most.
export const BRIDGE_MESSAGE_MAX_BYTES = 16 * 1024 * 1024;

// The size of the frame an event travels in, as the bridge script writes it, in UTF-8 bytes.
export function bridgeFrameBytes(name, payload) {
    return new TextEncoder().encode(JSON.stringify({ event: String(name), payload })).length;
}

export function listenToHost(name, handler) {
    const juce = window.__JUCE__;
    const backend = juce && juce.backend;
    if (backend && typeof backend.addEventListener === "function")
        backend.addEventListener(name, handler);
}

// Every parameter emit waits for a zero-delay timer so that a burst leaves in call order
// after the current handler, carrying the family, bank and program shown when it fires.
// The value itself is fixed by the caller when the user chooses it.
export function deferEmit(makePayload) {
    setTimeout(() => emitToHost(EVENTS.parameterChanged, makePayload()), 0);
}

export function parameterPayload(paramId, value, name) {
    return {
        paramId,
        value: Number(value),
        name,
        family: currentFamily().id,
        bank: currentBank().number,
        program: page.programIndex,
    };
}

// Sends the value the parameter holds now: a sync that lands before the emit fires must not
// swap in the plug-in's older value.
export function sendParameterToHost(param) {
    if (!param.id)
        return;
    const value = param.value;
    page.parameterEditedAt.set(param.id, now());
    // Whatever the plug-in said before this edit is superseded by it.
    page.heldSyncValues.delete(param.id);
    deferEmit(() => parameterPayload(param.id, value, param.name));
}

export function sendHostParameter(id, value) {
    deferEmit(() => parameterPayload(id, value, id));
}

export function uiContext() {
    return {
        familyIndex: page.familyIndex,
        bankIndex: page.bankIndex,
        programIndex: page.programIndex,
        editMachine: page.editMachine,
        machineAContext: page.machineAContext ? { ...page.machineAContext } : null,
        presetLabelKnown: page.presetLabelKnown,
    };
}

export function saveUiContext() {
    if (page.uiStateReady)
        emitToHost(EVENTS.uiContext, uiContext());
}

export function requestImpulseResponse() {
    const family = currentFamily().id;
    setTimeout(() => emitToHost(EVENTS.requestImpulseResponse, { family }), 0);
}
