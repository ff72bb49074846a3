#include "gui/editor/KVHeaderPanel.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

KVHeaderPanel::KVHeaderPanel (KVEditorModel& m, KVPresetList& p)
    : model (m), presets (p), midiButton (KVColours::controlHeader), settingsButton (KVColours::controlHeader),
      infoButton (KVColours::controlHeader), presetButton (KVColours::controlHeader),
      saveButton (KVColours::controlHeader)
{
    juce::ignoreUnused (model, presets);
    setOpaque (true);
    for (auto [b, image] : { std::pair (&midiButton, "midi"), std::pair (&settingsButton, "settings"),
                             std::pair (&infoButton, "info"), std::pair (&presetButton, "library_presets") })
    {
        b->setImages (KVImages::get (juce::String (image) + "_off"), nullptr, nullptr, nullptr,
                      KVImages::get (juce::String (image) + "_on"));
        b->setClickingTogglesState (true);
        addAndMakeVisible (*b);
    }
    saveButton.setImages (KVImages::get ("library_plus_off"), nullptr, KVImages::get ("library_plus_on"));
    addAndMakeVisible (saveButton);
}

void KVHeaderPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::controlHeader);
}

void KVHeaderPanel::resized()
{
    const auto h = getHeight();
    int x = getWidth();
    for (auto* b : { &midiButton, &settingsButton, &infoButton })
        b->setBounds (x -= h, 0, h, h);
    presetButton.setBounds (getWidth() / 3, 0, getWidth() / 4, h);
    saveButton.setBounds (presetButton.getRight(), 0, h, h);
}
