#pragma once

#include "core/KVScaleState.h"
#include "library/KVPresetManager.h"

#include <juce_core/juce_core.h>

/**
    The "State" record of host states: the editor's own settings (its height, the active unit and
    track, the zoom, the range snap), the loaded preset and the export root note. Presets carry
    none. The MIDI settings are the MIDI manager's own record, nested inside this one.
    A plain value record: the manager fills it from its getters and applies it through its setters.
*/
struct KVEditorRecord
{
    static constexpr int defaultEditorHeight = 800;
    /** Heights an editor can have on any monitor (30 % of a small screen to 95 % of an 8K one); a
        state's height outside them is damaged and the default is used instead. */
    static constexpr int minEditorHeight = 240, maxEditorHeight = 4104;

    int editorHeight = defaultEditorHeight;
    int activeUnit = -1; // a unit type's index: -1 is the sequencer unit
    int activeTrack = 0;
    KVScaleState zoom;
    bool snapRange = true;
    juce::String preset;
    uint8_t exportRootNote = 60;

    /** Any thread. Writes the values as attributes of `e`. */
    void write (juce::XmlElement& e) const;
    /** Any thread. The record of `e`, each value limited to its domain or defaulted. A preset
        identifier written before 1.1.2 (`writtenBy`) under a user id names its factory twin in
        `factoryIds` when there is one. */
    static KVEditorRecord read (const juce::XmlElement& e, const juce::String& writtenBy,
                                const KVPresetManager::IdSet& factoryIds);
};
