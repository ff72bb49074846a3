#include "control/export/KVExportManager.h"

#include "shared/KVGlobal.h"
#include "shared/vek/TemporaryFiles.h"

#include "control/export/KVMidiPattern.h"
#include "control/export/KVOfflineProcessor.h"
#include "engine/base/KVAtBlock.h"
#include "engine/sequencer/KVSequencer.h"

namespace
{
constexpr int streamBufferSize = 32768;

/** Whether the transport describes a loop the render can step through. */
bool canRender (const KVPlayheadBase& ph)
{
    return ph.getSampleRate() >= KVGlobal::minimumSampleRate && ph.getRangeLength() > 0 && ph.getStepLength() > 0
           && ph.getStepLengthExact() > 0.0 && ph.getRangeEnd() > ph.getRangeStart();
}
} // namespace

KVExportManager::KVExportManager (KVPlayhead& transport, KVSequencer& seq, MessageSink sink)
    : playhead (transport), sequencer (seq), showMessage (std::move (sink)),
      self (std::make_shared<KVExportManager*> (this))
{
}

KVExportManager::~KVExportManager()
{
    self.reset();       // completions already posted find nobody
    stopRender (false); // waits for the thread; the owner is going, so nobody is told
}

void KVExportManager::prepareAhead()
{
    const KVPlayheadBase& live = playhead;
    if (!canRender (live))
        return;

    // A track still loading (a first start's preset) most likely plays stereo.
    std::array<int, 6> channels{};
    for (auto t : KVGlobal::allTracks)
        channels[t] = live.getMap (t).fileChannels == 1 ? 1 : 2;

    warmUp.start (live.getSampleRate(), channels);
}

void KVExportManager::setPageOpen (bool open)
{
    pageOpen = open;
    if (open)
        prepareAhead();
    else if (render == nullptr)
        warmUp.giveBack();
}

void KVExportManager::setCallbacks (std::function<void (unsigned char)> rootNoteChanged,
                                    std::function<void()> renderStopped)
{
    onRootNoteChanged = std::move (rootNoteChanged);
    onRenderStopped = std::move (renderStopped);
}

float KVExportManager::getProgress() const noexcept
{
    return render != nullptr ? render->getProgress() : 0.0f;
}

//==============================================================================
bool KVExportManager::exportAudioFile (KVExportTarget which, juce::File file, std::function<void()> onFinished)
{
    cancelAudioExport();

    const KVPlayheadBase& live = playhead;
    if (!kvIsExportTarget (which) || !canRender (live) || file == juce::File() || file.isDirectory())
        return false;

    // Written under a hidden name beside the target, renamed over it when complete. The temporary
    // also holds the name meanwhile: createExportFile passes over it.
    auto temp = std::make_unique<juce::TemporaryFile> (file, vek::TemporaryFiles::siblingOf (file));
    auto stream = std::make_unique<juce::FileOutputStream> (temp->getFile(), streamBufferSize);
    if (!stream->openedOk())
        return false;

    const auto metadata =
        juce::WavAudioFormat::createBWAVMetadata (description, {}, {}, juce::Time::getCurrentTime(), 0, {});
    std::unique_ptr<juce::AudioFormatWriter> writer (wavFormat.createWriterFor (
        stream.get(), live.getSampleRate(), juce::AudioChannelSet::stereo(), 24, metadata, 0));
    if (writer == nullptr)
        return false;

    auto& fileStream = *stream.release(); // the writer owns it now

    OfflineProcessor::Setup setup;
    setup.which = which;
    {
        // One consistent picture, copied between blocks (on the render while it plays, so it never
        // waits for this thread): no block, transport setter or sequencer setter runs meanwhile.
        const auto copy = [&]
        {
            const juce::ScopedLock sl (sequencer.getLock());
            setup.transport = live;
            setup.pattern = sequencer.copySteps();
            setup.smooth = sequencer.getSmooth();
            setup.masterVolume = sequencer.getMasterVolume();

            for (auto t : KVGlobal::allTracks)
                if (const auto& audioFile = sequencer.getTracks()[t]->getAudioFile(); audioFile.isLoaded())
                    setup.samples[t] = audioFile.getFile();
        };
        KVAtBlock::run (playhead.getHandover(), playhead.getCallbackLock(), std::ref (copy));
    }

    // Outside the copy, which may run on the render: this takes the file lock, which the render
    // never takes. The export's thread checks that each file is still the one these bytes came from.
    for (auto t : KVGlobal::allTracks)
        if (setup.samples[t].file != juce::File())
            setup.images[t] = sequencer.getTracks()[t]->getAudioFile().shareImage();

    const auto id = nextRenderId++;
    auto completion = [weak = std::weak_ptr<KVExportManager*> (self), id] (bool succeeded)
    {
        juce::MessageManager::callAsync (
            [weak, id, succeeded]
            {
                if (const auto owner = weak.lock())
                    (*owner)->finishRender (id, succeeded);
            });
    };

    render = std::make_unique<OfflineProcessor> (id, std::move (setup), file, std::move (temp), std::move (writer),
                                                 fileStream, sequencer.getDice(), std::move (completion), showMessage);
    render->setOnFinished (std::move (onFinished));
    render->startThread (juce::Thread::Priority::high);
    return true;
}

void KVExportManager::cancelAudioExport()
{
    stopRender (true);
}

void KVExportManager::stopRender (bool notify)
{
    if (render == nullptr)
        return;

    auto stopped = std::move (render);
    stopped->stopThread (-1);

    // A render that completed just now has renamed its file already: cancelled, it goes all the
    // same. (A manager that is destroyed leaves such a complete file in place.)
    if (notify && stopped->hasRenamed())
        stopped->getOutputFile().deleteFile();

    stopped.reset(); // removes an unfinished file
    if (!pageOpen)
        warmUp.giveBack();

    if (notify && onRenderStopped)
        onRenderStopped();
}

void KVExportManager::finishRender (uint64_t renderId, bool succeeded)
{
    if (render == nullptr || render->getId() != renderId)
        return; // cancelled or replaced since

    auto finished = std::move (render);
    auto onFinished = finished->takeOnFinished();
    finished.reset(); // its thread has returned: this only joins it
    if (!pageOpen)
        warmUp.giveBack();

    if (succeeded)
    {
        if (onFinished)
            onFinished();
        return;
    }

    if (showMessage)
        showMessage (KVPopupType::fileExportFailed, {});
    if (onRenderStopped)
        onRenderStopped();
}

//==============================================================================
bool KVExportManager::exportMidiSequence (KVExportTarget which, juce::File file) const
{
    if (!kvIsExportTarget (which) || file == juce::File() || file.isDirectory())
        return false;

    // The transport and the pattern are copied between blocks (as for the audio export), the
    // sequence built from the copy here.
    KVPlayheadBase transport;
    KVSteps pattern{};
    const auto copy = [&]
    {
        const juce::ScopedLock sl (sequencer.getLock());
        transport = playhead;
        pattern = sequencer.copySteps();
    };
    KVAtBlock::run (playhead.getHandover(), playhead.getCallbackLock(), std::ref (copy));
    const auto sequence = KVMidiPattern::build (which, transport, pattern, rootNote);

    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    juce::int64 length = 0;
    {
        juce::FileOutputStream stream (temp.getFile(), streamBufferSize);
        if (!stream.openedOk() || !KVMidiPattern::write (sequence, stream))
            return false;
        length = stream.getPosition();
    }

    // The stream does not notice a write the disk cut short: the length on the disk tells.
    return temp.getFile().getSize() == length && temp.overwriteTargetFileWithTemporary();
}

//==============================================================================
juce::File KVExportManager::createExportFile (const juce::File& folder, FileKind kind, juce::Time when)
{
    static constexpr const char* patterns[] = { " Loop (%Y.%m.%d-%H.%M.%S)", " Sequence (%Y.%m.%d-%H.%M.%S)",
                                                " Pattern (%Y.%m.%d-%H.%M.%S)" };
    const auto stem = "Tavorin" + when.formatted (patterns[(int)kind]);
    const auto extension = kind == FileKind::loop ? ".wav" : ".mid";

    // A name is taken by a file, or by the temporary of a render still writing it (another
    // instance's export in the same second).
    const auto taken = [&folder] (const juce::File& f)
    {
        return f.exists()
               || !folder.findChildFiles (juce::File::findFiles, false, "." + f.getFileName() + ".*.partial").isEmpty();
    };

    auto file = folder.getChildFile (stem + extension);
    for (int n = 2; taken (file); ++n)
        file = folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);

    return file;
}
