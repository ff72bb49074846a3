#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace vek
{
/**
    Collects files under the paths they are to have inside a zip archive and writes them, in the
    order added, as one archive. Each entry is streamed through in chunks while it is written, so
    only one input is open at a time and no entry is held whole in memory. Level 0 stores an entry,
    1 to 10 deflate it (10 as 9). Names are UTF-8 with "/" separators, times are local DOS times,
    and ZIP64 fields appear only where an entry's size or offset needs them.
*/
class ZipWriter
{
public:
    /** One file of the archive: where its data comes from, how it is stored and under which
        path and time. */
    struct Entry
    {
        /** Opens the entry's data when the archive is written; null when it cannot. The stream must
            know its total length. */
        std::function<std::unique_ptr<juce::InputStream>()> openStream;
        int compressionLevel = 0;
        juce::String storedPath;
        juce::int64 modificationTime = 0; // ms since 1970; 0 when the file could not be examined
    };

    /** Appends `file` as `storedPath` (backslashes become "/"); opens nothing yet, but reads the
        file's modification time now. Any thread, one writer per thread. */
    void addFile (const juce::File& file, int compressionLevel, const juce::String& storedPath);

    /** Writes the archive of all entries to `out`, which must be seekable (local headers are
        completed by seeking back, e.g. a juce::FileOutputStream on a new file). Returns true when
        the whole archive was written; the entries are then emptied. Returns false, leaving an
        incomplete archive in `out` for the caller to delete, when an entry cannot be opened,
        yields fewer bytes than its length, or a write or seek fails; also false, writing nothing,
        when there are no entries. `progress` (may be null) receives the fraction written, 0 to 1.
        Any thread (a worker thread for large archives). */
    bool writeToStream (juce::OutputStream& out, double* progress);

    /** The entries in order; callers with data that is not a file may append their own. The
        writer's thread. */
    std::vector<Entry>& getEntries() noexcept { return entries; }

private:
    std::vector<Entry> entries;
};
} // namespace vek
