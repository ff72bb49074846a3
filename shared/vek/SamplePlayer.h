#pragma once

#include "shared/vek/File.h"
#include "shared/vek/ListenerList.h"
#include "shared/vek/PreviewRing.h"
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
    found by content: WAV, AIFF, FLAC, Ogg Vorbis, MP3. A mono file sounds on both channels.

    Each play() and stop() starts a new generation; a preview job only starts playback when its
    generation is still the current one and the player still exists, so nothing sounds after stop()
    or destruction, and a "started" notification never follows the "stopped" of the same stop.

    The audio thread reads only a ring that the preview thread fills from the decoded file: it
    takes no lock, allocates nothing, posts nothing, and plays silence when the ring runs dry.
*/
class SamplePlayer : public juce::AudioSource, private juce::Timer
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
        Only a regular file plays. Message thread; never waits for an earlier preview's file to
        open (that preview is abandoned). */
    void play (const vek::File& file, juce::String id);

    /** Stops the preview and announces playbackStopped with the current id (empty when nothing
        plays); a preview job not yet started will not start. The audio thread fades the preview
        out over its next block. Message thread. */
    void stop();

    /** The host's preparing thread. Later previews are resampled to `sampleRate`; one that is
        playing at another rate ends. */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    /** The host's preparing thread. Keeps the ring, which is sized once. */
    void releaseResources() override {}

    /** Renders the preview. Audio thread; takes no lock and allocates nothing. The end of the file
        is announced on the message thread shortly after. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Any thread. From the start of a preview's playback until stop() or its last frame. */
    bool isPlaying() const noexcept { return playing.load (std::memory_order_acquire); }

    /** Message thread. Registers or drops a listener of the playback notices. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    static constexpr float previewGain = 0.708f;
    static inline const juce::String jobName{ "vek_SamplePlayerJob" };

private:
    class PlaySampleJob;
    class Feeder;

    vek::ListenerList<Listener> listeners;

    // What a preview job shares with its player: the player pointer, cleared on destruction, and
    // the formats, which outlive the player for the jobs that read headers outside the lock.
    struct Link
    {
        juce::CriticalSection lock;
        SamplePlayer* owner = nullptr;
        juce::AudioFormatManager formats; // registered once by the player, then only read
    };

    void announceStarted (juce::String id, juce::uint32 generation);
    /** Message thread: announces the end the audio thread reached; stops once nothing is pending. */
    void timerCallback() override;
    /** Message thread: announces the newest preview's end once, when the audio thread has reached it. */
    void announceEnd();
    /** Audio thread: the preview has played its last frame. */
    void finishSession() noexcept;

    // The one thread that fills the rings of every preview player of the process.
    struct ReadAheadThread : juce::TimeSliceThread
    {
        ReadAheadThread() : juce::TimeSliceThread ("vek preview read-ahead") { startThread(); }
        ~ReadAheadThread() override { stopThread (-1); } // waits for the read in progress, never kills
    };

    static constexpr int ringFrames = 32768;
    static constexpr int fadeOutFrames = 256;
    static constexpr int endCheckMs = 20;

    juce::SharedResourcePointer<vek::ThreadPool> pool;
    juce::SharedResourcePointer<ReadAheadThread> readAheadThread;
    PreviewRing ring{ ringFrames };
    std::unique_ptr<Feeder> feeder;            // written under link->lock; the one producer of `ring`
    juce::String currentId;                    // guarded by idLock
    juce::SpinLock idLock;                     // held only to copy or assign currentId; never by the audio thread
    std::atomic<juce::uint32> generation{ 0 }; // written under link->lock
    std::shared_ptr<Link> link;

    // A preview handed to the audio thread: its first and end positions in the ring and its rate,
    // stored before `session` counts it.
    std::atomic<juce::uint64> sessionStart{ 0 }, sessionEnd{ 0 };
    std::atomic<double> sessionRate{ 0.0 }, preparedRate{ 44100.0 };
    std::atomic<juce::uint32> session{ 0 };
    std::atomic<juce::uint32> endedSession{ 0 }; // the last session the audio thread played out
    std::atomic<bool> playing{ false };

    juce::uint32 heardSession = 0;     // audio thread only
    bool rendering = false;            // audio thread only: a preview sounds, or fades out on this block
    juce::uint32 announcedSession = 0; // message thread only
};
} // namespace vek
