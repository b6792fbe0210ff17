// The page's start: binds the rooms to the document and to the plug-in, and draws the first
// frame. Each room is an ES module of its own, so no name reaches the global scope that the
// plug-in's injected bridge script shares; tests reach the pure parts through window.TovarelOrbel.

import { EVENTS } from "./events.js";
import { bankDescriptions, characterDescriptions, diagParams, diagPrograms, families, paramByName, presetDescription, samplerParams, samplerPrograms, slugParamName, specialProgramDescriptions } from "./catalogue.js";
import { page } from "./pageState.js";
import { presetValueForParam } from "./presets.js";
import { bridgePresentAtStart, listenToHost, uiContext } from "./bridge.js";
import { bindController, formatValue, onParameterSync, onSamplerState, render } from "./controller.js";
import { coverAllMeters, dbToCoverPct, METER_STOPS, onLevels } from "./meters.js";
import { bindCanvasGestures } from "./canvasViews.js";
import { impulseMeasurement, onImpulseResponse } from "./reverbEnvelope.js";
import { feedbackPending, onFeedbackSaved } from "./dialogs.js";

page.uiStateReady = !bridgePresentAtStart;
window.liveGrDb = 0;
listenToHost(EVENTS.parameterSync, onParameterSync);
listenToHost(EVENTS.levels, onLevels);
listenToHost(EVENTS.samplerState, onSamplerState);
listenToHost(EVENTS.impulseResponse, onImpulseResponse);
listenToHost(EVENTS.feedbackSaved, onFeedbackSaved);
bindController();
bindCanvasGestures();
coverAllMeters();
render(true);

window.TovarelOrbel = Object.freeze({
    EVENTS,
    families,
    samplerParams,
    diagParams,
    samplerPrograms,
    diagPrograms,
    bankDescriptions,
    characterDescriptions,
    specialProgramDescriptions,
    slugParamName,
    presetDescription,
    paramByName,
    presetValueForParam,
    formatValue,
    dbToCoverPct,
    METER_STOPS,
    // A snapshot of the controller's state for inspection; changing it changes nothing.
    state: () => ({
        ...uiContext(),
        helpMode: page.helpMode,
        machineBEngine: page.machineBEngine,
        uiStateReady: page.uiStateReady,
        uiStateRevision: page.uiStateRevision,
        samplerRecord: page.samplerRecord,
        samplerPlay: page.samplerPlay,
        samplerLiveState: page.samplerLiveState,
        samplerLiveSeconds: page.samplerLiveSeconds,
        impulseMeasurement,
        feedbackPending,
    }),
});
