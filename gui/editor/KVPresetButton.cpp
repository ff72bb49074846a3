#include "gui/common/KVFonts.h"
#include "gui/editor/KVPresetController.h"
#include "shared/KVColours.h"

#include <utility>

KVPresetController::PresetButton::PresetButton (KVEditorModel& m) : model (m)
{
    setOpaque (true);
    setClickingTogglesState (true);
    previewing = model.getPreviewedPreset().isNotEmpty();
    setPresetName (model.getLoadedPreset());
    model.addListener (static_cast<KVPresetLibraryListener*> (this));
}

KVPresetController::PresetButton::~PresetButton()
{
    model.removeListener (static_cast<KVPresetLibraryListener*> (this));
}

void KVPresetController::PresetButton::setPresetName (const juce::String& id)
{
    const auto withoutOrigin = id.substring (1);
    setTooltip (withoutOrigin);

    // A pack preset ("I", pack, "/", name) shows its own name only.
    auto name = id.startsWith ("I") ? id.fromLastOccurrenceOf ("/", false, false) : withoutOrigin;

    // juce::String counts characters, not bytes: accented names are cut after 22 letters too.
    if (name.length() > 23)
        name = name.substring (0, 22) + "..";

    if (name != getButtonText())
        setButtonText (name); // repaints
}

void KVPresetController::PresetButton::paintButton (juce::Graphics& g, bool, bool down)
{
    // The toggle state (library open) does not change the look.
    g.fillAll (down ? KVColours::controlExtra : KVColours::controlMid);
    g.setColour (previewing ? KVColours::textGrey : KVColours::textWhite);
    g.setFont (KVFonts::bold ((float)getHeight() * 26.0f / 100.0f, 0.1f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}

void KVPresetController::PresetButton::loadedPresetChanged (juce::String id)
{
    setPresetName (id);
}

void KVPresetController::PresetButton::previewedPresetChanged (juce::String id)
{
    if (std::exchange (previewing, id.isNotEmpty()) != previewing)
        repaint();
}
