#include "control/export/KVOfflineProcessor.h"

namespace
{
constexpr int numSteps = KVSequencerModel::numSteps;
} // namespace

KVExportManager::OfflineProcessor::OfflineProcessor (uint64_t renderId, Setup s, juce::File target,
                                                     std::unique_ptr<juce::TemporaryFile> tempFile,
                                                     std::unique_ptr<juce::AudioFormatWriter> wavWriter,
                                                     juce::FileOutputStream& fileStream, KVDice& diceModel,
                                                     Completion onDone, MessageSink sink)
    : juce::Thread ("Zentrova.Tavorin_Render"), id (renderId), outputFile (std::move (target)), which (s.which),
      setup (std::move (s)), transport (setup.transport), dice (diceModel), temp (std::move (tempFile)),
      writer (std::move (wavWriter)), stream (&fileStream), completion (std::move (onDone)),
      showMessage (std::move (sink))
{
    auto& ph = transport;
    ph.setMainChannels (2);
    for (size_t t = 0; t < KVPlayheadBase::numTracks; ++t)
        ph.setTrackChannels (t, 2); // every track renders stereo: the export is a stereo file
    ph.setRenderPlaying (false);
    ph.setHostPosition (0);

    // The step length and smooth amount stay as copied, so the ramp length never changes.
    stepClock.setRampLength (KVStepClock::rampLengthFor (ph.getStepLength(), setup.smooth));

    masterGain = which == KVExportTarget::allTracks ? KVSequencerModel::volumeToGain (setup.masterVolume) : 1.0f;
}

KVExportManager::OfflineProcessor::~OfflineProcessor()
{
    // The thread tests the request before every block and while it opens samples: wait for it
    // however long that takes, since it uses every member below.
    stopThread (-1);
    writer.reset(); // closes the stream; `temp` then deletes a file that was never renamed
}

//==============================================================================
void KVExportManager::OfflineProcessor::run()
{
    const juce::ScopedNoDenormals noDenormals;

    if (!prepareTracks())
        return;

    resetEngine (false);
    total = (int64_t)loopCount * transport.getRangeLength();
    transport.setRenderPlaying (true);
    transport.setHostPosition (0);

    bool written = true;
    while (written && transport.getPosition() < total.load() && !threadShouldExit())
        written = renderBlock();

    if (threadShouldExit())
        return; // asked to stop: nothing is reported, the owner removes the file

    written = written && finishFile();
    renamed = written;

    if (completion)
        completion (written);
}

void KVExportManager::OfflineProcessor::makeTracks()
{
    auto& ph = transport;
    bool soloActive = false;
    for (const auto& map : ph.getMaps())
        soloActive = soloActive || map.solo;
    soloActive = soloActive && which == KVExportTarget::allTracks;

    // A track's construction writes default volume and pan into its map: keep the copied ones.
    const auto maps = ph.getMaps();

    for (auto t : KVGlobal::allTracks)
    {
        const auto& map = maps[t];
        const bool chosen =
            which == KVExportTarget::allTracks ? !map.mute && (!soloActive || map.solo) : kvExportedTrack (which) == t;

        if (chosen && setup.samples[t].file != juce::File())
        {
            tracks[t] = std::make_unique<KVTrack> (ph, t, dice, pool, nullptr);
            tracks[t]->getStretch().onePair = true; // the render never stages a re-seat
        }
    }

    for (auto t : KVGlobal::allTracks)
        ph.getMap (t) = maps[t];
}

bool KVExportManager::OfflineProcessor::prepareTracks()
{
    // Made here, not on the message thread, whose export call then returns at once.
    makeTracks();

    for (auto t : KVGlobal::allTracks)
    {
        if (tracks[t] == nullptr)
            continue;

        const auto& sample = setup.samples[t];
        if (!tracks[t]->getAudioFile().loadNow (
                sample, [this] { return threadShouldExit(); }, setup.images[t]))
        {
            if (threadShouldExit())
                return false;

            // The track plays no part; the export goes on without it.
            if (showMessage)
                showMessage (KVPopupType::missingSamples, sample.file.getFullPathName());
            continue;
        }

        hasSample[t] = true;
        auto& track = *tracks[t];
        auto& map = transport.getMap (t);
        // A private track's sample never changes: only the stretchers of its channel count play,
        // and configuring them is most of what an export pays before its first block.
        track.prepareStretchers (juce::jlimit (1, 2, (int)track.getAudioFile().getNumChannels()));
        track.setVolume (map.volume);
        track.setPan (map.pan);
        map.segment = 0;
        track.prepareEngine(); // unit chain, stretchers, channel count, idle crossfade, lengths

        if (!map.trim)
        {
            const auto factor = KVGlobal::trackFactors[juce::jmin ((size_t)kvIndex (map.trackFactor),
                                                                   KVGlobal::trackFactors.size() - 1)];
            loopCount = juce::jmax (loopCount, juce::roundToInt (1.0 / factor));
        }
    }

    return !threadShouldExit();
}

//==============================================================================
bool KVExportManager::OfflineProcessor::soundsOnStep (KVTrackIndex t) const noexcept
{
    // Every private track is audible by construction (mute and solo chose the tracks); cue and
    // solo keys play no part in an export.
    const auto step = (int)(int8_t)transport.getCurrentStep();
    return juce::isPositiveAndBelow (step, numSteps) && setup.pattern[(size_t)step][(size_t)t];
}

void KVExportManager::OfflineProcessor::resetEngine (bool resetTracks)
{
    auto& ph = transport;

    if (ph.getLoopPosition() < ph.getRangeStart() || !resetTracks)
        ph.moveLoopTo (ph.getRangeStart());
    else if (ph.getLoopPosition() >= ph.getRangeEnd())
        ph.moveLoopTo (ph.getRangeStart() + (ph.getLoopPosition() - ph.getRangeEnd()) % ph.getRangeLength());

    stepClock.seat();

    for (auto t : KVGlobal::allTracks)
    {
        if (!hasSample[t])
            continue;

        const auto sounds = soundsOnStep (t);
        // As the live engine: at a loop end a track whose input follows on keeps its stretcher running.
        if (resetTracks)
            tracks[t]->reseat (sounds || sounding[t]);
        else
            tracks[t]->resetEngine (false, false);
        sounding[t] = sounds;
        stepClock.setGate (t, sounds, ph.isPlaying());
    }
}

//==============================================================================
bool KVExportManager::OfflineProcessor::renderBlock()
{
    auto& ph = transport;
    const auto length = (int)juce::jmin ((int64_t)blockSize, total.load() - ph.getPosition());
    int advancesInPlace = 0;

    mixBuffer.clear();

    for (int offset = 0; offset < length;)
    {
        samplesToNextEvent = stepClock.nextEventDistance (advancesInPlace);
        if (samplesToNextEvent == 0)
        {
            stepClock.advance(); // the step advances in place; cut again from the new step
            continue;
        }

        advancesInPlace = 0;
        const auto n =
            (int)juce::jmin (samplesToNextEvent, ph.getRangeEnd() - ph.getLoopPosition(), (int64_t)(length - offset));

        for (auto t : KVGlobal::allTracks)
            if (hasSample[t])
                renderTrack (t, offset, n);

        ph.advanceLoop (n);

        if (ph.getLoopPosition() >= ph.getRangeEnd())
            endLoop();
        else if (n == samplesToNextEvent)
            stepClock.advance();

        offset += n;
    }

    if (masterGain != 1.0f)
        mixBuffer.applyGain (0, length, masterGain);

    applyEndFade (length);
    ph.advancePosition (length);

    const bool ok = writer->writeFromAudioSampleBuffer (mixBuffer, 0, length);
    progress = (float)((double)ph.getPosition() / (double)juce::jmax ((int64_t)1, total.load()));
    return ok;
}

void KVExportManager::OfflineProcessor::renderTrack (KVTrackIndex t, int offset, int n)
{
    const auto sounds = soundsOnStep (t);
    sounding[(size_t)t] = sounds;

    trackBuffer.clear();
    tracks[(size_t)t]->getNextAudioBlock (trackBuffer, n);

    if (!stepClock.applyGate (t, sounds, trackBuffer, n, gainBuffer.getWritePointer (0)))
        return;

    for (int c = 0; c < 2; ++c)
        mixBuffer.addFrom (c, offset, trackBuffer, c, 0, n);
}

void KVExportManager::OfflineProcessor::endLoop()
{
    resetEngine (true);

    // Long samples play their next loop-long part on every loop, unless trimmed to one. Nobody
    // listens to a private track, so nothing is announced.
    for (auto t : KVGlobal::allTracks)
    {
        auto& map = transport.getMap (t);
        if (!hasSample[t] || map.trim || map.trackFactor > KVTrackFactor::x1)
            continue;

        auto& unit = tracks[t]->getPositionUnit();
        const juce::ScopedLock sl (unit.getLock());
        map.segment = (uint8_t)(((int)map.segment + 1) % juce::jmax (1, (int)map.segmentCount));
    }
}

void KVExportManager::OfflineProcessor::applyEndFade (int length)
{
    // The last m samples of the whole export fall linearly: the first of them by 1, the last by 1/m.
    const auto end = total.load();
    const auto m = (int)juce::jmin ((int64_t)endFadeLength, end);
    const auto fadeStart = end - m;
    const auto blockStart = transport.getPosition();

    for (int i = juce::jmax (0, (int)(fadeStart - blockStart)); i < length; ++i)
    {
        const auto gain = 1.0f - (float)(blockStart + i - fadeStart) / (float)m;
        for (int c = 0; c < 2; ++c)
            mixBuffer.setSample (c, i, mixBuffer.getSample (c, i) * gain);
    }
}

bool KVExportManager::OfflineProcessor::finishFile()
{
    // The header is written once, with the final length: the file only appears under its name
    // when complete, so nobody reads it earlier (and every flush would sync it to the disk).
    if (!writer->flush() || stream->getStatus().failed())
        return false;

    // The stream does not notice a write the disk cut short: the length on the disk tells.
    const auto length = stream->getPosition();
    writer.reset();
    return temp->getFile().getSize() == length && temp->overwriteTargetFileWithTemporary();
}
