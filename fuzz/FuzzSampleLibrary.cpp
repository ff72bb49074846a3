// The sample library file "slibrary.kvx" as a damaged or hostile file on disk reaches it: the
// bytes become the file and the library rereads it (KVSampleManager::updateContent, the path of
// every start and of each opening of the browser). What it accepts must consist of usable paths
// only, and must survive the library's own write and reread unchanged.
#include "fuzz/FuzzModel.h"
#include "library/KVSampleManager.h"
#include "tests/support/LibraryTestAccess.h"

#include <cstdint>

namespace
{
struct Collections
{
    juce::File root;
    std::vector<juce::File> user, favourites, folders;

    bool operator== (const Collections&) const = default;
};

Collections collectionsOf (const KVSampleManager& s)
{
    Collections c;
    c.root = s.getRootFolder();
    for (const auto& f : s.getUserSamples())
        c.user.push_back (f.file);
    for (const auto& f : s.getFavoriteSamples())
        c.favourites.push_back (f.file);
    for (const auto& f : s.getDirectories())
        c.folders.push_back (f.file);
    return c;
}

void checkUsable (const std::vector<juce::File>& files)
{
    for (const auto& f : files)
        if (!KVSampleLibraryDocument::isUsablePath (f.getFullPathName()))
            KVFuzz::fail ("the library took an entry that is not a usable path");
}

/** Writes the library as it stands and waits until the writer is done. */
void save (KVSampleManager& s)
{
    s.saveContent();
    if (!KVFuzz::runUntil ([&s] { return KVSampleManagerTestAccess::writer (s).isIdle(); }, 20000))
        KVFuzz::fail ("the library file writer never finished");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::startModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& samples = KVFuzz::model().getManager().getSampleManager();

    // Every input starts from an empty library in the default root, whatever the last one left.
    KVSampleManagerTestAccess::userSamples (samples).clear();
    KVSampleManagerTestAccess::favoriteSamples (samples).clear();
    KVSampleManagerTestAccess::directories (samples).clear();
    KVSampleManagerTestAccess::libraryFile (samples).replaceWithText ("<" + KVGlobal::sampleLibraryXmlTag + "/>");
    samples.updateContent();
    const auto empty = collectionsOf (samples);

    if (!KVSampleManagerTestAccess::libraryFile (samples).replaceWithData (data, size))
        KVFuzz::fail ("the library file could not be written");

    samples.updateContent();
    const auto read = collectionsOf (samples);

    if (read != empty)
    {
        if (read.root != KVSampleManager::getDefaultRoot()
            && !KVSampleLibraryDocument::isUsablePath (read.root.getFullPathName()))
            KVFuzz::fail ("the library took a root that is not a usable path");

        checkUsable (read.user);
        checkUsable (read.favourites);
        checkUsable (read.folders);

        // What was accepted is written by the library itself and read back: it must stay as it
        // was read, and read without any complaint.
        save (samples);
        const auto popupsBefore = KVFuzz::model().getManager().getPopupController().getOpenMessages().size();
        samples.updateContent();

        if (collectionsOf (samples) != read)
        {
            const auto again = collectionsOf (samples);
            auto dump = [] (const char* what, const Collections& c)
            {
                std::fprintf (stderr, "%s root=%s\n", what, c.root.getFullPathName().toRawUTF8());
                for (const auto* list : { &c.user, &c.favourites, &c.folders })
                {
                    std::fprintf (stderr, "  list:");
                    for (const auto& f : *list)
                        std::fprintf (stderr, " [%s]", f.getFullPathName().toRawUTF8());
                    std::fprintf (stderr, "\n");
                }
            };
            dump ("read", read);
            dump ("reread", again);
            KVFuzz::fail ("the library does not read back what it wrote");
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        if (KVFuzz::model().getManager().getPopupController().getOpenMessages().size() != popupsBefore)
            KVFuzz::fail ("the library complains about the file it wrote itself");
    }

    KVFuzz::settle();
    return 0;
}
