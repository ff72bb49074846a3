/*
 * Lets one sample of an open row be heard or dragged, depending on where the press lands. A press
 * in the icon zone sets isPreviewing, which rules out a drag until the release; after a press
 * further right, the first movement with an existing file starts a drag and sets isDragging. The
 * release clears both flags, and paintButton draws the icon and name colour from isPreviewing.
 */
#include "gui/common/KVElidedText.h"
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/library/KVListRows.h"
#include "gui/library/KVPresetComponent.h"
#include "shared/KVColours.h"

using SampleButton = KVPresetList::PresetItem::PresetComponent::SampleButton;

SampleButton::SampleButton (KVEditorModel& m) : model (m) {}

void SampleButton::setSampleFile (const juce::File& file)
{
    sampleFile = file;
    setTooltip (KVElidedText::toLength (file.getFullPathName(), KVElidedText::tooltipChars));
    repaint();
}

juce::String SampleButton::shownName() const
{
    // The disk is checked on each call, so a file deleted meanwhile shows as "---" from the next
    // repaint.
    return sampleFile != juce::File() && sampleFile.existsAsFile() ? sampleFile.getFileNameWithoutExtension()
                                                                   : juce::String();
}

void SampleButton::mouseDown (const juce::MouseEvent& e)
{
    // The play icon and the space before it (the button starts left of the row) preview.
    if (e.x >= (int)(2.5f * (float)getHeight()))
        return;

    model.previewSample (sampleFile);
    isPreviewing = true;
    repaint();
}

void SampleButton::mouseUp (const juce::MouseEvent&)
{
    model.stopSamplePreview(); // whatever the player plays
    isPreviewing = isDragging = false;
    repaint();
}

juce::Image SampleButton::dragImage() const
{
    const auto W = getWidth(), H = getHeight();
    const auto x = (int)(1.2f * (float)H);
    auto image = KVListRows::dragImage (W, H, 0x4C);
    juce::Graphics g (image);
    g.setColour (KVListRows::dragTextColour());
    // For a button of 200 by 20 the text starts at 24 and is 200 - 24 - 40 = 136 px wide; the
    // limits at 0 keep a narrow button from giving a negative width.
    KVListRows::drawText (g, KVListRows::cut (sampleFile.getFileNameWithoutExtension(), 51),
                          { x, 0, std::max (0, std::max (0, W - x) - 2 * H), H }, 0.27f * (float)H);
    return image;
}

void SampleButton::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the pointer moves; isDragging limits them to one drag per
    // press.
    if (isPreviewing || isDragging || sampleFile == juce::File() || !sampleFile.existsAsFile())
        return;

    const auto r = juce::roundToInt (0.5 * getHeight());
    KVListRows::startDrag (*this, "sf" + sampleFile.getFullPathName(), dragImage(),
                           { -e.x, -(e.y + r) }); // the image half a button higher than the button
    isDragging = true;
}

void SampleButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto W = getWidth(), H = getHeight();
    const auto name = KVListRows::cut (shownName(), 37);

    const auto cellX = (int)(1.5f * (float)H);
    const auto cell = juce::Rectangle<int> (cellX, 0, std::min (W - cellX, H), H).toFloat().reduced (0.23f * (float)H);

    if (auto* icon = (isPreviewing ? KVImages::get ("library_play_on") : KVImages::get ("library_play_off")))
        icon->drawWithin (g, cell, juce::RectanglePlacement::centred, 1.0f);

    // The name starts a fifth of the height after the icon cell: at x 54 for a height of 20.
    const auto textX = (float)(cellX + std::min (W - cellX, H)) + 0.2f * (float)H;
    g.setColour (name.isNotEmpty() && isPreviewing ? KVColours::textActive : KVColours::textGrey);
    g.setFont (KVFonts::bold ((name.isEmpty() ? 0.25f : 0.33f) * (float)H, 0.1f));
    g.drawText (name.isEmpty() ? juce::String ("---") : name,
                juce::Rectangle<float> (textX, 0.0f, std::max (0.0f, (float)W - textX), (float)H),
                juce::Justification::centredLeft, true);
}
