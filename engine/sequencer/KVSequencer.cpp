/*
 * Owns the six tracks' lifetime and links them to the pattern model and the editor. The model's
 * loop-end events and dice reach the tracks through the overrides here, publishDisplay copies the
 * block's state into a snapshot for other threads, and loop starts cross to the message thread as
 * a count. Clearing and resetting hold the sequencer lock, so they fall between blocks.
 */
#include "engine/sequencer/KVSequencer.h"

#include "engine/track/KVTrack.h"

KVSequencer::KVSequencer (KVPlayheadBase& transport, vek::ThreadPool& pool, KVPopupService* popups)
    : KVSequencerModel (transport)
{
    // The render drives the tracks one after another on its thread: they share one input.
    const auto input = KVTrackStretch::makeInput();
    for (auto t : KVGlobal::allTracks)
    {
        tracks[t] = std::make_unique<KVTrack> (transport, t, getDice(), pool, popups);
        tracks[t]->getStretch().input = input;
        tracks[t]->shareLateEntries (lateEntries);
    }
}

KVSequencer::~KVSequencer()
{
    // Track 5 goes first, as the reverse of their construction.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        it->reset();
}

float KVSequencer::getMeterLevel (int index) const noexcept
{
    // An index outside the meters reads as silence.
    return juce::isPositiveAndBelow (index, (int)meters.size()) ? meters[(size_t)index].getCurrentValue() : 0.0f;
}

void KVSequencer::publishDisplay() noexcept
{
    // The block's unit edits, dice rolls and segment steps reach the editor's reads here.
    for (auto& t : tracks)
        t->publishView();

    auto& d = display.beginWrite();
    const auto& ph = getPlayhead();
    d.block = ++displayBlocks;
    d.playing = ph.isPlaying();
    d.tempo = ph.getTempo();
    d.position = ph.getPosition();
    d.loopPosition = ph.getLoopPosition();
    d.loopLength = ph.getLoopLength();
    d.currentStep = ph.isPlaying() ? ph.getCurrentStep() : KVDisplayState::stoppedStep;

    for (auto t : KVGlobal::allTracks)
    {
        d.currentSlice[t] = ph.getMap (t).currentSlice;
        d.segment[t] = ph.getMap (t).segment;
        d.sounding[t] = ph.isPlaying() && sounding[t];
    }

    d.cue = getCueFlags();
    d.solo = getSoloFlags();

    for (size_t m = 0; m < meters.size(); ++m)
        d.meters[m] = meters[m].getCurrentValue();

    // Hands over the finished copy, so every field has to be written before this.
    display.publish();
}

void KVSequencer::clearTrack (KVTrackIndex track)
{
    // Held across sample, settings and cells, so no block meets the track half cleared.
    const juce::ScopedLock sl (getLock());
    auto& t = *tracks[track];
    t.clear();
    t.reset (true);

    clearCellsOfTrack (track);
}

void KVSequencer::resetMixer()
{
    const juce::ScopedLock sl (getLock());

    for (auto& t : tracks)
    {
        t->setSolo (false);
        t->setMute (false);
        t->setVolume (KVGlobal::defaultVolume);
    }

    setMasterVolume (KVGlobal::defaultVolume);
}

//==============================================================================
bool KVSequencer::trackHasSample (KVTrackIndex track) const
{
    return tracks[(size_t)track]->getAudioFile().isLoaded();
}

void KVSequencer::randomizeTrackSlices (KVTrackIndex track)
{
    tracks[(size_t)track]->randomize (nullptr);
}

void KVSequencer::storeTrackSegment (KVTrackIndex track, uint8_t segment)
{
    auto& unit = tracks[(size_t)track]->getPositionUnit();
    // At a loop end the sequencer lock is already held, so the unit's lock nests inside it; taking
    // the two in the opposite order elsewhere could deadlock.
    const juce::ScopedLock sl (unit.getLock());
    getPlayhead().getMap ((size_t)track).segment = segment;
    unit.getListeners().call (&KVBaseUnit::Listener::unitUpdated);
}

//==============================================================================
void KVSequencer::LoopStartNotifier::post() noexcept
{
    // Counted before the wake-up, so the delivery it triggers finds the post.
    pending.fetch_add (1);
    wakeUp.trigger();
}

// Takes the whole count in one exchange: three posts give three calls, and one that arrives
// meanwhile stays counted for its own wake-up. A wake-up that finds 0 does nothing.
void KVSequencer::LoopStartNotifier::deliver()
{
    // One call per loop start, also when several were posted before the message thread ran.
    for (auto n = pending.exchange (0); n > 0; --n)
        if (sequencer.onLoopStart)
            sequencer.onLoopStart();
}
