#include "core/KVProcessor.h"

#include "engine/base/KVPagesInPlace.h"
#include "engine/base/KVPlayCode.h"
#include "engine/track/KVTrack.h"
#include "shared/KVStateXml.h"
#include "shared/vek/MessageThread.h"

#include <cmath>
#include <limits>

KVProcessor::BusesProperties KVProcessor::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    // The main bus already carries every track: a host that mixed every active output would play
    // each sound twice. So the track buses start switched off, stereo for whoever switches them on.
    // They stay main buses: Ardour 7.3 leaves further auxiliary output buses silent.
    for (int t = 1; t <= numTracks; ++t)
        buses = buses.withOutput ("Track " + juce::String (t), juce::AudioChannelSet::stereo(), false);

    return buses;
}

KVProcessor::KVProcessor (EditorFactory makeEditor)
    : juce::AudioProcessor (makeBuses()),
      isCubaseVst3 (juce::PluginHostType().isCubase() && juce::PluginHostType::getPluginLoadedAs() == wrapperType_VST3),
      playhead (*this), manager (this, playhead), sequencer (manager.getSequencer()),
      midiManager (manager.getMidiManager()), editorFactory (std::move (makeEditor))
{
    if (wrapperType != wrapperType_Standalone)
    {
        bypassParameter = new juce::AudioParameterBool ({ "bypass", 1 }, "Bypass", false);
        addParameter (bypassParameter);
    }
    // The play path's code, which stopped blocks keep read for a start, is found here rather than
    // at the first prepare: reading the module's symbol table there would push the seats the
    // prepare makes out of the caches just before the first block.
    KVPlayCode::find();
}

KVProcessor::~KVProcessor()
{
    teardownTurn.take();
}

juce::AudioProcessorEditor* KVProcessor::createEditor()
{
    manager.getPresetManager().loadFirstStartPreset();
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
}

const juce::String KVProcessor::getName() const
{
    return "Tavorin";
}

void KVProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    const KVHostCall turn; // a finishing load prepares the same stretchers
    // Code first run on the audio thread (a start after a stopped stretch, a first loop end) would
    // fault its pages in there.
    KVPagesInPlace::mapOwnCode();
    playhead.setRateAndBlock (sampleRate, blockSize);
    sayWhetherRateIsRefused (sampleRate);

    if (getBusCount (false) == 0)
    {
        playhead.setMainChannels (0);
        return;
    }

    const auto mainChannels = juce::jlimit (0, 2, getChannelCountOfBus (false, 0));
    playhead.setMainChannels ((uint8_t)mainChannels);

    if (sampleRate < KVGlobal::minimumSampleRate || mainChannels == 0)
        return;

    for (int t = 0; t < numTracks; ++t)
    {
        const auto bus = t + 1;
        const auto busChannels = bus < getBusCount (false) ? getChannelCountOfBus (false, bus) : 0;
        playhead.setTrackChannels ((size_t)t, (uint8_t)juce::jlimit (0, 2, juce::jmax (mainChannels, busChannels)));
    }

    playhead.updateLengths();
    sequencer.prepare();
    manager.getSamplePlayer().prepareToPlay (blockSize, sampleRate);

    if (manager.getExportManager().isPageOpen())
        manager.getExportManager().prepareAhead(); // at the new rate

    if (previewBuffer.getNumChannels() != mainChannels || previewBuffer.getNumSamples() != blockSize)
        previewBuffer.setSize (mainChannels, blockSize);

    // Last, so that nothing the prepare does after it pushes it out: the first block after a
    // prepare (an instance inserted while the host plays) reads its code and state from the
    // shared cache, not from memory one line after another.
    sequencer.readForFirstBlock();
    for (std::uint32_t turn = 0; turn < KVPlayCode::stepsPerRound; ++turn)
        KVPlayCode::fetch (turn);
}

void KVProcessor::sayWhetherRateIsRefused (double sampleRate)
{
    // The render plays nothing below the lowest rate: the user is told, as with other refusals,
    // rather than left with silence. A rate that is no rate at all (a host's scan) says nothing.
    if (sampleRate >= KVGlobal::minimumSampleRate || !(sampleRate > 0.0))
    {
        rateMessage.reset();
        return;
    }

    if (rateMessage != nullptr)
        return;

    rateMessage = std::make_unique<KVPopupOwner> (manager.getPopupController());
    rateMessage->addPopupMessage (KVPopupType::sampleRateUnsupported,
                                  juce::String (sampleRate, sampleRate == std::floor (sampleRate) ? 0 : 1) + " Hz", {});
}

void KVProcessor::releaseResources()
{
    const KVHostCall turn;
    manager.getBlockHandover().stopped();
    sequencer.release();
    manager.getSamplePlayer().releaseResources();
    previewBuffer.setSize (0, 0);
}

bool KVProcessor::isReady() const
{
    return playhead.getMainChannels() > 0 && playhead.getRangeLength() >= 1 && playhead.getStepLength() >= 1
           && playhead.getSampleRate() >= KVGlobal::minimumSampleRate;
}

void KVProcessor::passHostMidi (const juce::MidiBuffer& midi)
{
    if (!midiManager.isHostInputOn() || midi.isEmpty())
        return;

    // The callback lock is already held here, so this keeps the callback-then-MIDI order.
    const juce::ScopedLock sl (midiManager.getLock());

    for (const auto event : midi)
        midiManager.handleIncomingMidiMessage (nullptr, event.getMessage());
}

void KVProcessor::followHostTransport()
{
    playhead.setHostCycle (0, 0); // until the host reports one for this block
    if (!playhead.isSyncedToHost())
        return;

    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
        return;

    const auto position = hostPlayHead->getPosition();

    if (!position.hasValue())
        return;

    const auto previewing = manager.getPresetManager().isPreviewing();
    bool startEdge = false;

    if (!previewing && !playhead.isPerformanceMode())
    {
        const juce::ScopedLock sl (getCallbackLock());
        const auto hostPlaying = position->getIsPlaying();
        startEdge = hostPlaying && !playhead.isPlaying();

        if (hostPlaying != playhead.isPlaying())
        {
            playhead.followHostPlaying (hostPlaying);
        }
    }

    const auto tempoBefore = playhead.getTempo();
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        playhead.setTempo (*bpm, true);

    if (previewing)
        return;

    if (!playhead.isPerformanceMode())
    {
        const auto ppq = position->getPpqPosition();

        if (isCubaseVst3 && ppq.hasValue() && std::isfinite (*ppq) && *ppq != 0.0)
        {
            // Counted in beats, the position moves with the tempo: so does the one expected.
            playhead.followHostBeats ((juce::int64) (*ppq * playhead.getBeatLength() + 0.5), tempoBefore);
        }
        else if (const auto samples = position->getTimeInSamples(); samples.hasValue())
            playhead.setHostPosition (*samples);

        followHostCycle (*position);
    }

    if (startEdge && playhead.getRangeLength() > 0)
        seatSegments();
}

void KVProcessor::followHostCycle (const juce::AudioPlayHead::PositionInfo& info)
{
    // The cycle's ends in the host's samples, placed from where its beats stand now: the nearer
    // end is the one that matters, and a tempo ramp moves it by a sample or so at most.
    const auto ppq = info.getPpqPosition();
    const auto loop = info.getLoopPoints();
    if (!info.getIsLooping() || !ppq.hasValue() || !loop.hasValue() || !std::isfinite (*ppq)
        || !(playhead.getBeatLength() > 0.0))
        return;

    const auto toSamples = [&] (double beats, juce::int64& out)
    {
        const auto offset = (beats - *ppq) * playhead.getBeatLength();
        if (!std::isfinite (offset) || std::abs (offset) > 1.0e15)
            return false;
        out = playhead.getPosition() + (juce::int64)std::llround (offset);
        return true;
    };

    juce::int64 start = 0, end = 0;
    if (toSamples (loop->ppqStart, start) && toSamples (loop->ppqEnd, end) && end > start)
    {
        playhead.setHostCycle (start, end);
    }
}

void KVProcessor::seatSegments()
{
    // A loop longer than the pattern plays in segments: starting in the middle of the host's
    // timeline starts in the segment that this range repeat falls on.
    const auto repeat = playhead.getPosition() / playhead.getRangeLength();

    for (auto t : KVGlobal::allTracks)
    {
        auto& map = playhead.getMap (t);
        const auto count = juce::jmax<juce::int64> (1, map.segmentCount);
        const auto index = (uint8_t)(((repeat % count) + count) % count);

        if (index == map.segment)
            continue;

        auto& unit = sequencer.getTracks()[t]->getPositionUnit();
        {
            const juce::ScopedLock sl (unit.getLock());
            map.segment = index;
        }
        unit.getListeners().call (&KVBaseUnit::Listener::unitUpdated);
    }
}

void KVProcessor::referToBus (juce::AudioBuffer<float>& view, juce::AudioBuffer<float>& host, int bus, int maxChannels,
                              int skip, int length)
{
    std::array<float*, 2> channels{};
    int count = 0;

    if (bus < getBusCount (false))
    {
        const auto busChannels = juce::jmin (maxChannels, getChannelCountOfBus (false, bus), 2);

        for (int c = 0; c < busChannels; ++c)
        {
            const auto index = getChannelIndexInProcessBlockBuffer (false, bus, c);

            if (index >= 0 && index < host.getNumChannels())
                channels[(size_t)count++] = host.getWritePointer (index);
        }
    }

    if (count == 0 || length <= 0)
    {
        // An empty view; referring (not resizing) allocates nothing.
        view.setDataToReferTo (channels.data(), 0, 0, 0);
        return;
    }

    view.setDataToReferTo (channels.data(), count, skip, length);
    view.clear();
}

void KVProcessor::applyRamp (juce::AudioBuffer<float>& buffer, int start, int length, float from, float to)
{
    if (length <= 0)
        return;

    // The last sample carries exactly the target gain: a fade-out ends in silence before the
    // silent blocks, a fade-in reaches full level where the next block continues.
    const auto step = length > 1 ? (to - from) / (float)(length - 1) : 0.0f;
    const auto first = length > 1 ? from : to;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* d = buffer.getWritePointer (c, start);

        for (int i = 0; i < length; ++i)
            d[i] *= first + step * (float)i;
    }
}

bool KVProcessor::hasPendingLoads() const
{
    for (const auto& track : sequencer.getTracks())
        if (track->getAudioFile().isLoading())
            return true;

    return firstUse.isWaiting();
}

void KVProcessor::waitForPendingLoads()
{
    // An offline render (an export right after a project opened) must not play the gap before its
    // samples arrive. Loads finish on the message thread: when the host renders on that thread,
    // the wait lets it run. A load that never finishes costs one bounded wait, not one per block.
    if (!hasPendingLoads())
    {
        loadWaitStartMs = 0;
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    if (loadWaitStartMs == 0)
        loadWaitStartMs = juce::jmax (1u, now);

    while (hasPendingLoads() && juce::Time::getMillisecondCounter() - loadWaitStartMs < (juce::uint32)offlineLoadWaitMs)
    {
        // An install that waits for this block is taken now: its loads may be the ones waited for.
        manager.getBlockHandover().runPending (KVBlockHandover::Ahead::skip);

        if (vek::isMessageThread())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        else
            juce::Thread::sleep (1);
    }
}

void KVProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto n = buffer.getNumSamples();
    firstUse.blockStarted();

    // A state or an undo step decoded and prepared on the message thread lands here, between blocks.
    manager.getBlockHandover().runPending();

    // On every way out, last: a state waiting to install at the next block's start has the old
    // state's last output rendered with the block it follows (also while this block renders
    // nothing, or the install that would end that could never come).
    const struct AheadAtEnd
    {
        KVBlockHandover& handover;
        ~AheadAtEnd() { handover.runAhead(); }
    } aheadAtEnd{ manager.getBlockHandover() };

    // Only offline: in real time nothing waits.
    if (isNonRealtime())
        waitForPendingLoads();

    passHostMidi (midi);
    manager.getPerformanceManager().processKeyEvents();
    followHostTransport();

    if (!isReady())
    {
        buffer.clear();
        sequencer.publishDisplay();
        return;
    }

    // Host pre-roll: nothing sounds before position 0.
    const auto skip = playhead.getPosition() < 0 ? (int)std::min<juce::int64> (n, -playhead.getPosition()) : 0;
    const auto length = n - skip;

    // Samples before `skip` carry nothing; the views below cover and clear the rest.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, skip);

    referToBus (mainBuffer, buffer, 0, playhead.getMainChannels(), skip, length);

    for (auto t : KVGlobal::allTracks)
        referToBus (trackBuffers[t], buffer, t + 1, 2, skip, length);

    const auto bypassed = bypassParameter != nullptr && bypassParameter->get();

    if (wasBypassed && !bypassed)
        sequencer.resetEngine (true, false);

    sequencer.setRealTime (!isNonRealtime());
    if (length > 0)
        sequencer.getNextAudioBlock (bypassed && wasBypassed ? nullptr : &mainBuffer, trackBuffers, length);

    if (bypassed != wasBypassed)
    {
        // Only the samples after the pre-roll carry audio: the ramp spans exactly those.
        applyRamp (buffer, skip, length, bypassed ? 1.0f : 0.0f, bypassed ? 0.0f : 1.0f);
        wasBypassed = bypassed;
    }

    const auto previewLength = juce::jmin (n, previewBuffer.getNumSamples());

    if (previewLength > 0)
    {
        if (!previewBuffer.hasBeenCleared())
            previewBuffer.clear();

        manager.getSamplePlayer().getNextAudioBlock ({ &previewBuffer, 0, previewLength });

        if (!previewBuffer.hasBeenCleared())
        {
            // The sample preview is not held back by the host's pre-roll: every sample it
            // rendered is mixed, from the start of the block.
            referToBus (mainBuffer, buffer, 0, playhead.getMainChannels(), 0, n);

            for (int c = 0; c < juce::jmin (mainBuffer.getNumChannels(), previewBuffer.getNumChannels()); ++c)
                mainBuffer.addFrom (c, 0, previewBuffer, c, 0, previewLength);
        }
    }

    playhead.advancePosition (n);
    sequencer.publishDisplay();
}

double KVProcessor::getTailLengthSeconds() const
{
    // JUCE's VST3 client reports an infinite tail for infinity; the largest finite double
    // would overflow its conversion to samples and reach hosts as a tail of 0.
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessorParameter* KVProcessor::getBypassParameter() const
{
    return bypassParameter;
}

const juce::String KVProcessor::getProgramName (int)
{
    return KVGlobal::initPresetName;
}

void KVProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    const KVHostCall turn;
    // A first start's default preset is the state this instance has to give.
    manager.getPresetManager().loadFirstStartPreset();
    juce::XmlElement root (KVGlobal::stateXmlTag);
    manager.saveStateToXml (&root, false);

    if (bypassParameter != nullptr)
        root.setAttribute ("host-bypass", bypassParameter->get() ? 1 : 0);

    copyXmlToBinary (root, dest);
}

void KVProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const KVHostCall turn; // loads of the state it replaces may be finishing on the message thread

    // Our own strict reader: JUCE's getXmlFromBinary trusts the blob's length field and copies
    // past the end of what the host handed over.
    const auto blob = KVStateXml::readBlob (data, (size_t)sizeInBytes);

    if (blob.getStatus() == KVStateXml::BlobStatus::damaged)
    {
        // Our own layout, cut off or corrupted: nothing of it is applied, and the user is told.
        manager.getPopupController().addPopupMessage (KVPopupType::stateDamaged, {}, {}, nullptr);
        return;
    }

    auto* const root = blob.getRoot();

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::stateXmlTag))
        return;

    manager.loadStateFromXml (root, false);

    if (bypassParameter != nullptr)
        bypassParameter->setValueNotifyingHost (root->getBoolAttribute ("host-bypass") ? 1.0f : 0.0f);
}

bool KVProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (!layouts.inputBuses.isEmpty())
        return false;

    const auto numOutputs = layouts.outputBuses.size();

    if (numOutputs != 1 && numOutputs != 1 + numTracks)
        return false;

    for (int i = 0; i < numOutputs; ++i)
    {
        const auto& set = layouts.outputBuses.getReference (i);
        const bool monoOrStereo = set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();

        // The main bus must carry audio; a track bus may also be switched off.
        if (!monoOrStereo && (i == 0 || !set.isDisabled()))
            return false;
    }

    return true;
}
