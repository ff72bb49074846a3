#include "gui/library/KVLibraryPanel.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

KVLibraryPanel::KVLibraryPanel (KVEditorModel& m) : model (m), closeButton (KVColours::extraBackground), presetList (m)
{
    setOpaque (true);
    closeButton.setImages (KVImages::get ("close_off"), nullptr, KVImages::get ("close_on"));
    addAndMakeVisible (closeButton);
    addAndMakeVisible (presetList);
    addChildComponent (savePresetPanel);
}

void KVLibraryPanel::prepareToShow (ContentType content)
{
    contentType = content;
}

void KVLibraryPanel::setSavePresetPanelVisible (bool visible)
{
    if (visible)
        contentType = presets;

    savePresetPanel.setVisible (visible);
}

void KVLibraryPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::extraBackground);
}

void KVLibraryPanel::resized()
{
    // The close square sits at the top right, as on every page.
    const auto side = (int)((float)getHeight() * 5.0f / 100.0);
    closeButton.setBounds (getWidth() - side, 0, side, side);
    presetList.setBounds (getLocalBounds().withTrimmedTop (side));
    savePresetPanel.setBounds (getLocalBounds().withTrimmedTop (side));
}
