#pragma once

#include "control/performance/KVPerformanceManager.h"

/**
    The "Performance" record of the state documents: the keyboard's holds and quantisation; the
    snapshot action travels in host states only.
*/
struct KVPerformanceRecord
{
    bool holdCue = false, holdSolo = false, holdSnapshot = false, quant = false;
    KVSnapshotAction snapshotAction = KVSnapshotAction::recall;

    /** Message thread. Writes the record of `performance` into `e`. */
    static void write (const KVPerformanceManager& performance, juce::XmlElement& e, bool isPreset);
    /** Any thread. The record of `e`, each value limited to its domain or defaulted. */
    static KVPerformanceRecord read (const juce::XmlElement& e);
    /** Under the callback lock. Stores the values through the options' setters. */
    void install (KVPerformanceManager& performance, bool isPreset) const;
};
