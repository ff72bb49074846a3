#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/**
    The sample library file "slibrary.kvx" as data: the library root (when it is not the default
    one), the user samples, the favourite samples and the custom folders, each a full path.

    Reading checks everything before anything is used: a file that is not ours gives nothing, and
    entries that are not plain absolute paths (relative text, ".." steps) are left out and named
    in the problems, so the caller can tell the user once.
*/
struct KVSampleLibraryDocument
{
    /** What a read found wrong. */
    struct Problems
    {
        bool unreadable = false;      ///< missing root, garbage or another root tag: nothing was used
        bool badRoot = false;         ///< the "path" attribute was unusable: the default root applies
        juce::StringArray badSamples; ///< unusable "User" and "Favorite" entries, as written
        juce::StringArray badFolders; ///< unusable "Directories" entries, as written

        bool any() const { return unreadable || badRoot || !badSamples.isEmpty() || !badFolders.isEmpty(); }
    };

    juce::File root; ///< the library root when it is not the default one; empty otherwise
    std::vector<juce::File> userSamples, favoriteSamples, directories;

    /** Any thread. The element tree in the file's layout: "path" only with a root, then the
        children "User", "Favorite" and "Directories", always, each entry's text a full path. */
    std::unique_ptr<juce::XmlElement> toXml() const;

    /** Any thread. Fills `into` from a parsed document; false (and `into` untouched) when the
        document is missing or its root tag is not the sample library's. */
    static bool parse (const juce::XmlElement* document, KVSampleLibraryDocument& into, Problems& problems);

    /** Any thread. Whether a stored path is absolute here: it starts with "/" or "~". */
    static bool isAbsolute (const juce::String& path) { return path.startsWithChar ('/') || path.startsWithChar ('~'); }

    /** Any thread. A path we accept from the file: absolute ("/" or "~") without ".." steps, and
        naming a file whose full path does not end in white space (entries are trimmed when read,
        so such a path could not be read back). */
    static bool isUsablePath (const juce::String& path);
};
