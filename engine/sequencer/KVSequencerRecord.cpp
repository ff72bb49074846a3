/*
 * Carries the sequencer's pattern settings to and from an XML element, with loading split in two:
 * read gathers the values into a record, and install later applies that record to the sequencer.
 */
#include "engine/sequencer/KVSequencerRecord.h"

#include "shared/KVStateXml.h"

void KVSequencerRecord::write (const KVSequencerModel& sequencer, juce::XmlElement& e)
{
    // Attribute names must match the keys in read, or the setting falls back to its default on
    // load.
    e.setAttribute ("poly", sequencer.isPolyMode() ? 1 : 0);
    e.setAttribute ("smooth", sequencer.getSmooth());
    e.setAttribute ("cue-mode-fx", sequencer.getApplyEffectsInCueMode() ? 1 : 0);
    e.setAttribute ("mv", sequencer.getMasterVolume());
    e.addTextElement (sequencer.serializePattern (nullptr, nullptr));
}

KVSequencerRecord KVSequencerRecord::read (KVSequencerModel& sequencer, const juce::XmlElement& e)
{
    KVSequencerRecord in;
    in.poly = KVStateXml::readBool (e, "poly", false);
    // The bounds 0 to 100 apply before the narrowing to uint8_t; a bare cast would turn 300 into
    // 44.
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
    sequencer.restorePattern (steps, stepLocks);
}
