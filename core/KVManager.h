#pragma once

#include "control/export/KVExportManager.h"
#include "control/history/KVActionManager.h"
#include "control/midi/KVMidiManager.h"
#include "control/performance/KVPerformanceManager.h"
#include "core/KVEditorRecord.h"
#include "core/KVScaleState.h"
#include "engine/base/KVBlockHandover.h"
#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"
#include "library/KVLibraryModel.h"
#include "library/KVPresetManager.h"
#include "library/KVSampleManager.h"
#include "shared/KVModelListeners.h"
#include "shared/KVPopupService.h"
#include "shared/KVStateReplacement.h"
#include "shared/vek/ListenerList.h"
#include "shared/vek/SamplePlayer.h"
#include "shared/vek/ThreadPool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/**
    The central model of one plug-in instance: builds every manager in a fixed order, holds the
    editor-level state, and turns the whole model into the state documents and back.

    Members are built in declaration order and destroyed in reverse; the destructor first stops
    every background job so that no job outlives what it writes to.

    Lock order, on every thread: the processor's callback lock (recursive), then the MIDI manager's
    lock, then the sequencer's lock, then a track's lock, then a unit's lock, then the dice model's
    lock. Nothing here takes an inner lock and then an outer one; in particular nothing that may
    reach the sequencer (a dice track's unlock hook) runs under the dice model's lock unless the
    sequencer's lock is already held. The performance keys take no lock to be played: they queue
    lock-free and are applied under the callback lock by the audio callback (KVPerformanceManager).
*/
class KVManager : public KVMidiCommandTarget, public KVLibraryModel
{
public:
    using Listener = KVManagerListener;

    using Steps = KVSteps;
    using Slices = std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices>;

    static constexpr int defaultEditorHeight = KVEditorRecord::defaultEditorHeight;
    /** Heights an editor can have on any monitor; a state's height outside them is damaged. */
    static constexpr int minEditorHeight = KVEditorRecord::minEditorHeight;
    static constexpr int maxEditorHeight = KVEditorRecord::maxEditorHeight;

    /** Message thread (inside the processor's construction). Builds every member and runs the
        start-up steps: factory content, preset folders, INIT preset, first-run preset, defaults. */
    KVManager (const juce::AudioProcessor* processor, KVPlayhead& playhead);
    /** Message thread. Stops the MIDI devices and all background jobs (waiting until every running
        job has returned, asking again every `jobTimeoutMs`), then destroys the members in reverse
        order. */
    ~KVManager() override;

    /** How often the teardown asks the running jobs again to stop while it waits for them. */
    static constexpr int jobTimeoutMs = 5000;

    /** Message thread. Removes every queued job and asks the running ones to stop; true when all
        had returned within `timeoutMs`. */
    bool stopJobs (int timeoutMs);

    // ---- Editor-level state -------------------------------------------------------------------

    /** Message thread (or a MIDI thread, whose notification is queued). */
    void setEditorHeight (int height, bool notify);
    /** Message or MIDI thread. Values outside -1..4 are stored as the sequencer unit. */
    void setActiveUnit (KVUnitType unit);
    /** Message or MIDI thread; takes the dice model's lock while it copies ranges. Values above 6
        are stored as 0 (all tracks). */
    void setActiveTrack (uint8_t track);
    /** Message thread. Zooms around `anchor` (0 the left edge of the view, 1 its right edge). */
    void setScale (int scale, double anchor);
    /** Message thread. Scrolls. */
    void setScaleStartBar (uint16_t startBar);
    /** Message thread; for the state reader. The scale is limited to 0-4, the start to its zoom. */
    void setScaleState (const KVScaleState& state, bool notify);
    /** Message or MIDI thread. */
    void setSnapRangeToGrid (bool on, bool notify);

    /** Any thread holding no engine lock; runs at the render's next block while it plays, as the
        momentary dice and reset() do. One dice throw over the pattern and the six tracks;
        with `keepCopy` the pattern and slices are kept for restoreSavedState first. */
    void randomize (bool keepCopy);
    /** Any thread holding no engine lock. Puts back the copy of the last randomize(true); does
        nothing while no copy was taken. */
    void restoreSavedState();
    /** Any thread holding no engine lock. The momentary dice goes down: on the press that finds
        it up, keeps a copy and dices; a repeated press while held does nothing, so it never keeps
        a diced state as the copy. */
    void pressMomentaryDice();
    /** Any thread holding no engine lock. The momentary dice comes up: puts back its press's
        copy; does nothing unless it was held (a note-off or a controller resting at 0). */
    void releaseMomentaryDice();
    /** Message or MIDI thread holding no engine lock; runs under the callback lock (see
        randomize), then takes the sequencer's, the tracks' and the dice model's locks. Sequencer, tracks and dice
       settings back to their defaults. */
    void reset();

    // ---- State documents ----------------------------------------------------------------------

    /** Any thread; takes no lock. Fills `root` in host mode (false) or preset mode (true). */
    void saveStateToXml (juce::XmlElement* root, bool isPreset) override;
    /** Message thread. Reads and checks the whole document and looks up its sample files first,
        then takes the callback lock only while the engine's state is installed; the editor-level
        state, the loaded preset and the MIDI settings follow outside it. Refuses a document of a
        newer format (with a message) and leaves everything as it was. */
    void loadStateFromXml (juce::XmlElement* root, bool isPreset) override;
    /** Message thread; takes the callback lock while it installs. Makes preset `id` the loaded
        one: the preset library checks the document, this installs it, the library then takes it
        as loaded. A missing or foreign file is reported and changes nothing. */
    void loadPreset (const juce::String& id);
    /** Message thread. Rewrites the defaults file through a temporary file. */
    void saveDefaults() const;

    /** Any thread holding no engine lock (the callback lock aside, inside another such command).
        Runs `work` under the callback lock through `blockHandover`: on the render at its next
        block while it plays; returns once it ran. `ahead`: see `KVAtBlock::run`. */
    void atBlock (const std::function<void()>& work, const std::function<void()>* ahead = nullptr);

    // ---- The parts (any thread; each lives as long as this model, and its own calls say which
    // thread may use them) --------------------------------------------------------------------

    vek::ThreadPool& getPool() noexcept { return pool; }
    KVPopupService& getPopupController() noexcept { return *popupController; }
    KVPlayhead& getPlayhead() noexcept { return playhead; }
    const KVPlayhead& getPlayhead() const noexcept { return playhead; }
    KVSequencer& getSequencer() noexcept { return sequencer; }
    const KVSequencer& getSequencer() const noexcept { return sequencer; }
    KVDice& getDice() noexcept { return dice; }
    KVStateReplacement& getStateReplacement() noexcept { return stateReplacement; }
    KVBlockHandover& getBlockHandover() noexcept { return blockHandover; }
    KVActionManager& getActionManager() noexcept { return actionManager; }
    KVPerformanceManager& getPerformanceManager() noexcept { return performanceManager; }
    KVMidiManager& getMidiManager() noexcept { return midiManager; }
    KVSampleManager& getSampleManager() noexcept { return sampleManager; }
    KVExportManager& getExportManager() noexcept { return exportManager; }
    KVPresetManager& getPresetManager() noexcept { return presetManager; }
    const KVPresetManager& getPresetManager() const noexcept { return presetManager; }
    vek::SamplePlayer& getSamplePlayer() noexcept { return samplePlayer; }

    // ---- Editor-level values --------------------------------------------------------------------

    /** Message or MIDI thread. The unit the editor shows. */
    KVUnitType getActiveUnit() const noexcept { return kvUnitFromByte (activeUnit); }
    /** Message or MIDI thread. The track the editor shows; 0 is all tracks. */
    uint8_t getActiveTrack() const noexcept { return activeTrack; }
    /** Message thread. */
    const KVScaleState& getScaleState() const noexcept { return scaleState; }
    /** Message or MIDI thread. */
    bool getSnapRangeToGrid() const noexcept { return snapRangeToGrid; }
    /** Message thread. */
    int getEditorHeight() const noexcept { return editorHeight; }
    /** Message thread. Where the MIDI settings every instance shares are kept. */
    const juce::File& getDefaultsFile() const noexcept { return defaultsFile; }

    /** Message thread. Registers or drops a listener of the editor-level values. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // ---- What the MIDI commands reach (KVManagerMidi.cpp): the thread that delivered the message,
    // with the callback lock held.

    KVPlayhead& midiPlayhead() override { return playhead; }
    KVSequencer& midiSequencer() override { return sequencer; }
    KVPerformanceManager& midiPerformanceManager() override { return performanceManager; }
    uint8_t midiActiveTrack() const override { return activeTrack; }
    void midiSetActiveTrack (uint8_t track) override { setActiveTrack (track); }
    void midiSetActiveUnit (KVUnitType unit) override { setActiveUnit (unit); }
    bool midiSnapRangeToGrid() const override { return snapRangeToGrid; }
    void midiSetSnapRangeToGrid (bool on) override { setSnapRangeToGrid (on, true); }
    void midiRandomize (bool keepCopy) override { keepCopy ? pressMomentaryDice() : randomize (false); }
    void midiRestoreSavedState() override { releaseMomentaryDice(); }
    void midiReset() override { reset(); }
    void midiRandomSiblingSample (KVTrackIndex track) override { sampleManager.randomSiblingSample (track); }
    void midiLoadSiblingSample (KVTrackIndex track, short step) override
    {
        sampleManager.loadSiblingSample (track, step);
    }

    // ---- What the preset and sample libraries reach (any thread; each part outlives them) ------

    vek::ThreadPool& libraryJobs() override { return pool; }
    KVPopupService& libraryPopups() override { return *popupController; }
    KVSequencer& librarySequencer() override { return sequencer; }
    KVPlayhead& libraryPlayhead() override { return playhead; }
    void libraryAtBlock (const std::function<void()>& work) override { atBlock (work); }
    juce::Random& libraryRandom() override { return random; }

private:
    friend struct KVManagerTestAccess;

    // Members, in construction order.

    vek::ThreadPool pool;
    std::unique_ptr<KVPopupService> popupController;
    const juce::AudioProcessor* processor;
    KVPlayhead& playhead;
    KVSequencer sequencer;
    KVDice& dice;
    /** One notice per replacement of the whole state: undo, redo, recall, preset or host state. */
    KVStateReplacement stateReplacement;
    /** Installs (states, presets, undo steps) reach the render through it, at a block's start. */
    KVBlockHandover blockHandover{ processor->getCallbackLock() };
    // The history comes before the performance manager, which recalls snapshots through it, and
    // that before the MIDI manager, which plays its keyboard state: no member refers to one not
    // yet built, and teardown stops the MIDI devices before the keyboard they reach goes.
    KVActionManager actionManager;
    KVPerformanceManager performanceManager;
    KVMidiManager midiManager;
    KVSampleManager sampleManager;
    KVExportManager exportManager;
    KVPresetManager presetManager;
    vek::SamplePlayer samplePlayer;
    juce::Random random;      ///< message thread only; drawn by the sample library's random loads
    uint8_t activeUnit = 255; // a KVUnitType stored as a byte: 255 is the sequencer unit
    uint8_t activeTrack = 0;
    KVScaleState scaleState;
    bool snapRangeToGrid = true;
    Steps savedSteps{};
    std::array<Slices, 6> savedSlices{};
    bool hasSavedState = false; // randomize(true) has kept a copy
    bool momentaryHeld = false; // under the callback lock: the momentary dice is down
    int editorHeight = defaultEditorHeight;
    juce::File defaultsFile;
    vek::ListenerList<Listener> listeners;

    struct StateValues;
    /** The render at a block's start, or any thread holding the callback lock; allocates nothing.
        Stores a decoded document into the engine and the history. */
    void installState (const StateValues& in, bool isPreset);
    /** The render, or any thread holding the callback lock; allocates nothing. While playing, each
        track whose sound `in`'s install ends keeps the next samples of what it plays now to fade
        out of across the install (see endsSoundOf). */
    void renderCrossfadeTails (const StateValues& in);
    /** Under the callback lock. Whether installing `in` ends what track `t` plays: its sample goes,
        or it re-seats (its track factor, or the loop's grid, changes). A tail rendered for a track
        that plays on would put it a tail's length ahead of the transport. */
    bool endsSoundOf (KVTrackIndex t, const StateValues& in) const;
    /** Message thread, or a thread holding its turn, after `in`'s install. Installs each load `in`
        began whose file has been read, as its message would, in the order of the tracks. */
    void installFinishedLoads (const StateValues& in);
    void readDefaults();
    /** Under the callback lock: randomize's and restoreSavedState's work. */
    void diceNow (bool keepCopy);
    void restoreSavedNow();
    void copyTrackRangesToGlobal (uint8_t track);
    KVTrack& track (KVTrackIndex t) { return *sequencer.getTracks()[(size_t)t]; }
    const juce::CriticalSection& callbackLock() const { return processor->getCallbackLock(); }

    JUCE_DECLARE_NON_COPYABLE (KVManager)
};
