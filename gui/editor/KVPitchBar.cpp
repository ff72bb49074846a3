/*
 * Connects the pitch controls to the editor model in both directions: callbacks write edits into
 * the model, and listener methods and per-track scale callbacks bring changes back. The zero-based
 * trackIndex decides which track's changes are shown, while edits of the pitch mode go by the
 * model's active track. The constructor registers with the model for six tracks and the destructor
 * undoes this before the controls go. Painting relies on the bounds that the layout has set.
 */
#include "gui/editor/KVPitchBar.h"

#include "gui/common/KVImages.h"
#include "gui/editor/KVMidiLearnTag.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

juce::PopupMenu::Options KVPitchBar::KVScaleComboLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                      juce::Label& label)
{
    // Placed as if the box stood three box widths further left: the grid opens to the left of
    // the box, which sits at the bar's right end.
    const auto area = box.getScreenBounds().translated (-3 * box.getWidth(), 0);
    // Each with... call returns a changed copy, so the base class's other choices stay. A box 100
    // wide at screen x 900 gives a target area from 600 to 700.
    return KVComboLAF::getOptionsForComboBoxPopupMenu (box, label)
        .withMinimumNumColumns (4)
        .withMaximumNumColumns (6)
        .withTargetScreenArea (area);
}

KVPitchBar::KVPitchBar (KVEditorModel& m) : KVUnitBar (m, KVUnitType::pitch)
{
    const auto settings = model.getTrackSettings (trackIndex);

    pitchModeSwitch = std::make_unique<KVSwitch> (juce::StringArray{ "SHIFT", "S + F", "FORMANT" },
                                                  std::vector<KVSwitch::ImagePair>{});
    pitchModeSwitch->setStyle ({ .slideSpeed = 100 });
    pitchModeSwitch->setSelectedOption ((uint8_t)kvIndex (settings.pitchMode), false);
    pitchModeSwitch->onChange = [this] (uint8_t option) { setPitchMode (kvCode<KVPitchMode> (option)); };
    addAndMakeVisible (*pitchModeSwitch);

    fitToScaleButton = KVDrawableButton::withImages ("pitch_scale", false);
    fitToScaleButton->setImageStyle ({ .margin = 25 });
    fitToScaleButton->onClick = [this] { model.fitToScale(); };
    addAndMakeVisible (*fitToScaleButton);

    scaleLAF.setBoxStyle ({ .textMargin = 10 });
    scaleBox = std::make_unique<juce::ComboBox>();
    scaleBox->setLookAndFeel (&scaleLAF);
    for (const auto& scale : KVGlobal::pitchScales)
        scaleBox->addItem (scale.name.toUpperCase(), scale.id);
    // Set without a notification, here and in the updates below, so that showing a scale does not
    // write it back to the model.
    scaleBox->setSelectedId (settings.pitchScale, juce::dontSendNotification);
    scaleBox->onChange = [this]
    {
        // The selected id is 0 when nothing is selected; that must not reach the model as a scale.
        if (const auto id = scaleBox->getSelectedId(); id > 0)
            model.setPitchScale ((uint16_t)id);
    };
    addAndMakeVisible (*scaleBox);
    // The MIDI-learn overlay finds the controls by these ids when this bar belongs to the active
    // unit. They lie above 120 to 122, which the overlay gives to the unit controller at index 5.
    KVMidiLearnTag::mark (*pitchModeSwitch, 127);
    KVMidiLearnTag::mark (*scaleBox, 128);
    KVMidiLearnTag::mark (*fitToScaleButton, 129);

    for (int t = 0; t < 6; ++t)
    {
        // The callback compares with trackIndex when it is called, so a change of the shown track
        // needs no new registration.
        model.setPitchScaleCallback (t,
                                     [this, t] (uint16_t id)
                                     {
                                         if (t == trackIndex)
                                             scaleBox->setSelectedId (id, juce::dontSendNotification);
                                     });
        model.addListener (t, static_cast<KVTrackListener*> (this));
    }
}

KVPitchBar::~KVPitchBar()
{
    // Both kinds of registration hold a pointer to this bar and must be gone before its controls
    // are.
    for (int t = 0; t < 6; ++t)
    {
        model.removeListener (t, static_cast<KVTrackListener*> (this));
        model.setPitchScaleCallback (t, nullptr);
    }
    // The box points to scaleLAF, so it has to be destroyed while that still exists.
    scaleBox.reset();
    fitToScaleButton.reset();
    pitchModeSwitch.reset();
}

void KVPitchBar::setPitchMode (KVPitchMode mode)
{
    // With all tracks selected the six changes are one undo step.
    const auto active = model.getEditorState().activeTrack;
    // Held until the method returns, so it spans the whole loop. Active track 0 means all tracks;
    // 3 changes index 2 alone.
    const auto step = model.beginGesture();
    for (uint8_t t = 0; t < 6; ++t)
        if (active == 0 || active == t + 1)
            model.setTrackSetting (t, &KVEditorModel::TrackSettings::pitchMode, mode);
}

void KVPitchBar::activeTrackChanged (uint8_t track)
{
    // The base class goes first, before trackIndex is read to choose the settings to show.
    KVUnitBar::activeTrackChanged (track);
    const auto settings = model.getTrackSettings (trackIndex);
    pitchModeSwitch->setSelectedOption ((uint8_t)kvIndex (settings.pitchMode), false);
    scaleBox->setSelectedId (settings.pitchScale, juce::dontSendNotification);
}

void KVPitchBar::pitchModeChanged (uint8_t track, KVPitchMode mode)
{
    if (track == trackIndex)
        pitchModeSwitch->setSelectedOption ((uint8_t)kvIndex (mode), false);
}

void KVPitchBar::resized()
{
    const auto W = (float)getWidth();
    const auto content = contentArea (Share::pitchMarginX, Share::densityMargin);
    const auto y = content.getY(), h = content.getHeight();
    auto remaining = content.getWidth();
    pitchModeSwitch->setBounds (content.getX(), y, take (remaining, KVLayout::percent (W, Share::pitchModeSwitch)), h);
    auto right = content.getRight();
    const auto box = take (remaining, KVLayout::percent (W, Share::scaleBox));
    right -= box;
    scaleBox->setBounds (right, y, box, h);
    const auto fit = take (remaining, KVLayout::percent (W, Share::fitButton));
    right -= fit;
    fitToScaleButton->setBounds (right, y, fit, h);

    const auto areaWidth = W * 45.0f / 100.0f;
    const auto aw = juce::jmax (0, (int)areaWidth);
    const auto space = fitToScaleButton->getX() - pitchModeSwitch->getRight();
    // Centres the unit area between switch and button. With W = 1000 and a gap from 200 to 800, aw
    // is 450 and the area starts at 200 + 75 = 275.
    layoutUnitArea (pitchModeSwitch->getRight() + (space - aw) / 2, y, aw, h, areaWidth);
}

void KVPitchBar::paint (juce::Graphics& g)
{
    paintBackground (g);

    // Button and box read as one field.
    const auto fit = fitToScaleButton->getBounds().toFloat();
    g.setColour (KVColours::controlMid);
    // The extra 3 percent of the bar's width reaches under the scale box, which adjoins the button
    // on the right, so no rounded corner shows between them.
    g.fillRoundedRectangle (fit.withWidth (fit.getWidth() + (float)getWidth() * 3.0f / 100.0f),
                            fit.getHeight() * 16.0f / 100.0f);
}
