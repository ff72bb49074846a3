#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

class KVManager;
class KVPlayhead;
class KVSequencer;

/**
    The offline export of loops and patterns. It keeps the root note of the MIDI pattern export,
    which travels with the host state.
*/
class KVExportManager
{
public:
    static constexpr uint8_t defaultRootNote = 60;

    /** Message thread. */
    KVExportManager (KVManager& manager, KVPlayhead& playhead, KVSequencer& sequencer);

    KVManager& manager;
    KVPlayhead& playhead;
    KVSequencer& sequencer;
    juce::WavAudioFormat wavFormat;

    /** MIDI note of the pattern export's root; the state reader stores it without notification.
        Message thread. */
    uint8_t rootNote = defaultRootNote;

private:
    JUCE_DECLARE_NON_COPYABLE (KVExportManager)
};
