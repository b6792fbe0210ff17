// Every event name between the page and the plug-in, once.
export const EVENTS = Object.freeze({
    parameterChanged: "sorvelParameterChanged",
    requestImpulseResponse: "sorvelRequestImpulseResponse",
    uiContext: "drovenaUiContext",
    saveFeedback: "drovenaSaveFeedback",
    parameterSync: "sorvelParameterSync",
    samplerState: "sorvelSamplerState",
    levels: "sorvelLevels",
    impulseResponse: "sorvelImpulseResponse",
    feedbackSaved: "drovenaFeedbackSaved",
});
