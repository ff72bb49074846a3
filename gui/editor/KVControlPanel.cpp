#include "gui/editor/KVControlPanel.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
std::unique_ptr<KVDrawableButton> pageToggle (const juce::String& image)
{
    auto b = std::make_unique<KVDrawableButton> (KVColours::panelBackground);
    b->setImages (KVImages::get (image + "_off"), nullptr, nullptr, nullptr, KVImages::get (image + "_on"));
    b->setClickingTogglesState (true);
    b->shape = true;
    b->shapeColour = KVColours::controlMid;
    return b;
}
} // namespace

KVControlPanel::KVControlPanel (KVEditorModel& m)
    : mixerButton (pageToggle ("mixer")), exportButton (pageToggle ("export")), model (m)
{
    juce::ignoreUnused (model);
    setOpaque (true);
    addAndMakeVisible (*mixerButton);
    addAndMakeVisible (*exportButton);
}

void KVControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::panelBackground);
}

void KVControlPanel::resized()
{
    // Two squares at the right end of the strip's top row.
    const auto side = (int)((float)getHeight() * 20.0f / 100.0);
    const auto gap = (int)((float)getHeight() * 5.0f / 100.0);
    exportButton->setBounds (getWidth() - gap - side, gap, side, side);
    mixerButton->setBounds (exportButton->getX() - gap - side, gap, side, side);
}
