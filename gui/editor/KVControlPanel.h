#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDiceButtonLAF.h"
#include "gui/common/KVDiceModeSwitch.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVShadow.h"
#include "gui/common/KVSwitch.h"
#include "gui/common/KVTextButton.h"
#include "gui/editor/KVDynamicStepper.h"
#include "gui/editor/KVUnitBar.h"
#include "gui/editor/KVUnitController.h"
#include "gui/editor/KVUnitSwitch.h"

#include <array>
#include <memory>

/**
    The strip between the header and the track grid: the playback/performance switch, the MIXER
    and EXPORT page toggles, LOCK and its reset, the global dice between the dice mode switch and
    the momentary dice, the disintegration and infinity toggles with their loop counters, one
    controller per unit, the unit selector, the reset of pattern and dice settings, and the bar
    of the active unit. Laid out as percentages of its own size; follows the model through its
    notices, which set what the controls show without running their handlers.

    The members are public for the editor (MIXER, EXPORT), the MIDI-learn overlay and the MIDI
    flashes. Message thread only.
*/
class KVControlPanel : public juce::Component,
                       private KVManagerListener,
                       private KVPlayheadListener,
                       private KVDiceListener,
                       private KVDiceTrackListener
{
public:
    static constexpr int barFadeMs = 150;
    /** The delay of each slice unit's blink after a press of the global dice, per unit. */
    static constexpr int blinkStepMs = 40;

    /** Message thread. */
    explicit KVControlPanel (KVEditorModel& model);
    /** Message thread. */
    ~KVControlPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. Shows a MIDI command on its button, pressed or normal; true when the
        button is one of this panel's. */
    bool showMidiButton (KVMidiButton button, uint8_t index, bool down);

private:
    KVEditorModel& model;
    KVUnitType activeUnit;
    KVDiceButtonLAF diceButtonLAF;

public:
    std::unique_ptr<KVSwitch> modeSwitch;
    std::unique_ptr<KVDrawableButton> mixerButton;
    std::unique_ptr<KVTextButton> lockButton;
    std::unique_ptr<KVDrawableButton> lockResetButton;
    std::array<std::unique_ptr<KVUnitController>, 6> unitControllers; // index = unit type + 1
    std::unique_ptr<KVUnitSwitch> unitSwitch;
    std::unique_ptr<KVShadow> diceModeShadowN;
    std::unique_ptr<KVShadow> diceModeShadowR;
    std::unique_ptr<KVDiceModeSwitch> diceModeSwitch;
    std::unique_ptr<KVShadow> diceShadow;
    std::unique_ptr<KVDrawableButton> diceButton;
    std::unique_ptr<KVShadow> momentaryShadow;
    std::unique_ptr<KVDrawableButton> momentaryButton;
    std::unique_ptr<KVDrawableButton> disintegrationButton;
    std::unique_ptr<KVDynamicStepper> disintegrationStepper;
    std::unique_ptr<KVDrawableButton> infinityButton;
    std::unique_ptr<KVDynamicStepper> infinityStepper;
    std::unique_ptr<KVTextButton> exportButton;
    std::unique_ptr<KVDrawableButton> resetButton;
    std::array<std::unique_ptr<KVUnitBar>, 6> unitBars; // index = unit type + 1

private:
    // Construction (KVControlPanel.cpp)
    void buildTopRow();
    void buildUnits();
    void buildDice();
    void buildCounters();
    void layoutDice (int T, int mx, int IW, int IR);
    void layoutRow (int y, int h, int mx, int IW, int IR);

    // Handlers (KVControlPanelDice.cpp)
    void pressCascade();
    void dragActive (int index, const juce::MouseEvent& e);
    void closeOpenPage();

    // Following the model (KVControlPanelFollow.cpp)
    void activeUnitChanged (KVUnitType unit) override;
    void activeTrackChanged (uint8_t track) override;
    void transportChanged (bool playing) override;
    void performanceModeChanged (bool on) override;
    void diceModeChanged (KVDiceMode mode) override;
    void diceLockModeChanged (bool on) override;
    void diceSequenceInfinityActiveChanged (bool active) override;
    void diceSequenceInfinityFactorChanged (uint8_t factor) override;
    void diceDisintegrationActiveChanged (bool active) override;
    void diceDisintegrationFactorChanged (uint8_t factor) override;
    void diceTrackInfinityActiveChanged (uint8_t track, bool active) override;
    void diceTrackInfinityFactorChanged (uint8_t track, uint8_t factor) override;

    void loopStarted();
    void showInfinity (bool active, uint8_t factor, int counter, bool overlay);
    void showInfinityTarget (bool overlayOnAll);
    bool isPlaying() const;
    static int shownFactor (int factor) noexcept { return juce::jlimit (1, 16, factor); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVControlPanel)
};
