#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class KVPlayhead;
class KVPopupService;
class KVSequencer;

namespace vek
{
class ThreadPool;
}

/**
    What the preset and sample libraries reach of the model that owns them: its parts, the lock
    the audio callback runs under, and the state documents. The central model implements it; it
    builds these parts before either library and outlives both.

    The accessors may be called on any thread (the navigation worker reaches the sequencer); the
    state documents are asked for on the message thread, at start-up on the thread that builds the
    plug-in.
*/
class KVLibraryModel
{
public:
    virtual ~KVLibraryModel() = default;

    /** The background jobs: library file writes, pack images and pack exports. */
    virtual vek::ThreadPool& libraryJobs() = 0;
    virtual KVPopupService& libraryPopups() = 0;
    virtual KVSequencer& librarySequencer() = 0;
    virtual KVPlayhead& libraryPlayhead() = 0;
    /** Any thread holding no engine lock. Runs `work` under the lock the audio callback holds:
        on the render at its next block while it plays (the caller waits), here otherwise. */
    virtual void libraryAtBlock (const std::function<void()>& work) = 0;
    /** Message thread only; drawn by random sample loads. */
    virtual juce::Random& libraryRandom() = 0;

    /** Message thread. Fills `root` in host mode (false) or preset mode (true). */
    virtual void saveStateToXml (juce::XmlElement* root, bool isPreset) = 0;
    /** Message thread. Installs the state of `root`; a document of a newer format is refused with
        a message and changes nothing. */
    virtual void loadStateFromXml (juce::XmlElement* root, bool isPreset) = 0;
};
