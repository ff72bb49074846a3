// The mixer page's own surface: its sliders, drawn and dragged, and the solo and mute painting.
#include "gui/common/KVFonts.h"
#include "gui/common/KVLayout.h"
#include "gui/sequencer/KVMixerPanel.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;
} // namespace

// The page goes down first and the close square last, with slider 0 for the master and 1 to 6 for
// the tracks in between. Both flags are ignored, as paintCloseSquare asks the button itself
// whether it is down.
void KVMixerPanel::paintButton (juce::Graphics& g, bool, bool)
{
    paintPage (g);

    const auto c = (float)columnWidth;
    const auto inset = (float)percent (c, Share::sliderInset), narrow = (float)percent (c, Share::sliderNarrow);
    const auto m = masterArea.toFloat();
    drawSlider (g, { m.getX() + inset, m.getY(), juce::jmax (m.getWidth() - narrow, 0.0f), m.getHeight() }, 0);

    const auto t = trackArea.toFloat();
    for (uint8_t k = 1; k <= 6; ++k)
        drawSlider (
            g, { t.getX() + (float)(k - 1) * c + inset, t.getY(), juce::jmax (c - narrow, 0.0f), t.getHeight() }, k);

    paintCloseSquare (g);
}

// The label takes the bottom of r, the value text its right edge and the bar the room left of it.
// Index 0 is the master; a track's colour and icon sit at index - 1.
void KVMixerPanel::drawSlider (juce::Graphics& g, juce::Rectangle<float> r, uint8_t index) const
{
    const auto h = (float)getHeight(), c = (float)columnWidth;
    const auto pc = [h] (float p) { return (float)percent (h, p); };

    const auto lh = juce::jmin (r.getHeight(), pc (Share::labelHeight));
    auto label = juce::Rectangle<float> (r.getX(), r.getBottom() - lh + pc (Share::labelDrop), r.getWidth(),
                                         juce::jmax (lh - pc (Share::labelTrim), 0.0f));
    const auto font = KVFonts::regular (h * 2.3f / 100.0f);
    g.setFont (font);
    const auto tw = juce::jmin (r.getWidth(), (float)percent (c, Share::thumb));

    const int value = volumes[index];
    juce::Colour colour;
    if (index == 0)
    {
        colour = KVColours::controlRed;
        g.setColour (KVColours::textWhite);
        g.drawText ("MASTER", label, juce::Justification::centredBottom, true);
    }
    else
    {
        const auto track = index - 1;
        colour = KVColours::track[(size_t)track];
        const auto iw = juce::jmin (label.getWidth(), (float)percent (c, Share::thumb));
        icons[(size_t)track]->drawWithin (g,
                                          { label.getX() + pc (Share::textInset), label.getY(),
                                            juce::jmax (iw - pc (Share::textTrim), 0.0f), label.getHeight() },
                                          juce::RectanglePlacement::xMid | juce::RectanglePlacement::yBottom, 1.0f);
        label.removeFromLeft (iw);
        g.setColour (colour);
        g.drawText (juce::String (index), label.withWidth (juce::jmax (label.getWidth() - tw, 0.0f)),
                    juce::Justification::centredBottom, true);
    }

    const auto bh = r.getHeight() - lh;
    // e is the empty part above the level: at 75 percent of a bar 200 high it is 50, so the
    // coloured fill starts 50 down and is 150 high.
    const auto e = (float)(100 - value) * bh / 100.0f;
    g.setColour (KVColours::textWhite);
    // The text's top follows the level but stops one text height above the bar's foot, so a low
    // value does not run into the label.
    g.drawText (juce::String (value) + "%",
                juce::Rectangle<float> (r.getRight() - tw, r.getY() + juce::jmin (bh - pc (Share::valueText), e), tw,
                                        pc (Share::valueText)),
                juce::Justification::centredRight, false);

    const auto x = r.getX() + (float)percent (c, Share::scaleX);
    const auto w = juce::jmax (juce::jmax (r.getWidth() - tw - (float)percent (c, Share::thumb), 0.0f)
                                   - (float)percent (c, Share::sliderInset),
                               0.0f);
    g.setColour (KVColours::controlDark);
    g.fillRoundedRectangle (x, r.getY(), w, juce::jmax (bh, 0.0f), w / 2.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (x, r.getY() + e, w, juce::jmax (bh - e, 0.0f), w / 2.0f);
}

//==============================================================================
int KVMixerPanel::columnAt (int x) const
{
    // A position outside the tracks counts as the nearest column: with columns 50 wide from x 100,
    // x 260 gives 3 and x 20 gives 0. The width test avoids a division by zero.
    return columnWidth > 0 ? juce::jlimit (0, 5, (x - trackArea.getX()) / columnWidth) : 0;
}

uint8_t KVMixerPanel::volumeAt (float y) const
{
    // The scale runs from 100 at the tracks' top to 0 one span lower; with a span of 200, a point
    // 50 below the top gives 75. mouseDrag measures the master on this same scale.
    const auto span = (float)(trackArea.getHeight() - percent ((float)getHeight(), Share::meterBottom));
    const auto v = span > 0.0f ? 1.0f - (y - (float)trackArea.getY()) / span : 0.0f;
    return (uint8_t)juce::roundToInt (juce::jlimit (0.0f, 1.0f, v) * 100.0f);
}

void KVMixerPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    pressPosition = p;

    // Presses on the sliders are kept from the base class, so the button is not down for them;
    // mouseUp tells the two cases apart by that.
    if (masterArea.contains (p) || trackArea.contains (p))
    {
        // Opened before the first value is set, so that the whole drag falls inside it; mouseUp
        // ends it.
        gesture = model.beginGesture();
        volumeDrag = true;
        mouseDrag (e); // a click sets the value under it
    }
    else if (p.x >= trackArea.getRight() || p.y < trackArea.getY() - percent ((float)getHeight(), Share::grabAbove))
    {
        juce::Button::mouseDown (e); // the close click
    }
}

void KVMixerPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (e.originalComponent != this)
    {
        paintAcross (e);
        return;
    }

    if (!volumeDrag)
        return;

    const auto value = volumeAt (e.position.y);
    // The press position, not the pointer, decides between tracks and master. Within the tracks
    // the column follows the pointer, so one drag can draw levels across several of them.
    if (trackArea.contains (pressPosition))
        model.setTrackSetting ((uint8_t)columnAt (e.getPosition().x), &KVEditorModel::TrackSettings::volume, value);
    else if (masterArea.contains (pressPosition))
        model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, value);
}

void KVMixerPanel::paintAcross (const juce::MouseEvent& e)
{
    // A drag from an S or M button paints the state its press gave the source track, column by column.
    if (columnWidth <= 0)
        return;
    const auto dx = e.getPosition().x - trackArea.getX();
    // The sign is tested first because integer division rounds towards zero: -10 / 50 would give
    // column 0. Unlike with columnAt, a pointer outside the columns paints nothing.
    const auto column = dx < 0 ? -1 : dx / columnWidth;
    if (column < 0 || column > 5)
        return;

    // The id's second character tells mute from solo and its trailing digits name the source
    // track, checked here because it indexes the button arrays.
    const auto id = e.originalComponent->getComponentID();
    const auto source = id.getTrailingIntValue();
    if (id.length() < 3 || source < 0 || source > 5)
        return;

    // The source button shows what its press set.
    if (id[1] == 'm')
        model.setTrackSetting ((uint8_t)column, &KVEditorModel::TrackSettings::mute,
                               mute[(size_t)source]->getToggleState());
    else if (id[1] == 's')
        model.setTrackSetting ((uint8_t)column, &KVEditorModel::TrackSettings::solo,
                               solo[(size_t)source]->getToggleState());
}

void KVMixerPanel::mouseUp (const juce::MouseEvent& e)
{
    volumeDrag = false;
    if (isDown())
        juce::Button::mouseUp (e);
    else
        gesture.end();
}

// The press of a double click has already set a value through mouseDown; setting 90 here replaces
// it.
void KVMixerPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (masterArea.contains (p))
        model.setSequencerSetting (&KVEditorModel::SequencerSettings::masterVolume, 90);
    else if (trackArea.contains (pressPosition))
        model.setTrackSetting ((uint8_t)columnAt (p.x), &KVEditorModel::TrackSettings::volume, 90);
}
