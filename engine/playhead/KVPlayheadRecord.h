#pragma once

#include "engine/playhead/KVPlayhead.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    The "Playhead" record of the state documents: the transport's settings. A preset carries only
    the quantization and the range; a host state also the sync, performance mode and tempo.
*/
struct KVPlayheadRecord
{
    bool sync = true, perform = true;
    std::optional<double> tempo;
    KVQuantization quantization = KVQuantization::eighth;
    juce::Range<double> range{ 0.0, 1.0 };

    /** Message thread. Writes the record of `playhead` into `e`. */
    static void write (const KVPlayhead& playhead, juce::XmlElement& e, bool isPreset);
    /** Any thread. The record of `e`, each value limited to its domain or defaulted. */
    static KVPlayheadRecord read (const juce::XmlElement& e);
    /** Under the callback lock. Stores the values into `playhead` and derives its lengths. */
    void install (KVPlayhead& playhead, bool isPreset) const;
};
