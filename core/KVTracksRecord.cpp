/*
 * Saves the tracks' maps, locked slices and sample references to XML and brings them back in
 * steps. read() only gathers: it decodes the maps and decides per track what becomes of the
 * sample. Then loadIntoEmptyTracks(), install() and loadSamples() act on that decision, in this
 * order, with the flags in loadStarted telling the last step which loads have already begun.
 */
#include "core/KVTracksRecord.h"

#include "library/KVSampleManager.h"
#include "shared/KVPopupService.h"
#include "shared/KVStateXml.h"

void KVTracksRecord::write (const KVSequencer& sequencer, const KVPlayhead& playhead,
                            const KVSampleManager& sampleManager, juce::XmlElement& root, juce::XmlElement& e)
{
    for (auto t : KVGlobal::allTracks)
    {
        const auto& track = *sequencer.getTracks()[t];
        const auto file = track.getAudioFile().getFile().file;

        if (file.getFullPathName().isNotEmpty() && file.exists())
            root.setAttribute ("s" + juce::String (t), sampleManager.getSampleString (file));

        // Each track gets a child, with or without a sample, because read() looks the children up
        // by track index.
        auto* child = e.createNewChildElement ("T");
        child->setAttribute ("locked",
                             KVTrackRecord::serializeLocks (track.getLockedSlices(), playhead.getMap (t).usedSlices()));
        child->addTextElement (KVTrackRecord::serialize (playhead.getMap (t)));
    }
}

KVTracksRecord KVTracksRecord::read (const KVSequencer& sequencer, const KVDice& dice, const juce::XmlElement& root,
                                     const juce::XmlElement* e, uint8_t version)
{
    KVTracksRecord in;

    for (auto t : KVGlobal::allTracks)
    {
        const auto reference = root.getStringAttribute ("s" + juce::String (t));
        const auto& track = *sequencer.getTracks()[t];
        const auto& current = track.getAudioFile();

        // A track without a child keeps an empty optional, and install() then leaves its map
        // alone. The map comes before the lock check, so a sample-locked track still receives it.
        if (const auto* child = KVStateXml::childAt (e, t))
            in.maps[t] = KVTrack::decodeMap (*child, version);

        // The change stays at keep, the value the array starts with.
        if (dice.track (t).isSampleLocked())
            continue;

        // An absent attribute reads as empty too, which is how a track saved without a sample is
        // emptied again.
        if (reference.isEmpty())
        {
            in.sampleChanges[t] = SampleChange::clear;
            continue;
        }

        const auto file = track.getSampleResolver() ? track.getSampleResolver() (reference, version) : vek::File();
        const auto path = file.file.getFullPathName();
        // A file still loading counts as the one the track has, so reading the same document again
        // does not restart it. A file gone from the disk does not count, and ends up as missing
        // below.
        const auto unchanged = (current.isLoaded() || current.isLoading()) && file.file != juce::File()
                               && path == current.getFile().file.getFullPathName() && file.file.existsAsFile();

        if (!unchanged)
            in.sampleChanges[t] = path.isNotEmpty() && file.file.exists() ? SampleChange::load : SampleChange::missing;
        in.samples[t] = file;
    }
    return in;
}

void KVTracksRecord::install (KVSequencer& sequencer) const
{
    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *sequencer.getTracks()[t];

        // The tail was the old sample's; the new one is loaded after the install.
        if (sampleChanges[t] == SampleChange::clear || sampleChanges[t] == SampleChange::load)
            track.getAudioFile().detach();

        if (maps[t].has_value())
            track.applyMap (*maps[t]);
    }
}

void KVTracksRecord::loadIntoEmptyTracks (KVSequencer& sequencer)
{
    // The load's result reaches the track through a message, which this thread handles only after
    // the install: nothing it does can come before the install's.
    for (auto t : KVGlobal::allTracks)
    {
        auto& audioFile = sequencer.getTracks()[t]->getAudioFile();
        if (sampleChanges[t] != SampleChange::load || audioFile.isLoaded() || audioFile.isLoading())
            continue;
        audioFile.loadFromFile (samples[t], false); // reports the file gone since the read itself
        // Without this flag loadSamples() would start the same load a second time, as
        // sampleChanges still says load.
        loadStarted[t] = true;
        sequencer.getTracks()[t]->prepareSeatAside(); // while the file is read
    }
}

void KVTracksRecord::loadSamples (KVSequencer& sequencer, KVPopupService& popups) const
{
    for (auto t : KVGlobal::allTracks)
    {
        auto& audioFile = sequencer.getTracks()[t]->getAudioFile();
        if (loadStarted[t])
            continue;

        switch (sampleChanges[t])
        {
            case SampleChange::clear:
                audioFile.clearFile();
                sequencer.getTracks()[t]->prepareSeatAside();
                break;
            case SampleChange::load:
                audioFile.loadFromFile (samples[t], false);
                break;
            case SampleChange::missing:
                popups.addPopupMessage (KVPopupType::missingSamples, samples[t].file.getFullPathName(), {}, nullptr);
                break;
            case SampleChange::keep:
                break;
        }
    }
}
