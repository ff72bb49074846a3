#pragma once

#include "engine/sequencer/KVSequencerModel.h"

/**
    The "Sequencer" record of the state documents: the pattern side's settings, with the pattern
    and its step locks as the element's text.
*/
struct KVSequencerRecord
{
    KVSteps steps{}, stepLocks{};
    bool poly = false, cueModeEffects = true;
    uint8_t smooth = 20, masterVolume = 90;

    /** Message thread; callers hold the callback lock. Writes the record of `sequencer` into `e`. */
    static void write (const KVSequencerModel& sequencer, juce::XmlElement& e);
    /** Message thread. The record of `e`, each value limited to its domain or defaulted; a
        damaged pattern reads as an empty one. */
    static KVSequencerRecord read (KVSequencerModel& sequencer, const juce::XmlElement& e);
    /** Under the callback lock. Stores the values into `sequencer`, with one pattern notice. */
    void install (KVSequencerModel& sequencer) const;
};
