/*
 * Draws the row of unit cells, turns presses into requests to the model and fades the highlight
 * from cell to cell. A press does not move the highlight itself: it asks the model for a unit, and
 * the model's report starts the fade. After construction, only that report and its clock task
 * change the current cell, the previous cell and the progress, which painting reads.
 */
#include "gui/editor/KVUnitSwitch.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"
#include "shared/KVLook.h"

namespace
{
int numCells()
{
    return KVLook::unitStrings.size();
}

juce::Colour withProgress (juce::Colour c, float p)
{
    // The limit stops a fade value outside 0 to 1 from wrapping in the 8-bit alpha; 0.12 gives 31.
    return c.withAlpha ((juce::uint8)juce::jlimit (0, 255, juce::roundToInt (p * 255.0f)));
}
} // namespace

KVUnitSwitch::KVUnitSwitch (KVEditorModel& m) : model (m)
{
    current = previous = (uint8_t)kvDisplayIndex (model.getEditorState().activeUnit);
    setOpaque (true);
    model.addListener (static_cast<KVManagerListener*> (this));
}

KVUnitSwitch::~KVUnitSwitch()
{
    model.removeListener (static_cast<KVManagerListener*> (this));
    // The task captures this object, so it must not outlive it on the shared clock.
    animator->removeTask (this);
}

void KVUnitSwitch::resized()
{
    cellWidth = (float)getWidth() / (float)numCells();
}

void KVUnitSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (onPress)
        onPress();

    // Without a width yet, the division below would have no valid result.
    if (cellWidth <= 0.0f)
        return;

    // At width 600 with six cells, x = 250 gives cell 2; the limit keeps x = 600 in cell 5.
    const auto index = juce::jlimit (0, numCells() - 1, (int)((float)e.x / cellWidth));
    model.setActiveUnit (kvUnitAtDisplayIndex (index));
}

void KVUnitSwitch::activeUnitChanged (KVUnitType unit)
{
    const auto n = (uint8_t)kvDisplayIndex (unit);

    if (n == current)
        return;

    previous = current;
    current = n;

    // Off screen no new fade starts.
    if (!isShowing())
        return repaint();

    progress = 0.0f;
    animator->addTask (this,
                       [this]
                       {
                           progress += fadeStep;

                           // The ninth step reaches 1.08, so it is set back to exactly 1 and the
                           // task returns false.
                           if (progress >= 1.0f)
                           {
                               previous = current;
                               progress = 1.0f;
                           }

                           repaint();
                           return progress < 1.0f;
                       });
}

void KVUnitSwitch::paintCell (juce::Graphics& g, juce::Rectangle<float> r, int index, juce::Colour cell,
                              juce::Colour text) const
{
    const auto parentWidth = getParentComponent() != nullptr ? getParentComponent()->getWidth() : getWidth();
    g.setColour (cell);
    g.fillRoundedRectangle (r, (float)parentWidth * 0.3f / 100.0f);
    g.setColour (text);
    g.drawText (KVLook::unitStrings[index], r, juce::Justification::centred, true);
}

void KVUnitSwitch::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::editorBackground);
    g.setFont (KVFonts::bold ((float)getHeight() * 35.0f / 100.0f, 0.1f));

    auto x = 0.0f;
    const auto w = (float)getWidth(), h = (float)getHeight();

    for (int i = 0; i < numCells(); ++i)
    {
        // Rounding in the summed widths must not push the last cell past the right edge.
        const auto cw = juce::jmin (w - x, cellWidth);
        const juce::Rectangle<float> r (x, 0.0f, juce::jmax (0.0f, cw - 1.0f), h);
        x += cw;

        paintCell (g, r, i, KVColours::panelBackground, KVColours::textGrey);

        // Testing the current cell first keeps a finished fade, where both indices match, at full
        // highlight.
        if (i == current)
            paintCell (g, r, i, withProgress (KVColours::controlActive, progress),
                       withProgress (KVColours::textWhite, progress));
        else if (i == previous)
            paintCell (g, r, i, withProgress (KVColours::controlActive, 1.0f - progress),
                       withProgress (KVColours::textWhite, 1.0f - progress));
    }
}
