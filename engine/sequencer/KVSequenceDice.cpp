/*
 * Rolls the step pattern. randomize gathers the tracks that may take part, then either builds a
 * fresh pattern around an anchor track or, outside the regular mode and with hits present, moves a
 * share of the existing hits. Both ways have a mono form, which works towards one candidate hit
 * per step, and a poly form, which treats cells independently. Cells stands between them and the
 * pattern, so the same code serves the live pattern and a separate target.
 */
#include "engine/sequencer/KVSequencerModel.h"

#include <cmath>

// The sequence dice. Every draw comes from the dice model's one generator, and the order of the
// draws below is part of the behaviour: the same seed must give the same pattern. The working
// lists live on the stack, because the loop end runs the dice on the audio thread.

void KVSequencerModel::randomize (KVSteps* target)
{
    // The lock is re-entrant, which the loop end relies on: it gets here with the sequencer lock
    // already held.
    const juce::ScopedLock sl (lock);
    Cells cells (*this, target);

    bool anySample = false;
    for (auto t : KVGlobal::allTracks)
        anySample = anySample || trackHasSample (t);

    // Tracks with a sample are preferred; without any sample every unlocked track takes part.
    TrackList candidates;
    for (auto t : KVGlobal::allTracks)
        if (!isDiceLocked (t) && (!anySample || trackHasSample (t)))
            candidates.add (t);

    // Also the case when every track with a sample is dice-locked, even if tracks without one are
    // unlocked. Nothing has been drawn yet, so the generator stays where it was.
    if (candidates.isEmpty())
        return;

    // An empty pattern has no hits to move, so it gets a fresh one in either mode.
    if (dice.getMode() == KVDiceMode::regular || !cells.anySet())
        randomizeSequence (candidates, cells);
    else
        remix (cells, candidates);

    if (target == nullptr)
        announce (&Listener::sequenceUpdated);
}

//==============================================================================
namespace
{
// A fifth of the hits move, rounded to the nearest whole move.
int remixMoves (int hits)
{
    // 12 hits give 2.4, so 2 moves; 3 hits give 0.6, so 1; with 1 or 2 hits nothing moves.
    return juce::roundToInt ((float)hits * 0.2f);
}
} // namespace

void KVSequencerModel::remix (Cells& cells, const TrackList& candidates)
{
    if (polyMode)
        remixPoly (cells, candidates);
    else
        remixMono (cells, candidates);
}

void KVSequencerModel::remixPoly (Cells& cells, const TrackList& candidates)
{
    CellList sources, targets;
    int hits = 0;

    for (auto t : KVGlobal::allTracks)
    {
        for (uint8_t s = 0; s < numSteps; ++s)
        {
            if (cells.get (s, t))
            {
                ++hits;
                // A source need not be a candidate, while a target must be: hits on an unlocked
                // track without a sample can move to tracks that have one, but not back.
                if (!locked (s, t) && !isDiceLocked (t))
                    sources.add ({ s, t });
            }
            else if (candidates.contains (t) && !locked (s, t))
            {
                targets.add ({ s, t });
            }
        }
    }

    // Bounded by both lists, since every move uses up one entry of each and a draw needs a list
    // that is not empty.
    const auto moves = juce::jmin (remixMoves (hits), sources.size(), targets.size());

    for (int m = 0; m < moves; ++m)
    {
        const auto i = draw (sources.size());
        const auto j = draw (targets.size());
        cells.set (sources[i], false);
        cells.set (targets[j], true);
        // The vacated cell does not become a target, nor the filled one a source, so no hit moves
        // twice.
        sources.remove (i);
        targets.remove (j);
    }
}

void KVSequencerModel::remixMono (Cells& cells, const TrackList& candidates)
{
    CellList sources, targets;
    int hits = 0;

    for (uint8_t s = 0; s < numSteps; ++s)
    {
        const uint8_t* first = nullptr;
        for (const auto& c : candidates)
        {
            if (cells.get (s, c))
            {
                first = &c;
                break;
            }
        }

        if (first != nullptr)
        {
            // Locked hits count towards the share to move, though they cannot move themselves.
            ++hits;
            if (!locked (s, *first))
                sources.add ({ s, *first });
        }
        else
        {
            for (auto c : candidates)
                if (!locked (s, c))
                    targets.add ({ s, c });
        }
    }

    // The targets set no bound here: a source's own track is an unlocked candidate, so sameStep
    // holds at least that one and the draw below has something to pick.
    const auto moves = juce::jmin (remixMoves (hits), sources.size());

    for (int m = 0; m < moves; ++m)
    {
        const auto i = draw (sources.size());
        const auto source = sources[i];

        TrackList sameStep;
        for (auto c : candidates)
            if (!locked (source.step, c))
                sameStep.add (c);

        // One draw covers both lists laid end to end: with 10 targets and 3 tracks in sameStep,
        // 0-9 move the hit to another step and 10-12 pick a track on its own step. That may be the
        // same track again, which leaves the hit in place.
        const auto j = draw (targets.size() + sameStep.size());
        cells.set (source, false);

        if (j < targets.size())
        {
            // The hit moves to another step, which keeps one candidate hit.
            const auto target = targets[j];
            for (auto c : candidates)
                cells.set (target.step, c, false);
            cells.set (target, true);
            // Only the chosen cell goes. The step's other cells stay in the list, so a later move
            // may land there and replace this hit, leaving one hit fewer in total.
            targets.remove (j);
        }
        else
        {
            cells.set (source.step, sameStep[j - targets.size()], true);
        }

        sources.remove (i);
    }
}

//==============================================================================
void KVSequencerModel::randomizeSequence (TrackList& candidates, Cells& cells)
{
    const uint8_t setting = dice.getSequenceAnchorTrack(); // one read: the setter may change it meanwhile
    uint8_t anchor = 0;

    // The setting counts from 1, with 0 for no fixed anchor: 3 means track index 2. A fixed anchor
    // that is no candidate gives way to a drawn one.
    if (setting != 0 && candidates.contains ((uint8_t)(setting - 1)))
        anchor = (uint8_t)(setting - 1);
    else
        anchor = candidates[draw (candidates.size())];

    if (polyMode)
        freshPoly (cells, candidates, anchor);
    else
        freshMono (cells, candidates, anchor);
}

void KVSequencerModel::freshMono (Cells& cells, const TrackList& candidates, uint8_t anchor)
{
    const auto mode = (size_t)juce::jmin (kvIndex (dice.getSequenceMode()), 2);
    const auto range = KVGlobal::diceSequenceMonoRanges[mode];
    const auto lo = range.getStart(), hi = range.getEnd();
    // Both ends are included: a range of 4 to 6 draws 0-2 and gives 4-6. Equal ends spend no draw.
    int count = lo == hi ? lo : lo + draw (hi - lo + 1);

    StepList freeSteps;

    for (uint8_t s = 0; s < numSteps; ++s)
    {
        const uint8_t* first = nullptr;
        bool anyUnlocked = false;

        for (const auto& c : candidates)
        {
            if (first == nullptr && cells.get (s, c))
                first = &c;
            anyUnlocked = anyUnlocked || !locked (s, c);
        }

        if (first != nullptr && locked (s, *first))
        {
            // A locked hit stays; it counts towards the anchor's share when it is the anchor's.
            if (cells.get (s, anchor))
                --count;
            continue;
        }

        // A step whose candidate cells are all locked is not refilled.
        if (anyUnlocked)
            freeSteps.add (s);

        if (first != nullptr)
            cells.set (s, *first, false);
    }

    // Steps are taken in random order, so the anchor's share spreads over the pattern. Once it is
    // used up, the anchor is still among the open tracks and can win further steps.
    while (!freeSteps.isEmpty())
    {
        const auto i = draw (freeSteps.size());
        const auto s = freeSteps[i];

        if (count > 0 && !locked (s, anchor))
        {
            cells.set (s, anchor, true);
            --count;
        }
        else
        {
            TrackList open;
            for (auto c : candidates)
                if (!locked (s, c))
                    open.add (c);

            if (!open.isEmpty())
                cells.set (s, open[draw (open.size())], true);
        }

        freeSteps.remove (i);
    }
}

void KVSequencerModel::freshPoly (Cells& cells, TrackList& candidates, uint8_t anchor)
{
    const auto mode = (size_t)juce::jmin (kvIndex (dice.getSequenceMode()), 2);
    int holes = draw (KVGlobal::diceSequencePolyAnchoredRanges[mode].getEnd() + 1);

    // The anchor carries the backbone: every open step, minus a few holes.
    StepList anchorSteps;
    for (uint8_t s = 0; s < numSteps; ++s)
    {
        if (locked (s, anchor))
        {
            if (!cells.get (s, anchor))
                --holes; // a locked gap is a hole already made
        }
        else
        {
            cells.set (s, anchor, true);
            anchorSteps.add (s);
        }
    }

    // Locked gaps can bring holes below zero; then every open anchor step keeps its hit.
    while (holes > 0 && !anchorSteps.isEmpty())
    {
        const auto k = draw (anchorSteps.size());
        cells.set (anchorSteps[k], anchor, false);
        anchorSteps.remove (k);
        --holes;
    }

    // Taken out so that the companions' clearing and draws leave the backbone alone; it returns
    // before the final fill, which may use it.
    candidates.removeValue (anchor);

    if (candidates.isEmpty())
    {
        candidates.add (anchor);
        return;
    }

    // Fewer companions get fewer hits: the bounds shrink by e^(n/6 - 1).
    const auto scale = std::exp ((float)candidates.size() / 6.0f - 1.0f);
    const auto bounds = KVGlobal::diceSequencePolyRanges[mode];
    // With 2 companions the scale is e^(-2/3), about 0.51, so a bound of 10 becomes 5.13 and
    // rounds up to 6; with 5 it is about 0.85 and gives 9.
    const auto lo = (int)std::ceil (scale * bounds.getStart());
    const auto hi = (int)std::ceil (scale * bounds.getEnd());
    const auto further = lo >= hi ? lo : lo + draw (hi - lo + 1);

    CellList open;
    for (auto c : candidates)
    {
        for (uint8_t s = 0; s < numSteps; ++s)
        {
            if (!locked (s, c))
            {
                // Old unlocked hits go first; locked ones stay and come on top of the number
                // drawn.
                cells.set (s, c, false);
                open.add ({ s, c });
            }
        }
    }

    for (int h = 0; h < further && !open.isEmpty(); ++h)
    {
        const auto k = draw (open.size());
        cells.set (open[k], true);
        open.remove (k);
    }

    candidates.add (anchor);

    // No step stays without a candidate hit.
    for (uint8_t s = 0; s < numSteps; ++s)
    {
        bool any = false;
        for (auto c : candidates)
            any = any || cells.get (s, c);

        if (any)
            continue;

        TrackList fill;
        for (auto c : candidates)
            if (!locked (s, c))
                fill.add (c);

        if (!fill.isEmpty())
            cells.set (s, fill[draw (fill.size())], true);
    }
}
