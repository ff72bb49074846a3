#pragma once

#include "shared/KVTypes.h"

#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/**
    Steps through, or dices within, the folder of a track's current sample on a thread of its own,
    so that the audio thread and MIDI device threads can ask for it without touching the disk.

    A request only changes one preallocated atomic word per track and posts a semaphore: no lock,
    no allocation, no wait. Requests for a track that arrive before the worker gets to it add up:
    two "next" steps move two places, and a dice followed by a step moves on from the diced file.
    The worker lists and sorts the folder, chooses the file and hands it to the message thread,
    where it is loaded into the track; it waits for that hand-over before it looks at the track
    again, so every request starts from the file the previous one chose.
*/
class KVSampleNavigator : private juce::Thread
{
public:
    /** Called on the worker: the track's current sample (empty when none). */
    using CurrentFile = std::function<juce::File (KVTrackIndex track)>;
    /** Called on the message thread: load `file` into the track. */
    using Load = std::function<void (KVTrackIndex track, const juce::File& file)>;

    static constexpr int numTracks = 6;

    /** Message thread. Starts the worker. `wildcard` selects the audio files of a folder. */
    KVSampleNavigator (juce::String wildcard, CurrentFile currentFile, Load load);
    /** Message thread. Drops what is not yet handed over and waits for the worker to end. */
    ~KVSampleNavigator() override;

    /** Any thread; takes no lock, allocates nothing, never waits. Asks for a random other file
        of the folder of the track's current sample. Tracks above 5 are ignored. */
    void requestRandom (KVTrackIndex track) noexcept;
    /** Any thread; takes no lock, allocates nothing, never waits. Asks for the file `step`
        places on in the naturally sorted folder, wrapping around at both ends. */
    void requestStep (KVTrackIndex track, int step) noexcept;

    /** Any thread. Every request so far has been handled (loaded or found to do nothing). */
    bool isIdle() const noexcept { return completed.load() == requested.load(); }

    // ---- Folder rules, shared with the message-thread loads ---------------------------------

    /** Any thread (reads the disk). The audio files directly inside `folder` (no sub-folders,
        no hidden files) whose names match one of the `;`-separated patterns, ignoring letter
        case, in the order the file system gives them. */
    static juce::Array<juce::File> listFolder (const juce::File& folder, const juce::String& wildcard);
    /** Any thread. Index of `file` in `listing` (paths compared exactly), or -1. */
    static int positionOf (const juce::Array<juce::File>& listing, const juce::File& file);
    /** Any thread. (position + step) wrapped into 0..count-1; count must be positive. */
    static int siblingIndex (int position, int step, int count);
    /** Any thread. The entry after `draw` + 1 places: for draws 0..count-2 every entry but
        `position` comes up once. */
    static int randomSiblingIndex (int position, int draw, int count)
    {
        return siblingIndex (position, draw + 1, count);
    }
    /** Any thread (reads the disk). The file `step` places on from `current` in its naturally
        sorted folder; empty when the folder holds fewer than two audio files. */
    static juce::File stepFrom (const juce::File& current, int step, const juce::String& wildcard);
    /** Any thread (reads the disk). A random other file of the folder of `current`, drawn once
        from `random`; empty when the folder holds fewer than two audio files. */
    static juce::File diceFrom (const juce::File& current, juce::Random& random, const juce::String& wildcard);

private:
    void run() override;
    void handle (KVTrackIndex track, uint32_t request);
    void handOver (KVTrackIndex track, const juce::File& file);

    static constexpr uint32_t randomFlag = 1u << 16;

    const juce::String wildcard;
    const CurrentFile currentFile;
    const Load load;
    juce::Random random; ///< the worker's own: the owner's generator is not shared across threads
    std::array<std::atomic<uint32_t>, numTracks> pending{}; ///< low 16 bits: signed step sum
    std::atomic<uint32_t> requested{ 0 }, completed{ 0 };
    sem_t wake;
    std::shared_ptr<KVSampleNavigator*> self; ///< hand-overs still queued find it empty after destruction

    JUCE_DECLARE_NON_COPYABLE (KVSampleNavigator)
};
