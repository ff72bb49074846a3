#pragma once

#include "control/export/KVExportWarmUp.h"
#include "engine/track/KVTrack.h"
#include "shared/KVTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class KVPlayhead;
class KVSequencer;

/**
    The offline export: renders the loop, or one track of it, into a 24-bit stereo WAV file on a
    thread of its own while the plug-in keeps playing, and writes the pattern as a Standard MIDI
    File. It also keeps the root note of the MIDI export, which travels with the host state.

    At most one audio render exists at a time. A render works on private copies of the transport,
    the pattern and the tracks, so it never waits for the audio thread nor disturbs it. Files are
    written under a hidden temporary name beside the target and renamed when complete: a failed or
    cancelled export leaves no partial file behind.
*/
class KVExportManager
{
public:
    static constexpr uint8_t defaultRootNote = 60;
    /** The exported WAV file's broadcast-wave description. */
    static constexpr const char* description = "Sample created with Zentrova Tavorin";

    /** Raises a message for the user (a popup type and the text it inserts). Any thread. */
    using MessageSink = std::function<void (KVPopupType, juce::String)>;

    /** What a default export file name is for. */
    enum class FileKind
    {
        loop,     ///< the audio export
        sequence, ///< the MIDI export of all tracks
        pattern   ///< the MIDI export of one track
    };

    class OfflineProcessor;

    /** Message thread. The private tracks of a render use `sequencer`'s dice model; failures reach
        the user through `showMessage`. */
    KVExportManager (KVPlayhead& playhead, KVSequencer& sequencer, MessageSink showMessage);
    /** Message thread. Stops a running render and waits for it; no callback runs afterwards. */
    ~KVExportManager();

    /** Message thread; takes the callback and sequencer locks while it copies the model (a few
        microseconds). Starts rendering `which` (every track mixed, or one track alone) into `file`,
        cancelling a render that runs. True when the render thread runs; false when the transport
        cannot render, `which` is out of range, or the file or its writer cannot be opened (then no
        render exists). `onFinished` runs on the message thread once the file is complete under its
        name; a render that fails to write raises "fileExportFailed" and calls onRenderStopped
        instead. */
    bool exportAudioFile (KVExportTarget which, juce::File file, std::function<void()> onFinished);

    /** Message thread. Stops a render (waiting for its thread), removes its file and calls
        onRenderStopped; does nothing while no render exists. */
    void cancelAudioExport();

    /** Message thread. Readies, on a thread of its own, the memory the first export at the
        transport's rate will use (see KVExportWarmUp); call it when an export grows likely, as
        the export page opens. Does nothing before the transport has a rate. */
    void prepareAhead();

    /** Message thread. The export page opened: the first export's memory is readied
        (prepareAhead). Closed: once no render runs, what the exports' stretchers left kept is given
        back (see KVExportWarmUp::giveBack), since a playing instance has no use for it. */
    void setPageOpen (bool open);
    /** Message thread. Whether the export page is open: a prepare at a new rate readies again. */
    bool isPageOpen() const noexcept { return pageOpen; }

    /** Message thread. Whether a render exists (runs, or has finished and awaits its completion). */
    bool isExporting() const noexcept { return render != nullptr; }

    /** Message thread. The running render's progress 0-1; 0 while no render exists. */
    float getProgress() const noexcept;

    /** Message thread; takes the callback and sequencer locks while it reads the model. Writes
        what plays as a Standard MIDI File (format 0, 960 ticks per quarter):
        the pattern of all tracks or the slices of one track. True when the whole file was
        written; false leaves any older file of that name as it was. */
    bool exportMidiSequence (KVExportTarget which, juce::File file) const;

    /** Any thread. A file in `folder` named after the kind and `when` (the plug-in name, then for
        example " Loop (2026.12.12-14.55.01).wav"); when that name is taken, the first free one with
        " (2)", " (3)" ... before the extension, so exports made within one second never overwrite
        each other. */
    static juce::File createExportFile (const juce::File& folder, FileKind kind, juce::Time when);

    /** Message thread. Installs the export overlay's callbacks: `rootNoteChanged` to show a new
        root note, `renderStopped` whenever a running render is cancelled or fails. */
    void setCallbacks (std::function<void (unsigned char)> rootNoteChanged, std::function<void()> renderStopped);

    /** Message thread. The MIDI note of the pattern export's root. */
    uint8_t getRootNote() const noexcept { return rootNote; }
    /** Message thread. Stores the root note without notification (the state reader and the
        overlay's own edits). */
    void setRootNote (uint8_t note) noexcept { rootNote = note; }

    /** Message thread. What prepareAhead starts (tests and benchmarks wait for it). */
    KVExportWarmUp& getWarmUp() noexcept { return warmUp; }

private:
    friend struct KVExportManagerTestAccess;

    void finishRender (uint64_t renderId, bool succeeded);
    void stopRender (bool notify);

    std::function<void (unsigned char)> onRootNoteChanged;
    std::function<void()> onRenderStopped;

    KVPlayhead& playhead;
    KVSequencer& sequencer;
    std::unique_ptr<OfflineProcessor> render;
    KVExportWarmUp warmUp;
    juce::WavAudioFormat wavFormat;
    uint8_t rootNote = defaultRootNote;
    bool pageOpen = false;

    MessageSink showMessage;
    uint64_t nextRenderId = 1;
    // Completions posted by a render reach the manager only while this lives.
    std::shared_ptr<KVExportManager*> self;

    JUCE_DECLARE_NON_COPYABLE (KVExportManager)
};
