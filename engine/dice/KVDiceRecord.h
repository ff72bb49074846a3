#pragma once

#include "engine/dice/KVDice.h"

/**
    The "Dice" record of the state documents: the global dice record and one "T" child per track.
    The lock mode and the tracks' sample locks travel in host states only.
*/
struct KVDiceRecord
{
    bool lockMode = false;
    KVDiceBase global;
    int trackCount = 0; // the "T" children read, in track order
    std::array<bool, KVDice::numTracks> sampleLocked{};
    std::array<KVDiceTrackBase, KVDice::numTracks> tracks{};

    /** Message thread. Writes the record of `dice` into `e`. */
    static void write (const KVDice& dice, juce::XmlElement& e, bool isPreset);
    /** Message thread. The record of `e`; a track record that does not decode keeps the track's
        current settings. */
    static KVDiceRecord read (const KVDice& dice, const juce::XmlElement& e);
    /** Under the callback lock; takes the dice lock. Restores the records through the setter rules. */
    void install (KVDice& dice, bool isPreset) const;
};
