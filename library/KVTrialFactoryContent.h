#pragma once

#include <juce_core/juce_core.h>

/**
    Installs the factory samples and presets that ship with the plug-in into the user's folders:
    every file the user's side lacks is copied, nothing that exists is ever replaced, so deleted
    files come back and changed ones stay as they are.

    A copy is made under a temporary sibling name and only then given its final name without
    replacing anything, so a partial file never carries a final name and two instances installing
    at the same time cannot overwrite each other.
*/
namespace KVTrialFactoryContent
{
/** Message thread (at start-up; file I/O). Copies every file below `source` whose relative path
    does not exist below `target`. Stops at the first failure; true when nothing failed. */
bool copyMissingFiles (const juce::File& source, const juce::File& target);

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
    folder that does not exist is no failure (nothing is installed); true when nothing failed. */
bool install (const juce::File& installed, const juce::File& samplesTarget, const juce::File& presetsTarget);
} // namespace KVTrialFactoryContent
