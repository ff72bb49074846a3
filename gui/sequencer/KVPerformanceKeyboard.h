#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/vek/Animator.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

/** The on-screen keyboard's own key state, on the message thread only: the keyboard component
    presses keys here, and each press and release goes on to the model's lock-free keyboard. Built
    before the keyboard component, which registers with it. */
class KVPerformanceKeyboardKeys : private juce::MidiKeyboardState::Listener
{
protected:
    explicit KVPerformanceKeyboardKeys (KVEditorModel& model);
    ~KVPerformanceKeyboardKeys() override;

    juce::MidiKeyboardState keys;

private:
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int key, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int key, float velocity) override;

    KVEditorModel& keyModel;
};

/**
    The 48-key performance keyboard: keys 0-11 cue tracks (white keys: ALL, 1-6), keys 12-23 solo
    them, keys 24-47 are the 24 snapshot slots, which a click stores, recalls, moves (a drag "sk"
    and the slot), locks or clears as the snapshot action says. Keys are drawn from the model's
    flags, never from which keys are down; a label strip across the top names the three sections.
    Message thread only.
*/
class KVPerformanceKeyboard : private KVPerformanceKeyboardKeys,
                              public juce::MidiKeyboardComponent,
                              public juce::DragAndDropContainer,
                              public juce::DragAndDropTarget,
                              private KVPlayheadListener,
                              private KVSequencerListener,
                              private KVPerformanceListener,
                              private KVActionListener,
                              private KVStateListener
{
public:
    static constexpr uint8_t noSlot = 255;

    /** Message thread. */
    explicit KVPerformanceKeyboard (KVEditorModel& model);
    /** Message thread. */
    ~KVPerformanceKeyboard() override;

    /** Message thread. Starts the fade-out flash of a snapshot key (slot 0-23). */
    void blink (uint8_t slot);
    /** Message thread. The snapshot slot a press holds, or noSlot. */
    uint8_t getHeldSlot() const noexcept { return heldSlot; }
    /** Message thread. The label strip's height. */
    int getStripHeight() const noexcept { return stripHeight; }
    /** Message thread. The colour a key is drawn in now (its body, before texts and icons). */
    juce::Colour keyColour (int key, bool mouseOver) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getWhiteNoteText (int key) override;
    bool isInterestedInDragSource (const SourceDetails& source) override;
    void itemDropped (const SourceDetails& source) override;

protected:
    void drawWhiteNote (int key, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int key, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    bool mouseDownOnKey (int key, const juce::MouseEvent& e) override;
    bool mouseDraggedToKey (int key, const juce::MouseEvent& e) override;

private:
    void transportChanged (bool playing) override;
    void performanceModeChanged (bool on) override;
    void cueFlagChanged (uint8_t index, bool value) override;
    void soloFlagChanged (uint8_t index, bool value) override;
    void snapshotUpdated (uint8_t slot) override;
    void loadedSnapshotChanged() override;
    void pressedSnapshotChanged() override;
    void pendingEventsUpdated() override;
    void stateReplaced() override;

    void refresh();
    void repaintKey (int key);
    void repaintKeys (int a, int b);
    void repaintSnapshotHalf();
    juce::MouseEvent inLowerHalf (const juce::MouseEvent& e) const;
    /** The key under `p`, or -1. */
    int keyAt (juce::Point<float> p) const;
    /** Presses `key` in the keys (-1 none), releasing the key the mouse pressed before. */
    void pressKey (int key);
    void startMove (uint8_t slot, const juce::MouseEvent& e);
    void paintStrip (juce::Graphics& g);
    void drawKey (int key, juce::Graphics& g, juce::Rectangle<float> body, bool white);

    KVEditorModel& model;
    juce::SharedResourcePointer<vek::Animator> animator;
    KVEditorModel::PerformanceFlags flags;
    bool playing = false, performanceMode = false;
    uint8_t heldSlot = noSlot;
    int pressedKey = -1; // the key the mouse holds down, or -1
    std::array<juce::Colour, 24> blinkColours{};
    int stripHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPerformanceKeyboard)
};
