/*
 * Draws a track's waveform by working out, for each of 384 display points, which point of the
 * summary is heard there. refresh() copies slices, pattern, locks and cue state from the model,
 * and paint() works from these copies plus the current grid view and summary. Each point runs
 * through repeat, reverse and re-arrange in that order, then through the track's segment and
 * offset. The resulting bars are gathered into two lists by colour, each filled in one call.
 */
#include "gui/sequencer/KVWaveformView.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <cmath>

KVWaveformView::KVWaveformView (uint8_t t, KVEditorModel& m, const KVGridGeometry& g, const KVSequenceView& b)
    : track (t), model (m), geometry (g), backdrop (b)
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
    cache = new KVPaintCache (*this);
    setCachedComponentImage (cache);
    inactiveBars.ensureStorageAllocated (584);
    activeBars.ensureStorageAllocated (584);
    model.addListener (static_cast<KVSequencerListener*> (this));
    model.addListener (track, static_cast<KVTrackListener*> (this));
    model.addListener (track, static_cast<KVAudioFileListener*> (this));
    // Only the units whose values change the drawing are listened to; pitch and volume do not
    // appear in it.
    for (auto u : laneUnits)
        model.addListener (track, u, static_cast<KVUnitListener*> (this));
    refresh();
}

KVWaveformView::~KVWaveformView()
{
    for (auto u : laneUnits)
        model.removeListener (track, u, static_cast<KVUnitListener*> (this));
    model.removeListener (track, static_cast<KVAudioFileListener*> (this));
    model.removeListener (track, static_cast<KVTrackListener*> (this));
    model.removeListener (static_cast<KVSequencerListener*> (this));
}

void KVWaveformView::refresh (juce::Rectangle<int> area)
{
    slices = model.getTrackSlices (track);
    pattern = model.getPattern();
    locks = model.getLockedSteps();
    cue = model.getPerformanceFlags().cue;
    applyEffectsInCue = model.getSequencerSettings().applyEffectsInCueMode;

    if (area.isEmpty())
        repaint();
    else
        repaint (area);
}

void KVWaveformView::applyEffectsInCueModeChanged (bool apply)
{
    applyEffectsInCue = apply;
    // The setting matters only while the lane is cued, by flag 0 or by the track's own flag at
    // track + 1; an uncued lane draws the effects regardless.
    if (cue[0] || cue[(size_t)track + 1])
        repaint();
}

void KVWaveformView::cueFlagChanged (uint8_t index, bool on)
{
    if (index < cue.size())
        cue[index] = on;
    if (index == 0 || index == track + 1)
        repaint();
}

void KVWaveformView::resized()
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    pointWidth = w / 384.0f;
    // A fifth of each point is left free on both sides: a lane 768 wide has points 2 wide and bars
    // 1.2 wide.
    bar = { pointWidth / 5.0f, 0.5f, juce::jmax (pointWidth - 2.0f * pointWidth / 5.0f, 0.0f),
            juce::jmax (h - 1.0f, 0.0f) };
}

void KVWaveformView::paint (juce::Graphics& g)
{
    // The lane's bounds are shifted into the step grid's coordinates, which takes both to have the
    // same parent.
    backdrop.paintBackdrop (g, getBounds() - backdrop.getPosition());

    const auto view = model.getGridView();
    const auto z = juce::jlimit (0, 4, view.scale);
    const auto f = juce::jlimit (0, 4, kvIndex (slices.trackFactor));
    // Factors below 3 move two levels further for each step down: zoom 1 with factor 2 reads level
    // 3, with factor 0 level 7.
    const auto level = z + 2 * juce::jmax (0, 3 - f);
    const auto* summary = model.getWaveform (track, level);

    if (summary != nullptr && !summary->empty() && pointWidth > 0.0f)
    {
        const auto L = (int)KVGlobal::waveformLength[(size_t)z];
        // The smaller of the two lengths bounds the index below, so a summary shorter than its
        // table entry is not read past its end.
        const auto levelLength = juce::jmin ((int)summary->size(), (int)KVGlobal::waveformLength[(size_t)level]);
        const auto s = L / 16;
        const auto n = juce::jlimit (1, 64, slices.sliceCount);
        const auto t = (float)L / (float)n;
        const auto half = (float)getHeight() * 50.0f / 100.0f;
        const auto cued = cue[0] || cue[(size_t)track + 1];
        const auto transform = !cued || applyEffectsInCue;
        const auto k = f == 4 ? 2 : 1;
        // Counted in display points at this zoom: whole pattern lengths for the segment plus
        // slices for the offset. 64 bits keep the products from overflowing.
        const auto shift = (int64_t)slices.segment * L + (int64_t)std::floor ((float)slices.offset * t);
        inactiveBars.clear();
        activeBars.clear();

        // Only the bars in the area being redrawn: a unit editor's drag redraws a slice's width of
        // the lane, and filling clipped-away bars costs as much as drawn ones.
        const auto clip = g.getClipBounds();
        // One spare bar on each side covers rounding: points 2 wide and a clip from 100 to 110
        // give bars 49 to 56.
        const auto first = juce::jmax (0, (int)std::floor ((float)clip.getX() / pointWidth) - 1);
        const auto last = juce::jmin (383, (int)std::ceil ((float)clip.getRight() / pointWidth) + 1);

        for (int i = first; i <= last; ++i)
        {
            int u = i + view.firstPoint;
            // The untransformed point is kept because the colour follows the step at the display
            // position, not the place the sound is read from.
            const auto r = u;
            const auto c = juce::jlimit (0, 63, (int)((float)u / t));
            const auto a = (int)std::rint ((float)c * t);
            const auto& slice = slices.slices[(size_t)c];

            if (transform)
            {
                if (slice.density != 0)
                {
                    const auto d = KVGlobal::densityFactors[(size_t)juce::jlimit (0, 5, (int)slice.density)];
                    // With 64 points per slice and a factor of 4, the piece is 16 points long, so
                    // point a + 20 reads a + 4.
                    const auto w = juce::jmax (1, (int)std::rint (t / (float)d));
                    u = juce::jlimit (0, L - 1, a + (u - a) % w);
                }
                // Mirrors within the slice: with a = 128 and 64 points, 128 becomes 191 and 191
                // becomes 128. Coming after the repeat, it makes the repeated piece the slice's
                // end, played backwards.
                if (slice.reverse)
                    u = juce::jlimit (0, L - 1, (int)std::rint (t) + 2 * a - u - 1);
                // The move to the target slice comes last because the two steps above reckon from
                // the slice's own start. Slice 2 with target 5 and 64 points per slice reads 192
                // points further on.
                u = juce::jlimit (0, L - 1, u + (int)std::rint ((float)((int)slice.target - c) * t));
            }

            const auto index = (int)(((int64_t)u + shift) * k % levelLength);
            const auto step = juce::jlimit (0, 15, r / juce::jmax (1, s));
            const auto v = juce::jlimit (0.0f, 1.0f, (*summary)[(size_t)juce::jmax (0, index)]);
            // Insets the bar equally from top and bottom: at a height of 40 a level of 0.25 gives
            // an inset of 15 and a bar 9 high. A level of 0 gives a negative height, which the
            // check below drops.
            const auto e = (1.0f - v) * half;
            const juce::Rectangle<float> b ((float)i * pointWidth + 0.5f + pointWidth / 5.0f, 0.5f + e, bar.getWidth(),
                                            bar.getHeight() - 2.0f * e);

            if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
                (cued || pattern[(size_t)step][track] ? activeBars : inactiveBars).addWithoutMerging (b);
        }

        g.setColour (KVColours::waveform);
        g.fillRectList (inactiveBars);
        g.setColour (KVColours::track[track]);
        g.fillRectList (activeBars);
    }

    if (model.getEditorState().activeUnit == KVUnitType::sequencer)
        paintLocks (g);
}

void KVWaveformView::paintLocks (juce::Graphics& g)
{
    const auto h = (float)getHeight();
    const auto start = model.getGridView().start;
    auto* image = KVImages::get ("lock_white");

    for (int i = geometry.firstStep; i <= juce::jmin (15, (int)geometry.lastStep); ++i)
    {
        if (!locks[(size_t)i][track])
            continue;

        // Uses the step grid's own geometry so that marks sit on its steps: a content width of
        // 1600 and a start of 0.25 put step 6 at 200.
        const auto x = (float)(geometry.contentWidth * ((double)i / 16.0 - start));
        const auto q = h * 55.0f / 100.0f;
        const juce::Rectangle<float> square (x + (geometry.stepWidth - q) / 2.0f, (h - q) / 2.0f, q, q);
        g.setColour (KVColours::track[track]);
        g.fillRoundedRectangle (square, h * 8.0f / 100.0f);

        if (image != nullptr)
            image->drawWithin (g, square.reduced (h * 18.0f / 100.0f), juce::RectanglePlacement::centred, 0.8f);
    }
}
