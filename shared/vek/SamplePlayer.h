#pragma once

#include "shared/vek/File.h"
#include "shared/vek/ListenerList.h"
#include "shared/vek/ThreadPool.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace vek
{
/**
    Plays one sample file at a time for auditioning, once, at a gain of 0.708 (about -3 dB). The
    file is opened on the process-wide preview pool and resampled to the prepared rate. Formats are
    found by content: WAV, AIFF, FLAC, Ogg Vorbis, MP3.

    Each play() and stop() starts a new generation; a preview job only starts playback when its
    generation is still the current one and the player still exists, so nothing sounds after stop()
    or destruction, and a "started" notification never follows the "stopped" of the same stop.
*/
class SamplePlayer : public juce::AudioTransportSource
{
public:
    // Every notification arrives on the message thread.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void playbackStarted (juce::String id) { juce::ignoreUnused (id); }
        virtual void playbackStopped (juce::String id) { juce::ignoreUnused (id); }
    };

    // Message thread.
    SamplePlayer();
    // Message thread. A preview job still on the pool never reaches the destroyed player.
    ~SamplePlayer() override;

    /** Stops a playing preview, drops a preview job that has not started and opens `file` on the
        preview pool; `id` (or the file's full path when empty) is what the notifications carry.
        Message thread; may block while an earlier preview job is still opening its file. */
    void play (const vek::File& file, juce::String id);

    /** Stops the preview and announces playbackStopped with the current id (empty when nothing
        plays); a preview job not yet started will not start. Message thread. */
    void stop();

    /** Renders the preview; announces the end of the file (queued). Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    vek::ListenerList<Listener> listeners;

    static constexpr float previewGain = 0.708f;
    static inline const juce::String jobName{ "vek_SamplePlayerJob" };

private:
    class PlaySampleJob;

    // What a preview job shares with its player: the player pointer, cleared on destruction.
    struct Link
    {
        juce::CriticalSection lock;
        SamplePlayer* owner = nullptr;
    };

    void announceStarted (juce::String id, juce::uint32 generation);

    // The one read-ahead thread of every preview player of the process.
    struct ReadAheadThread : juce::TimeSliceThread
    {
        ReadAheadThread() : juce::TimeSliceThread ("vek preview read-ahead") { startThread(); }
        ~ReadAheadThread() override { stopThread (-1); } // waits for the read in progress, never kills
    };

    static constexpr int readAheadSamples = 32768;

    juce::SharedResourcePointer<vek::ThreadPool> pool;
    juce::SharedResourcePointer<ReadAheadThread> readAheadThread;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::BufferingAudioSource> bufferedSource; // reads readerSource ahead
    juce::String currentId;                                     // guarded by idLock
    juce::SpinLock idLock;                                      // held only to copy or assign currentId
    std::atomic<juce::uint32> generation{ 0 };                  // written under link->lock
    std::shared_ptr<Link> link;
    bool endPending = false; // audio thread only: the end of a file is still to be announced
};
} // namespace vek
