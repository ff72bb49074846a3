#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVTextButton.h"
#include "gui/sequencer/KVPerformanceKeyboard.h"

#include <array>
#include <memory>

/**
    The performance bar below the track grid: the 48-key performance keyboard across the whole bar
    and, in its label strip, ten buttons that switch the performance settings: FX (effects in cue
    mode), the three HOLDs, GENERATE, the snapshot action (MOVE, LOCK, CLEAR), CLEAR ALL and Q.
    The buttons only call the model; their states follow its notices, so a change made elsewhere
    (a MIDI command, a snapshot key) shows at once. Message thread only.
*/
class KVBottomPanel : public juce::Component, private KVSequencerListener, private KVPerformanceListener
{
public:
    /** The buttons, in the order they are built. */
    enum Control
    {
        fx,
        holdCue,
        holdSolo,
        generate,
        move,
        lock,
        clear,
        clearAll,
        holdSnapshot,
        quantise,
        numControls
    };

    /** Message thread. */
    explicit KVBottomPanel (KVEditorModel& model);
    /** Message thread. */
    ~KVBottomPanel() override;

    /** Message thread. A button, for the editor's MIDI-learn layer and tests. */
    KVTextButton& getButton (Control c) { return *buttons[(size_t)c]; }
    /** Message thread. */
    KVPerformanceKeyboard& getKeyboard() { return *keyboard; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void applyEffectsInCueModeChanged (bool apply) override;
    void snapshotActionChanged (KVSnapshotAction action) override;
    void holdCueChanged (bool on) override;
    void holdSoloChanged (bool on) override;
    void holdSnapshotChanged (bool on) override;
    void quantModeChanged (bool on) override;

    void build (Control c, const juce::String& text, bool toggle, bool initial, std::function<void (bool)> onClick);

    KVEditorModel& model;
    std::unique_ptr<KVPerformanceKeyboard> keyboard;
    std::array<std::unique_ptr<KVTextButton>, numControls> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVBottomPanel)
};
