/*
 * Wires the preset strip: the arrows step the preset list directly, while "Load" goes through the
 * name button, so both open the library by one path. "Save" gets no handler here; its clicks reach
 * those who listen to the button. The layout must precede painting, which places the separators by
 * the button bounds.
 */
#include "gui/editor/KVPresetController.h"

#include "gui/common/KVImages.h"
#include "gui/library/KVPresetList.h"
#include "shared/KVColours.h"

namespace
{
// The arrows show their "_on" image at rest and the "_off" one while pressed.
std::unique_ptr<KVDrawableButton> makeArrow (KVImageToggle key)
{
    auto b = std::make_unique<KVDrawableButton> (juce::Colour (0x00000000));
    b->setImages (KVImages::get (key.on), nullptr, KVImages::get (key.off));
    b->setImageStyle ({ .margin = 39 });
    return b;
}

std::unique_ptr<KVTextButton> makeTextButton (const juce::String& text)
{
    auto b = std::make_unique<KVTextButton> (juce::Colour (0x00000000));
    b->setButtonText (text);
    b->setTextStyle ({ .fontSize = 25.0f });
    return b;
}
} // namespace

KVPresetController::KVPresetController (KVEditorModel& model, KVPresetList& presets) : presetList (presets)
{
    setOpaque (true);

    presetButton = std::make_unique<PresetButton> (model);
    // Added before the arrows, which overlap its ends and must lie in front to receive their
    // clicks.
    addAndMakeVisible (*presetButton);

    previousButton = makeArrow ("pointer_left");
    previousButton->onClick = [this] { presetList.loadNextPreset (-1); };
    addAndMakeVisible (*previousButton);

    nextButton = makeArrow ("pointer_right");
    nextButton->onClick = [this] { presetList.loadNextPreset (1); };
    addAndMakeVisible (*nextButton);

    // Load acts as a click on the name: the editor opens or closes the library.
    loadButton = makeTextButton ("Load");
    // triggerClick() posts a message, so the name button toggles after this handler has returned.
    loadButton->onClick = [this] { presetButton->triggerClick(); };
    addAndMakeVisible (*loadButton);

    saveButton = makeTextButton ("Save");
    addAndMakeVisible (*saveButton);
}

KVPresetController::~KVPresetController() = default;

void KVPresetController::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::panelBackground);

    // Separators after "Load" and after "Save".
    const auto t = juce::jmax (1, (int)((float)getWidth() * 0.2f / 100.0f));
    g.setColour (KVColours::controlMid);
    for (auto* b : { saveButton.get(), loadButton.get() })
    {
        const auto w = juce::jmin (t, b->getWidth());
        g.fillRect (b->getRight() - w, 0, w, getHeight());
    }
}

void KVPresetController::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Space is handed out from the right. For 600 by 40, "Save" starts at 560, "Load" at 520, the
    // name covers 0 to 520 and the arrows its first and last 40 pixels.
    const auto s = juce::jmin (w, h);
    saveButton->setBounds (w - s, 0, s, h);
    auto r = w - s;
    const auto l = juce::jmin (h, r);
    loadButton->setBounds (r - l, 0, l, h);
    r -= l;
    presetButton->setBounds (0, 0, r, h);
    const auto p = juce::jmin (h, r);
    previousButton->setBounds (0, 0, p, h);
    const auto n = juce::jmin (h, r - p);
    nextButton->setBounds (r - n, 0, n, h);
}
