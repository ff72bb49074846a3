#include "engine/sequencer/KVSequencerRecord.h"

#include "shared/KVStateXml.h"

void KVSequencerRecord::write (const KVSequencerModel& sequencer, juce::XmlElement& e)
{
    e.setAttribute ("poly", sequencer.polyMode ? 1 : 0);
    e.setAttribute ("smooth", sequencer.smooth);
    e.setAttribute ("cue-mode-fx", sequencer.applyEffectsInCueMode ? 1 : 0);
    e.setAttribute ("mv", sequencer.masterVolume);
    e.addTextElement (sequencer.serializePattern (nullptr, nullptr));
}

KVSequencerRecord KVSequencerRecord::read (KVSequencerModel& sequencer, const juce::XmlElement& e)
{
    KVSequencerRecord in;
    in.poly = KVStateXml::readBool (e, "poly", false);
    in.smooth = (uint8_t)KVStateXml::readInt (e, "smooth", 20, 0, 100);
    in.cueModeEffects = KVStateXml::readBool (e, "cue-mode-fx", true);
    in.masterVolume = (uint8_t)KVStateXml::readInt (e, "mv", 90, 0, 100);
    sequencer.deserializePattern (e.getAllSubText(), &in.steps, &in.stepLocks);
    return in;
}

void KVSequencerRecord::install (KVSequencerModel& sequencer) const
{
    sequencer.setPolyMode (poly, false);
    sequencer.setSmooth (smooth);
    sequencer.setApplyEffectsInCueMode (cueModeEffects);
    sequencer.setMasterVolume (masterVolume);
    for (size_t s = 0; s < steps.size(); ++s)
        *sequencer.pattern[s] = steps[s];
    sequencer.stepLocks = stepLocks;
    sequencer.listeners.call (&KVSequencerModel::Listener::sequenceUpdated);
}
