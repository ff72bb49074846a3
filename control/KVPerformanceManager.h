#pragma once

#include "engine/KVPlayhead.h"
#include "engine/KVSequencerModel.h"
#include "shared/KVTypes.h"
#include "shared/vek/ListenerList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <utility>
#include <vector>

/**
    The performance keyboard's logic: held and latched cue and solo keys, the snapshot keys and
    the key events that the quantised mode holds back until the next step boundary. This build
    keeps the options and the event queue that the sequencer's render drains; the key handling
    itself arrives with the performance keyboard and queues nothing yet.
*/
class KVPerformanceManager
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void pressedSnapshotChanged() {}
        virtual void snapshotActionChanged (KVSnapshotAction) {}
        virtual void holdCueChanged (bool) {}
        virtual void holdSoloChanged (bool) {}
        virtual void holdSnapshotChanged (bool) {}
        virtual void quantModeChanged (bool) {}
        virtual void pendingEventsUpdated() {}
    };

    static constexpr int noPendingSnapshot = 4096;

    /** Message thread. */
    KVPerformanceManager (KVPlayheadBase& transport, KVSequencerModel& sequencer);

    /** Audio thread, under the sequencer lock, after every step advance and loop end (force false);
        any thread with force true. Applies the queued key events when forced, or when the
        quantised mode is on and something is queued; otherwise does nothing. Allocates nothing. */
    void applyPendingEvents (bool force);

    /** Message or MIDI thread; takes the manager lock. Stores and announces a change. */
    void setHoldCue (bool on);
    /** Message or MIDI thread; takes the manager lock. Stores and announces a change. */
    void setHoldSolo (bool on);
    /** Message or MIDI thread; takes the manager lock. Stores and announces a change. */
    void setHoldSnapshot (bool on);
    /** Message or MIDI thread; takes the manager lock. Switching it off applies what is queued. */
    void setQuantMode (bool on);
    /** Message or MIDI thread; takes the manager lock. Always announces, also when unchanged. */
    void setSnapshotAction (KVSnapshotAction action);

    /** Any thread; takes the manager lock. Whether a snapshot key or key events are queued. */
    bool hasPendingEvents() const;

    KVPlayheadBase& playhead;
    KVSequencerModel& sequencer; // the cue and solo flags the keys set
    int pressedSnapshot = -1;
    int pendingSnapshot = noPendingSnapshot;
    juce::MidiKeyboardState keyboardState;
    std::vector<std::pair<int, bool>> pendingEvents;
    bool holdCue = false;
    bool holdSolo = false;
    bool holdSnapshot = false;
    KVSnapshotAction snapshotAction = 0;
    bool quantMode = false;
    vek::ListenerList<Listener> listeners;
    juce::CriticalSection lock;

private:
    template<typename Method>
    void storeOption (bool& field, bool value, Method method);
};
