// The door's tracks: settings, mixer, slices, samples and pitch scales.
#include "core/KVEditorModel.h"

#include "core/KVFieldSetters.h"
#include "core/KVManager.h"
#include "engine/track/KVTrack.h"
#include "library/KVSampleNavigator.h"

#include <algorithm>

namespace
{
KVDiceUnit* diceUnitOf (KVTrack& t, KVUnitType unit)
{
    return kvIsSliceUnit (unit) ? t.getDiceUnits()[(size_t)kvIndex (unit)] : nullptr;
}

/** Stores one slice value of a unit, limited to the unit's range. */
void storeSlice (KVTrack& t, KVUnitType unit, uint8_t slice, int value)
{
    switch (unit)
    {
        case KVUnitType::rearrange:
            t.getRearrangeUnit().setSlice (slice, (unsigned char)juce::jlimit (0, 63, value));
            break;
        case KVUnitType::reverse:
            t.getReverseUnit().setSlice (slice, value != 0);
            break;
        case KVUnitType::density:
            t.getDensityUnit().setSlice (slice, (unsigned char)juce::jlimit (0, 5, value));
            break;
        case KVUnitType::volume:
            t.getVolumeUnit().setSlice (slice, (unsigned char)juce::jlimit (0, 100, value));
            break;
        case KVUnitType::pitch:
            t.getPitchUnit().setSlice (slice, (signed char)juce::jlimit (-12, 12, value));
            break;
        default:
            break;
    }
}
} // namespace

KVEditorModel::TrackSettings KVEditorModel::getTrackSettings (KVTrackIndex track) const
{
    // The track's published copy, as the pattern's reads.
    const auto view = manager.getSequencer().getTracks()[std::min<size_t> (track, 5)]->readPublished();
    const auto& m = view.map;
    return { m.slicerMode, m.usedSlices(), m.trackFactor, m.pitchMode, m.pitchScale, m.pitch,
             m.trim,       m.offset,       m.solo,        m.mute,      m.volume,     m.pan };
}

KVEditorModel::TrackSlices KVEditorModel::getTrackSlices (KVTrackIndex track) const
{
    // The track's published copy: a paint never waits for a block, nor a block for it.
    const auto view = manager.getSequencer().getTracks()[std::min<size_t> (track, 5)]->readPublished();
    TrackSlices s;
    const auto& m = view.map;

    for (size_t i = 0; i < s.slices.size(); ++i)
    {
        const auto& r = m.slices[i];
        s.slices[i] = { r.target, r.reverse, r.density, r.volume, r.pitch };
    }

    for (size_t u = 0; u < s.locked.size(); ++u)
        s.locked[u] = view.locked[u];

    s.sliceCount = m.usedSlices();
    s.trackFactor = m.trackFactor;
    s.offset = m.offset;
    s.segment = m.segment;
    return s;
}

juce::String KVEditorModel::getSampleName (KVTrackIndex track) const
{
    const auto& file = manager.getSequencer().getTracks()[std::min<size_t> (track, 5)]->getAudioFile();
    return file.isLoaded() ? file.getName() : juce::String();
}

juce::File KVEditorModel::getSampleFile (KVTrackIndex track) const
{
    const auto& file = manager.getSequencer().getTracks()[std::min<size_t> (track, 5)]->getAudioFile();
    return file.isLoaded() ? file.getFile().file : juce::File();
}

const std::vector<float>* KVEditorModel::getWaveform (KVTrackIndex track, int level) const
{
    if (track > 5 || level < 0 || level >= KVWaveform::numLevels)
        return nullptr;

    const auto& w = manager.getSequencer().getTracks()[(size_t)track]->getAudioFile().getWaveform();
    return w.isReady() ? &w.getLevels()[(size_t)level] : nullptr;
}

namespace
{
using Settings = KVEditorModel::TrackSettings;
template<typename Value>
using Row = KVFieldRow<Settings, KVTrack, Value>;

// The track setter behind each field the door sets, named by the field.
constexpr std::tuple rows{
    Row<bool>{ &Settings::solo, [] (KVTrack& t, bool on) { t.setSolo (on); } },
    Row<bool>{ &Settings::mute, [] (KVTrack& t, bool on) { t.setMute (on); } },
    Row<bool>{ &Settings::trim, [] (KVTrack& t, bool on) { t.setTrimmed (on); } },
    Row<int8_t>{ &Settings::pan, [] (KVTrack& t, int8_t pan) { t.setPan (pan); } },
    Row<int8_t>{ &Settings::pitch, [] (KVTrack& t, int8_t semitones) { t.setPitchSemitones (semitones, true); } },
    Row<uint8_t>{ &Settings::volume, [] (KVTrack& t, uint8_t volume) { t.setVolume (volume); } },
    Row<KVTrackFactor>{ &Settings::trackFactor, [] (KVTrack& t, KVTrackFactor f) { t.setTrackFactor (f); } },
    // A new slice count resets the track's units: their slices no longer line up.
    Row<KVSlicerMode>{ &Settings::slicerMode, [] (KVTrack& t, KVSlicerMode mode) { t.setSlicerMode (mode, true); } },
    Row<KVPitchMode>{ &Settings::pitchMode, [] (KVTrack& t, KVPitchMode mode) { t.setPitchMode (mode); } },
};

// The fields other calls set: the slice count follows the slicer mode, the scale and the offset
// have commands of their own.
constexpr std::tuple setElsewhere{ &Settings::sliceCount, &Settings::pitchScale, &Settings::offset };

static_assert (kvListsEveryField<Settings> (std::tuple_cat (rows, setElsewhere)),
               "each field of TrackSettings needs a row here, or a place among those set elsewhere");
} // namespace

template<typename Value>
void KVEditorModel::setTrackSetting (KVTrackIndex track, Value TrackSettings::*field, std::type_identity_t<Value> value)
{
    if (track > 5 || !kvHasRow (rows, field) || getTrackSettings (track).*field == value)
        return;

    // The setter takes the track's lock: on the render at its next block, never on this thread.
    edit ([&]
          { manager.atBlock ([&] { kvSetField (rows, *manager.getSequencer().getTracks()[track], field, value); }); });
}

// The types of the fields the mixer and the track bar set; another type does not link.
template void KVEditorModel::setTrackSetting (KVTrackIndex, bool TrackSettings::*, bool);
template void KVEditorModel::setTrackSetting (KVTrackIndex, int8_t TrackSettings::*, int8_t);
template void KVEditorModel::setTrackSetting (KVTrackIndex, uint8_t TrackSettings::*, uint8_t);
template void KVEditorModel::setTrackSetting (KVTrackIndex, KVTrackFactor TrackSettings::*, KVTrackFactor);
template void KVEditorModel::setTrackSetting (KVTrackIndex, KVSlicerMode TrackSettings::*, KVSlicerMode);
template void KVEditorModel::setTrackSetting (KVTrackIndex, KVPitchMode TrackSettings::*, KVPitchMode);

void KVEditorModel::resetMixer()
{
    edit ([&] { manager.getSequencer().resetMixer(); });
}

void KVEditorModel::setOffset (KVTrackIndex track, int16_t offset)
{
    if (track <= 5)
        edit (
            [&] {
                manager.atBlock ([&]
                                 { manager.getSequencer().getTracks()[track]->getPositionUnit().setOffset (offset); });
            });
}

// Unit edits run on the render at its next block: an edit of what plays captures the old sound
// through the track's chain under the morphing unit's lock, which the render holds while it plays.
void KVEditorModel::setSlice (KVTrackIndex track, KVUnitType unit, uint8_t slice, int value)
{
    if (track > 5 || slice >= KVPlayheadTrackBase::maxSlices)
        return;

    auto& t = *manager.getSequencer().getTracks()[track];
    edit ([&] { manager.atBlock ([&] { storeSlice (t, unit, slice, value); }); });
}

void KVEditorModel::swapSliceTargets (KVTrackIndex track, uint8_t a, uint8_t b)
{
    if (track > 5 || a == b || a >= KVPlayheadTrackBase::maxSlices || b >= KVPlayheadTrackBase::maxSlices)
        return;

    auto& t = *manager.getSequencer().getTracks()[track];
    edit (
        [&]
        {
            manager.atBlock (
                [&]
                {
                    // On the render, between blocks: the audio never plays half a swap.
                    const auto ta = t.getRearrangeUnit().getSlice (a), tb = t.getRearrangeUnit().getSlice (b);
                    t.getRearrangeUnit().setSlice (a, tb);
                    t.getRearrangeUnit().setSlice (b, ta);
                });
        });
}

void KVEditorModel::resetTrackUnit (KVTrackIndex track, KVUnitType unit)
{
    if (track <= 5)
        if (auto* u = diceUnitOf (*manager.getSequencer().getTracks()[track], unit))
            edit ([&] { manager.atBlock ([&] { u->reset (false); }); });
}

void KVEditorModel::setSliceLocked (KVTrackIndex track, KVUnitType unit, uint8_t slice, bool locked)
{
    if (track > 5 || slice >= KVPlayheadTrackBase::maxSlices)
        return;

    if (auto* u = diceUnitOf (*manager.getSequencer().getTracks()[track], unit);
        u != nullptr && u->isSliceLocked (slice) != locked)
        edit ([&] { manager.atBlock ([&] { u->setSliceLocked (slice, locked); }); });
}

void KVEditorModel::resetLockedSlices (KVTrackIndex track, KVUnitType unit)
{
    if (track <= 5)
        if (auto* u = diceUnitOf (*manager.getSequencer().getTracks()[track], unit))
            edit ([&] { manager.atBlock ([&] { u->resetLockedSlices (true); }); });
}

void KVEditorModel::clearTrack (KVTrackIndex track)
{
    if (track <= 5)
        edit ([&] { manager.getSequencer().clearTrack (track); });
}

void KVEditorModel::loadSample (KVTrackIndex track, const juce::File& file)
{
    if (track <= 5)
        edit ([&] { manager.getSampleManager().loadSample (vek::File (file), track); });
}

void KVEditorModel::loadSamples (KVTrackIndex firstTrack, const juce::StringArray& paths)
{
    // An empty drop records no step.
    if (firstTrack <= 5 && !paths.isEmpty())
        edit ([&] { manager.getSampleManager().loadSamples (paths, firstTrack); });
}

void KVEditorModel::loadRandomSample (KVTrackIndex track, const juce::File& folder)
{
    if (track <= 5)
        edit ([&] { manager.getSampleManager().loadRandomSample (folder, track); });
}

bool KVEditorModel::folderHoldsSamples (const juce::File& folder) const
{
    return !KVSampleNavigator::listFolder (folder, getAudioWildcard()).isEmpty();
}

void KVEditorModel::loadSiblingSample (KVTrackIndex track, int step)
{
    // Nothing (and no step) while the track has no sample to take the folder from.
    if (track > 5 || !manager.getSequencer().getTracks()[track]->getAudioFile().isLoaded())
        return;

    edit (
        [&]
        {
            if (step == 0)
                manager.getSampleManager().randomSiblingSample (track);
            else
                manager.getSampleManager().loadSiblingSample (track, (short)juce::jlimit (-0x7fff, 0x7fff, step));
        });
}

void KVEditorModel::clearSample (KVTrackIndex track)
{
    if (track <= 5 && manager.getSequencer().getTracks()[track]->getAudioFile().isLoaded())
        edit ([&] { manager.getSequencer().getTracks()[track]->clear(); });
}

std::array<bool, 6> KVEditorModel::randomizeAllSamples()
{
    std::array<bool, 6> diced{};
    edit (
        [&]
        {
            for (uint8_t t = 0; t < 6; ++t)
            {
                if (manager.getDice().track (t).isLocked()
                    || !manager.getSequencer().getTracks()[t]->getAudioFile().isLoaded())
                    continue;

                manager.getSampleManager().randomSiblingSample (t);
                diced[t] = true;
            }
        });
    return diced;
}

void KVEditorModel::setPitchScale (uint16_t scaleId)
{
    if (scaleId < 1 || scaleId > KVGlobal::pitchScales.size())
        return;

    bool differs = false;
    forSelectedTracks ([&] (KVTrackIndex t) { differs = differs || getTrackSettings (t).pitchScale != scaleId; });
    if (!differs)
        return;

    edit (
        [&]
        {
            forSelectedTracks (
                [&] (KVTrackIndex t)
                {
                    auto& track = *manager.getSequencer().getTracks()[t];
                    track.getPitchUnit().setPitchScale (scaleId, true);
                    track.publishView(); // the unit publishes nothing of its own
                });
        });
}

void KVEditorModel::fitToScale()
{
    std::vector<KVTrackIndex> tracks;
    forSelectedTracks ([&] (KVTrackIndex t) { tracks.push_back (t); });
    edit (
        [&]
        {
            // On the render: each slice it moves captures the old sound under the unit lock.
            manager.atBlock (
                [&]
                {
                    for (const auto t : tracks)
                        manager.getSequencer().getTracks()[t]->getPitchUnit().fitToScale();
                });
        });
}

void KVEditorModel::setPitchScaleCallback (KVTrackIndex track, std::function<void (uint16_t)> callback)
{
    if (track < KVDice::numTracks)
        manager.getSequencer().getTracks()[(size_t)track]->getPitchUnit().setOnScaleChanged (std::move (callback));
}
