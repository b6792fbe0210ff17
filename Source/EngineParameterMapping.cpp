/*
 * Turns the plug-in's current parameter values into the settings of the seven machine cores. A
 * caller names a bank and an engine; applyEngineParameters fills that engine's struct afresh
 * through readParameter and hands it to the matching core, leaving the bank's other cores as they
 * were. The reverb's struct comes from a method of its own, and its two gain fields are then
 * replaced. The parameters don't depend on the bank, so two banks running the same engine get the
 * same settings.
 */
#include "PluginProcessor.h"

using orbel::Param;

// Gathers the complete reverb set, the two global gains included, without changing anything. A
// caller that feeds a core inside the machine stage has to replace the gains first, as
// applyEngineParameters does.
sorvel::ReverbParameters PellavoxAudioProcessor::collectReverbParameters() const noexcept
{
    sorvel::ReverbParameters p;
    p.rtMid = readParameter (Param::reverbRtMid);
    p.size = readParameter (Param::reverbSize);
    p.shape = readParameter (Param::reverbShape);
    p.spread = readParameter (Param::reverbSpread);
    p.preDelayMs = readParameter (Param::reverbPreDelay);
    p.diffusion = readParameter (Param::reverbDiffusion);
    p.bassMult = readParameter (Param::reverbBassMult);
    p.highCutHz = readParameter (Param::reverbHighCut);
    p.chorus = readParameter (Param::reverbChorus);
    p.random = readParameter (Param::reverbRandom);
    p.mix = readParameter (Param::reverbMix);
    p.inputGain = readParameter (Param::inputGain);
    p.outputGain = readParameter (Param::outputGain);
    return p;
}

// Settings reach only the core that `engine` selects, so a core that was idle may still hold old
// settings and old sound. That is why the machine stage passes resetState as true when it brings
// an engine in, and false when it refreshes a running one. Machine B's choice has 0 for off, so
// its callers subtract 1 before the cast.
void PellavoxAudioProcessor::applyEngineParameters (EngineBank& bank, Engine engine, bool resetState) noexcept
{
    switch (engine)
    {
        case Reverb:
        {
            // The processor applies the global gains around the machines, never inside them.
            auto p = collectReverbParameters();
            // With Input Gain at 2.0, a gain left in here would come on top of the processor's
            // own: 2 x 2 = 4 times in place of 2.
            p.inputGain = 1.0f;
            p.outputGain = 1.0f;
            bank.reverb.applySettings (p, resetState);
            break;
        }
        case Space:
        {
            sorvel::SpaceCore::Settings s;
            s.roomMap = readParameter (Param::spaceRoomMap);
            s.earlyLevel = readParameter (Param::spaceEarlyLevel);
            s.width = readParameter (Param::spaceWidth);
            s.depth = readParameter (Param::spaceDepth);
            s.wallTone = readParameter (Param::spaceWallTone);
            s.gate = readParameter (Param::spaceGate);
            s.motion = readParameter (Param::spaceMotion);
            s.wetMix = readParameter (Param::spaceWetMix);
            bank.space.applySettings (s, resetState);
            break;
        }
        case Time:
        {
            sorvel::TimeCore::Settings s;
            s.delayAMs = readParameter (Param::timeDelayA);
            s.delayBMs = readParameter (Param::timeDelayB);
            s.feedbackA = readParameter (Param::timeFeedbackA);
            s.feedbackB = readParameter (Param::timeFeedbackB);
            s.crossFeedback = readParameter (Param::timeXFeedback);
            s.panMotion = readParameter (Param::timePanMotion);
            s.diffusion = readParameter (Param::timeDiffusion);
            s.mix = readParameter (Param::timeMix);
            bank.time.applySettings (s, resetState);
            break;
        }
        case Pitch:
        {
            sorvel::PitchCore::Settings s;
            s.semitones = readParameter (Param::pitchPitch);
            s.cents = readParameter (Param::pitchFine);
            s.chorusDepth = readParameter (Param::pitchChorusDepth);
            s.dopplerSpeed = readParameter (Param::pitchDopplerSpeed);
            s.distance = readParameter (Param::pitchDistance);
            s.traceWidth = readParameter (Param::pitchTraceWidth);
            s.feedback = readParameter (Param::pitchFeedback);
            s.mix = readParameter (Param::pitchMix);
            bank.pitch.applySettings (s, resetState);
            break;
        }
        case Mastering:
        {
            sorvel::MasteringCore::Settings s;
            s.inputTrimDb = readParameter (Param::masteringInputTrim);
            s.width = readParameter (Param::masteringWidth);
            s.msBalance = readParameter (Param::masteringMSBalance);
            // This parameter is a float from 0 to 1, not a switch, so values between the ends are
            // passed on as they are.
            s.lrSwap = readParameter (Param::masteringLRSwap);
            s.eqFreqHz = readParameter (Param::masteringEqFreq);
            s.eqGainDb = readParameter (Param::masteringEqGain);
            s.eqQ = readParameter (Param::masteringEqQ);
            s.outputDb = readParameter (Param::masteringOutput);
            bank.mastering.applySettings (s, resetState);
            break;
        }
        case Dynamics:
        {
            sorvel::DynamicsCore::Settings s;
            s.thresholdDb = readParameter (Param::dynamicsThreshold);
            s.ratio = readParameter (Param::dynamicsRatio);
            s.attackMs = readParameter (Param::dynamicsAttack);
            s.releaseMs = readParameter (Param::dynamicsRelease);
            s.knee = readParameter (Param::dynamicsKnee);
            s.gateDb = readParameter (Param::dynamicsGate);
            s.sidechainHz = readParameter (Param::dynamicsSidechain);
            s.makeupDb = readParameter (Param::dynamicsMakeup);
            bank.dynamics.applySettings (s, resetState);
            break;
        }
        case Classic:
        {
            sorvel::ClassicParameters p;
            p.bandSplit1Hz = readParameter (Param::classicBandSplit1);
            p.bandSplit2Hz = readParameter (Param::classicBandSplit2);
            p.bandSplit3Hz = readParameter (Param::classicBandSplit3);
            p.delayAMs = readParameter (Param::classicDelayA);
            p.delayBMs = readParameter (Param::classicDelayB);
            p.feedback = readParameter (Param::classicFeedback);
            p.crossfeed = readParameter (Param::classicCrossfeed);
            p.mix = readParameter (Param::classicMix);
            bank.classic.applySettings (p, resetState);
            break;
        }
        // An index outside the seven engines changes nothing in the bank; EngineBank::process
        // likewise leaves the audio as it came.
        default:
            break;
    }
}
