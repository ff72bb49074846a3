#pragma once

#include "control/KVLockedSlices.h"
#include "engine/KVDice.h"
#include "engine/KVPlayhead.h"
#include "engine/KVSequencerModel.h"
#include "shared/vek/ListenerList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class KVSequencer;

/**
    The undo history (40 states) and the 24 snapshot slots. This holds the records and the reading
    and writing of the snapshots in the state documents; recording and recalling states belong to
    the undo and snapshot operations.
*/
class KVActionManager
{
public:
    using Steps = KVSteps;

    /** One recorded state of the live model. */
    struct State
    {
        bool valid = false;
        bool userSaved = false;
        bool locked = false;
        KVQuantization quantization = 3;
        juce::Range<double> range{ 0.0, 1.0 };
        std::array<bool, 7> cueFlags{};
        std::array<bool, 7> soloFlags{};
        bool polyMode = false;
        uint8_t masterVolume = 90;
        Steps steps{};
        Steps stepLocks{};
        std::array<KVPlayheadTrackBase, 6> tracks{};
        std::array<KVLockedSlices::Flags, 6> sliceLocks{};
        KVDiceBase dice;
        std::array<KVDiceTrackBase, 6> diceTracks{};
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void snapshotUpdated (uint8_t slot) { juce::ignoreUnused (slot); }
        virtual void loadedSnapshotChanged() {}
    };

    static constexpr int historySize = 40;
    static constexpr int numSnapshots = 24;
    static constexpr uint8_t noSnapshot = 255;
    static constexpr size_t flagsRecordSize = 14;

    /** Message thread. */
    KVActionManager (const juce::AudioProcessor* processor, KVPlayhead& playhead, KVSequencer& sequencer, KVDice& dice);

    /** Message thread; takes the callback lock. Every history state and every snapshot becomes
        invalid (snapshots also unlocked, their user flag kept); indices back to their start. */
    void reset();

    /** Any thread; takes no lock. Adds the 24 "S" children to a "Snapshots" element. */
    void saveSnapshotsToXml (juce::XmlElement* snapshots) const;
    /** Message thread, inside the callback lock. Reads the snapshot slots of a "Snapshots"
        element; a damaged slot keeps what it had, a slot without a "Sequencer" becomes empty. */
    void loadSnapshotsFromXml (const juce::XmlElement* snapshots, uint8_t version);

    const juce::AudioProcessor* processor;
    KVPlayhead& playhead;
    KVSequencer& sequencer;
    KVDice& dice;

    std::array<State, historySize> history{};
    std::array<State, numSnapshots> snapshots{};
    uint8_t writeIndex = 0;
    uint8_t undoDepth = 0;
    bool actionOpen = false;
    uint8_t loadedSnapshot = noSnapshot;
    vek::ListenerList<Listener> listeners;

private:
    void readSnapshot (State& slot, const juce::XmlElement& element, uint8_t version);

    JUCE_DECLARE_NON_COPYABLE (KVActionManager)
};
