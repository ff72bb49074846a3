#pragma once

#include <juce_core/juce_core.h>

/**
    Installs the factory samples and presets that ship with the plug-in into the user's folders:
    every file the user's side lacks is copied, so deleted files come back and changed ones stay as
    they are. A file that holds only the first part of its source (a copy cut short by a full disk
    or a killed host) is replaced; nothing else that exists is.

    A copy is made under a temporary sibling name, checked byte for byte as it is written, and only
    then given its final name without replacing anything, so a partial file never carries a final
    name and two instances installing at the same time cannot overwrite each other. An install that
    failed is completed by the next one.
*/
namespace KVTrialFactoryContent
{
/** Message thread (at start-up; file I/O). Copies every file below `source` whose relative path
    does not exist below `target` (or exists cut short), after deleting the temporaries an earlier
    install left there. A path taken by something that is not a file (a folder, a dangling link) is
    passed over and added to `blocked`, or counts as a failure when `blocked` is null. Stops at the
    first write that fails; true when nothing failed. */
bool copyMissingFiles (const juce::File& source, const juce::File& target, juce::StringArray* blocked = nullptr);

/** Any thread (file I/O). Makes sure `directory` exists as a folder, creating missing parents
    first; true when it is a folder afterwards. */
bool ensureDirectory (const juce::File& directory);

/** How a finished copy gets its final name, in order of preference; a file system that lacks one
    way falls back to the next. */
enum class Placement
{
    hardLink,        ///< link(): fails if the name exists
    renameNoReplace, ///< renameat2 with RENAME_NOREPLACE, where hard links are missing (vfat, FUSE)
    plainRename      ///< a check, then rename(), where both are missing
};

/** Any thread (file I/O). Gives the complete copy `temp` the name `destination` without replacing
    a file that exists there, trying the ways from `firstTry` on. True when `destination` holds a
    file afterwards (its own copy or one that was there). */
bool placeWithoutReplacing (const juce::File& temp, const juce::File& destination,
                            Placement firstTry = Placement::hardLink);

/** Message thread (at start-up). Installs "Factory Samples" and "Presets/Factory" of the
    installed factory content `installed` into `samplesTarget` and `presetsTarget`. An installed
    folder that does not exist is no failure (nothing is installed); true when nothing failed.
    `blocked` as for copyMissingFiles. */
bool install (const juce::File& installed, const juce::File& samplesTarget, const juce::File& presetsTarget,
              juce::StringArray* blocked = nullptr);
} // namespace KVTrialFactoryContent
