#pragma once

#include "shared/vek/File.h"
#include "shared/vek/ListenerList.h"

#include <juce_core/juce_core.h>

#include <set>

class KVManager;

/**
    The sample library: where the library lives on disk, the samples the user loaded from
    elsewhere, and the turning of the sample references stored in documents back into files.
*/
class KVSampleManager
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void userSamplesUpdated() {}
    };

    /** Message thread. Installs the sample resolver and the after-load hook on every track, reads
        the sample library file and makes sure "Exported Loops" exists under the library root. */
    explicit KVSampleManager (KVManager& manager);

    /** Message thread. Reloads the sample library file when its root tag is ours. */
    void updateContent();

    /** Any thread. The file a stored sample reference names: relative references lie under the
        library root; version 1 documents stored absolute paths inside the default root, which move
        along when the user has chosen another root. Never fails; does not check existence. */
    vek::File getFileFromSampleString (juce::String reference, uint8_t version) const;

    /** Message thread, after every successful sample load. Remembers a file from outside the
        library as a user sample. */
    void addToUserSamples (const vek::File& file);

    KVManager& manager;
    juce::File libraryRoot;
    const juce::File libraryFile;
    std::set<vek::File> userSamples;
    std::set<vek::File> favourites;
    juce::Array<juce::File> customFolders;
    vek::ListenerList<Listener> listeners;

private:
    bool isCovered (const juce::File& file) const;

    JUCE_DECLARE_NON_COPYABLE (KVSampleManager)
};
