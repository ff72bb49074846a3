#include "gui/editor/KVHeaderPanel.h"

#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;

// The header's proportions, in percent of its width (W) or height (H).
namespace Share
{
    constexpr float margin = 1.2f;       // W: left and right
    constexpr float innerMargin = 0.5f;  // W: inside the margins
    constexpr float presetStrip = 27.3f; // W
    constexpr float logo = 24.0f;        // W
    constexpr float transportGap = 2.0f; // W: between the transport and the preset strip
    constexpr float transport = 13.0f;   // W
    constexpr float undoButton = 120.0f; // H: undo and redo each
} // namespace Share

/** A header button: `key` + "_off" at rest, `key` + "_on" while pressed (one-shot) or toggled on. */
std::unique_ptr<KVDrawableButton> makeButton (KVImageToggle key, bool toggles)
{
    auto b = KVDrawableButton::withImages (key, toggles, KVColours::panelBackground);
    b->setImageStyle ({ .margin = 32 });
    return b;
}
} // namespace

KVHeaderPanel::KVHeaderPanel (KVEditorModel& m, KVPresetList& presets) : model (m)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);

    // The logo is drawn up to three header heights wide from its left edge, vertically centred.
    logoButton = std::make_unique<KVDrawableButton> (KVColours::panelBackground);
    logoButton->setImages (KVImages::get ("logo"));
    logoButton->setImageStyle ({ .margin = -100, .placement = juce::Justification::left });
    logoButton->onClick = [this] { infoButton->triggerClick(); };
    addAndMakeVisible (*logoButton);

    transportController = std::make_unique<KVTransportController> (model);
    addAndMakeVisible (*transportController);

    presetController = std::make_unique<KVPresetController> (model, presets);
    addAndMakeVisible (*presetController);

    // Never disabled: with nothing to undo or redo a click does nothing.
    undoButton = makeButton ("undo", false);
    undoButton->setImageStyle ({ .margin = 32, .offsetX = 10 });
    undoButton->addShortcut (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    undoButton->onClick = [this] { model.undo(); };
    addAndMakeVisible (*undoButton);

    redoButton = makeButton ("redo", false);
    redoButton->addShortcut (
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    redoButton->onClick = [this] { model.redo(); };
    addAndMakeVisible (*redoButton);

    midiButton = makeButton ("midi", true);
    midiButton->setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (*midiButton);

    settingsButton = makeButton ("settings", true);
    addAndMakeVisible (*settingsButton);

    infoButton = makeButton ("info", true);
    addAndMakeVisible (*infoButton);

    collapseButton = makeButton ("collapse", false);
    collapseButton->onClick = [this] { model.setEditorHeight (800, true); };
    addAndMakeVisible (*collapseButton);
}

KVHeaderPanel::~KVHeaderPanel() = default;

void KVHeaderPanel::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::panelBackground);
}

void KVHeaderPanel::resized()
{
    const auto W = getWidth();
    const auto H = juce::jmax (0, getHeight());
    const auto place = [H] (juce::Component& c, int x, int w) { c.setBounds (x, 0, w, H); };

    const auto a = percent (W, Share::margin), b = percent (W, Share::innerMargin);
    const auto x0 = a + b;
    const auto R = juce::jmax (juce::jmax (W - 2 * a, 0) - b, 0);

    // Preset strip: centred in the content area, then one header height to the right.
    const auto P = percent (W, Share::presetStrip);
    const auto presetX = x0 + (R - P) / 2 + H;
    place (*presetController, presetX, P);

    const auto L = juce::jmin (percent (W, Share::logo), R);
    place (*logoButton, x0, L);
    const auto x1 = x0 + L, R1 = R - L;

    // The transport ends a little left of the preset strip.
    const auto E = presetX - percent (W, Share::transportGap);
    const auto F = juce::jmax (E - x1, 0);
    const auto T = juce::jmin (percent (W, Share::transport), F);
    place (*transportController, juce::jmin (E, x1) + F - T, T);

    // Square buttons from the right end leftwards, never wider than the header is high.
    auto right = x1 + R1, remaining = R1;
    for (auto* button : { collapseButton.get(), infoButton.get(), settingsButton.get(), midiButton.get() })
    {
        const auto side = juce::jmin (H, remaining);
        right -= side;
        remaining -= side;
        place (*button, right, side);
    }

    // Undo and redo follow the preset strip and shrink first when the MIDI button comes near.
    const auto S = presetX + P;
    const auto G = juce::jmax (midiButton->getX() - S, 0);
    const auto U = juce::jmin (percent (H, Share::undoButton), G);
    place (*undoButton, S, U);
    place (*redoButton, S + U, juce::jmin (percent (H, Share::undoButton), G - U));
}
