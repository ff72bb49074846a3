#pragma once

#include "engine/dice/KVDice.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"

#include <optional>

class KVSampleManager;

/**
    The "Tracks" record of the state documents, one "T" child per track with its map and locked
    slices, and the reference of each track's sample ("s0"-"s5" on the document's root).
*/
struct KVTracksRecord
{
    /** What a document does to a track's sample. */
    enum class SampleChange
    {
        keep,   // the sample it has (a locked sample, the same file, or none asked for)
        clear,  // no sample
        load,   // another file
        missing // a file that is not there: reported, the sample kept
    };

    std::array<std::optional<KVTrack::DecodedMap>, 6> maps;
    std::array<SampleChange, 6> sampleChanges{};
    std::array<vek::File, 6> samples;  // what each track loads, or a missing path
    std::array<bool, 6> loadStarted{}; // loads begun before the install (loadIntoEmptyTracks)

    /** Message thread. Writes the tracks' children into `e` and their sample references on `root`. */
    static void write (const KVSequencer& sequencer, const KVPlayhead& playhead, const KVSampleManager& sampleManager,
                       juce::XmlElement& root, juce::XmlElement& e);
    /** Message thread. Decodes the maps of `e` (null: none) and looks the samples up, so that no
        file system call runs inside the install. A sample-locked track keeps its sample, and so
        does one asked for the file it already has. */
    static KVTracksRecord read (const KVSequencer& sequencer, const KVDice& dice, const juce::XmlElement& root,
                                const juce::XmlElement* e, uint8_t version);
    /** Under the callback lock, after the old samples' tails. Empties each track whose sample
        changes and stores the maps. */
    void install (KVSequencer& sequencer) const;
    /** Message thread, before the install. Starts the loads of tracks that hold no sample and
        load none: the install takes nothing of theirs away, so their files are read while it
        waits for its block, and a track landing alone sounds that much sooner. */
    void loadIntoEmptyTracks (KVSequencer& sequencer);
    /** Message thread, after the install. Starts the other loads and clears; reports missing files. */
    void loadSamples (KVSequencer& sequencer, KVPopupService& popups) const;
};
