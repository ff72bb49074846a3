// The preset library file "library.kvx" (favourites and packs, the pack headers as the library
// keeps them) as a damaged or hostile file reaches it: the bytes become the file and the library
// rereads it (KVPresetManager::updateContent). A few user presets and a pack image exist, so
// entries can name real files. Invariants: no pack names an image outside the image cache or a
// preset that does not resolve to an existing file; what was read, written by the library and
// read again is what was read.
#include "fuzz/FuzzModel.h"
#include "library/KVPresetManager.h"
#include "tests/support/LibraryTestAccess.h"

#include <cstdint>

namespace
{
struct PackView
{
    juce::String name, author, description, sfolder, imageName;
    bool hasImage = false;
    KVPresetManager::IdSet ids;

    bool operator== (const PackView&) const = default;
};

struct LibraryView
{
    KVPresetManager::IdSet favourites;
    std::vector<PackView> packs;

    bool operator== (const LibraryView&) const = default;
};

LibraryView viewOf (const KVPresetManager& presets)
{
    LibraryView v;
    v.favourites = presets.getFavouriteIds();
    for (const auto& p : presets.getPacks())
        v.packs.push_back (
            { p->name, p->author, p->description, p->sfolder, p->imageName, p->image.isValid(), p->ids });
    return v;
}

void prepareFolders (KVPresetManager& presets)
{
    // Presets the library's entries may name, in the user folder and in a pack's import folder.
    for (const auto& id : { "Ua", "Ub", "IPack/c" })
    {
        const auto file = presets.getPresetFile (id);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<" + KVGlobal::presetXmlTag + " v=\"2\" pv=\"1.2.0\"/>");
    }

    // A pack image in the cache.
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    const auto png = KVPresetManagerTestAccess::imageCacheFolder (presets).getChildFile ("cover.png");
    png.deleteFile();
    juce::FileOutputStream out (png);
    juce::PNGImageFormat format;
    if (!out.openedOk() || !format.writeImageToStream (image, out))
        KVFuzz::fail ("the pack image could not be written");
}

void save (KVPresetManager& presets)
{
    presets.saveContent();
    KVFuzz::settle();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::startModel();
    prepareFolders (KVFuzz::model().getManager().getPresetManager());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& presets = KVFuzz::model().getManager().getPresetManager();

    // Every input starts from an empty library, whatever the last one left.
    KVPresetManagerTestAccess::favouriteIds (presets).clear();
    KVPresetManagerTestAccess::packs (presets).clear();

    if (!KVPresetManagerTestAccess::libraryFile (presets).replaceWithData (data, size))
        KVFuzz::fail ("the library file could not be written");

    presets.updateContent();
    const auto read = viewOf (presets);

    for (const auto& pack : presets.getPacks())
    {
        if (pack->imageName.isNotEmpty()
            && (pack->imageName.containsAnyOf ("/\\")
                || KVPresetManagerTestAccess::imageCacheFolder (presets)
                           .getChildFile (pack->imageName + ".png")
                           .getParentDirectory()
                       != KVPresetManagerTestAccess::imageCacheFolder (presets)))
            KVFuzz::fail ("a pack names an image outside the image cache");

        for (const auto& id : pack->ids)
        {
            const auto file = presets.getPresetFile (id);
            if (file == juce::File() || !file.existsAsFile())
                KVFuzz::fail ("a pack holds an identifier without a preset file");
        }
    }

    if (!read.favourites.empty() || !read.packs.empty())
    {
        save (presets);
        KVPresetManagerTestAccess::favouriteIds (presets).clear();
        KVPresetManagerTestAccess::packs (presets).clear();
        presets.updateContent();

        if (viewOf (presets) != read)
            KVFuzz::fail ("the preset library does not read back what it wrote");
    }

    KVFuzz::settle();
    return 0;
}
