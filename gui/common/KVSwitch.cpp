/*
 * Draws a row of options and moves a highlight to the selected one. A click goes through
 * setSelectedOption, which records the choice at once and lets the drawn position catch up, one
 * slideStep per tick of the shared animator. The layout values come from resized, so size and
 * style must be set before clicks or painting mean anything. Painting goes in layers: normal
 * looks, highlight, then selected looks on top.
 */
#include "gui/common/KVSwitch.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"

KVSwitch::KVSwitch (const juce::StringArray& optionLabels, std::vector<ImagePair> optionImages)
    : labels (optionLabels), images (std::move (optionImages)), enabled ((size_t)optionLabels.size(), true)
{
    jassert (labels.size() > 0);
    setOpaque (true);
}

KVSwitch::~KVSwitch() = default; // the clock drops a pending slide at its next tick

void KVSwitch::setStyle (const Style& newStyle)
{
    style = newStyle;
    resized(); // the inset and the slide speed are measures of the laid-out height
    repaint();
}

void KVSwitch::setOptionEnabled (int index, bool isEnabled)
{
    // The index is not checked, so it must be from 0 to the option count less one. Disabling the
    // selected option leaves it selected; it is just drawn dimmed.
    enabled[(size_t)index] = isEnabled;
    repaint();
}

void KVSwitch::setSelectedOption (uint8_t index, bool notify)
{
    // The range test comes before the lookup in enabled, so an index past the end is ignored like
    // a disabled option.
    if (index == selected || index >= enabled.size() || !enabled[index])
        return;

    selected = index;
    const auto place = (float)index * optionWidth + padX;
    if (isShowing() && style.slide)
    {
        // Replacing a slide under way turns it from where it stands.
        target = place;
        // The sign is taken from the drawn position, not from the old option, so a reversal in
        // mid-slide heads the right way.
        velocity = position < target ? step : -step;
        animator->addTask (this, [this] { return slideStep(); });
    }
    else
    {
        position = place;
        repaint();
    }

    // Called last, so the callback already reads the new selection, though the highlight may still
    // be on its way.
    if (notify && onChange)
        onChange (selected);
}

// One tick of the slide; returning false makes the animator drop the task. The step past the
// target is cut to land on it exactly. With a step of 17.5, going from 4 to 104 passes 21.5, 39,
// 56.5, 74 and 91.5; the sixth step would give 109, so it stops at 104.
bool KVSwitch::slideStep()
{
    const auto p = position + velocity;
    const bool reached = velocity > 0.0f ? p > target : p <= target;
    position = reached ? target : p;
    repaint();
    return position != target;
}

void KVSwitch::resized()
{
    const auto h = (float)getHeight();
    padX = padY = (float)style.inset * h / 100.0f;
    step = (float)style.slideSpeed * h / 100.0f;
    // A switch 208 wide and 50 high with inset 8 has a pad of 4, so two options get (208 - 8) / 2
    // = 100 pixels each.
    optionWidth = ((float)getWidth() - 2.0f * padX) / (float)labels.size();
    // A slide under way was aimed with the old measures, so it ends here and the highlight jumps
    // to the selected option.
    animator->removeTask (this);
    position = target = (float)selected * optionWidth + padX;
}

void KVSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;

    const int n = labels.size();
    // With two options a click anywhere picks the other one, even a click on the selected half.
    int index = 1 - selected;
    if (n != 2)
        index = juce::jlimit (0, n - 1, (int)((e.position.x - padX) / optionWidth));
    // Three options of 100 pixels with a pad of 4: x = 250 gives 2.46, so option 2. A click in the
    // right inset at x = 306 gives 3.02 and is held to 2.
    setSelectedOption ((uint8_t)index, true);
}

void KVSwitch::enablementChanged()
{
    repaint();
}

juce::Drawable* KVSwitch::imageOf (int option, bool selectedLook) const
{
    if (option >= (int)images.size())
        return nullptr;
    return selectedLook ? images[(size_t)option].second : images[(size_t)option].first;
}

void KVSwitch::drawOptionImage (juce::Graphics& g, juce::Drawable& image, juce::Rectangle<float> r, float opacity) const
{
    // The margin counts from the component's edge, but r is already inset by the pad. At height
    // 50, margin 30 and pad 4 this takes off 15 - 4 = 11 more.
    const auto margin = (float)style.imageMargin * (float)getHeight() / 100.0f - padX;
    image.drawWithin (g, r.reduced (margin), juce::RectanglePlacement::centred, opacity);
}

void KVSwitch::drawLabel (juce::Graphics& g, int option, juce::Rectangle<float> r, juce::Colour colour) const
{
    g.setColour (colour);
    g.drawText (labels[option], r, juce::Justification::centred, true);
}

void KVSwitch::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const bool on = isEnabled();

    g.fillAll (style.backgroundColour);
    if (style.drawBody)
    {
        juce::Path body;
        const auto r = style.cornerSize * h / 100.0f;
        body.addRoundedRectangle (0.0f, 0.0f, w, h, r, r, style.roundTopLeft, style.roundTopRight,
                                  style.roundBottomLeft, style.roundBottomRight);
        g.setColour (style.bodyColour);
        g.fillPath (body);
    }
    g.setFont (KVFonts::bold ((float)style.labelSize * h / 100.0f, 0.1f));

    // Normal look of every option.
    auto row =
        juce::Rectangle<float> (padX, padY, juce::jmax (0.0f, w - 2.0f * padX), juce::jmax (0.0f, h - 2.0f * padY));
    for (int i = 0; i < labels.size(); ++i)
    {
        // The last option may come out a fraction wider than what is left of the row, hence the
        // limit.
        const auto r = row.removeFromLeft (juce::jmin (optionWidth, row.getWidth()));
        const bool live = on && enabled[(size_t)i];
        if (auto* image = imageOf (i, false))
            drawOptionImage (g, *image, r, live ? 1.0f : 0.5f);
        else
            drawLabel (g, i, r, live ? KVColours::textGrey : KVColours::textDark);
    }

    const juce::Rectangle<float> highlight (position, padY, juce::jmax (optionWidth, 0.0f), h - 2.0f * padY);
    if (style.drawHighlight)
    {
        g.setColour (style.highlightColour);
        g.fillRoundedRectangle (highlight, style.highlightCornerSize * h / 100.0f);
    }
    // Must follow the highlight, which has just covered the normal look of the option beneath it.
    paintSelectedLook (g, highlight);
}

void KVSwitch::paintSelectedLook (juce::Graphics& g, juce::Rectangle<float> highlight)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const bool on = isEnabled();
    // A disabled option stays darkest whatever the switch's state; the others fall from active to
    // grey when the whole switch is disabled.
    const auto labelColour = [&] (int i)
    { return !enabled[(size_t)i] ? KVColours::textDark : (on ? KVColours::textActive : KVColours::textGrey); };

    if (!style.slide)
    {
        const bool live = on && enabled[selected];
        if (auto* image = imageOf (selected, true))
            drawOptionImage (g, *image, highlight, live ? 1.0f : 0.5f);
        else
            drawLabel (g, selected, highlight, labelColour (selected));
        return;
    }

    // While the highlight slides, the part of each option under it shows the selected look.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (highlight, style.highlightCornerSize * h / 100.0f);
    // Options are drawn at their own places and cut to the highlight, so halfway through a slide
    // two neighbours each show part of their selected look. The saved state lifts the clip again
    // on return.
    g.reduceClipRegion (clip);
    auto row =
        juce::Rectangle<float> (padX, padY, juce::jmax (0.0f, w - 2.0f * padX), juce::jmax (0.0f, h - 2.0f * padY));
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto r = row.removeFromLeft (juce::jmin (optionWidth, row.getWidth()));
        if (!g.clipRegionIntersects (r.toNearestInt()))
            continue;
        if (auto* image = imageOf (i, true))
            drawOptionImage (g, *image, r, enabled[(size_t)i] ? 1.0f : 0.5f);
        else
            drawLabel (g, i, r, labelColour (i));
    }
}
