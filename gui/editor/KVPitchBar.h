#pragma once

#include "gui/common/KVComboLAF.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/editor/KVUnitBar.h"

/**
    The Pitch unit's bar: besides the Pitch dice, the pitch mode ("SHIFT", "S + F", "FORMANT"),
    the scale box of all 67 scales, and fit to scale, which moves every unlocked slice pitch onto
    the scale. Edits go to the selected tracks; the bar shows the track selected last. Message
    thread only.
*/
class KVPitchBar : public KVUnitBar, public KVTrackListener
{
public:
    /** The scale box's popup: a grid of 4 to 6 columns that opens to the left of the box. */
    class KVScaleComboLAF : public KVComboLAF
    {
    public:
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;
    };

    /** Message thread. */
    explicit KVPitchBar (KVEditorModel& model);
    /** Message thread. */
    ~KVPitchBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void activeTrackChanged (uint8_t track) override;
    void pitchModeChanged (uint8_t track, KVPitchMode mode) override;

    KVScaleComboLAF scaleLAF;
    std::unique_ptr<KVSwitch> pitchModeSwitch;
    std::unique_ptr<KVDrawableButton> fitToScaleButton;
    std::unique_ptr<juce::ComboBox> scaleBox;

private:
    void setPitchMode (KVPitchMode mode);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPitchBar)
};
