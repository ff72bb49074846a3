// The library file "library.kvx": favourites and packs.
#include "library/KVPresetManager.h"

#include "library/KVLibraryModel.h"
#include "library/KVPictureFile.h"

#include "shared/KVGlobal.h"
#include "shared/KVSetAside.h"
#include "shared/KVStateXml.h"

void KVPresetManager::updateContent()
{
    readLibraryFile();

    userIds.clear();

    for (const auto& entry :
         juce::RangedDirectoryIterator (userFolder, false, "*" + KVGlobal::presetFileExtension, juce::File::findFiles))
        userIds.insert ("U" + entry.getFile().getFileNameWithoutExtension());
}

namespace
{
// The image cache holds files anyone may have damaged: they are decoded by KVPictureFile, never by
// JUCE's loaders behind ImageCache. A file read once is kept (by path, size and time) as
// ImageCache would, so rereading the library does not decode every image again.
juce::Image cachedPicture (const juce::File& file)
{
    const auto key = (juce::int64)file.getFullPathName().hashCode64() ^ file.getSize() * 31
                     ^ file.getLastModificationTime().toMilliseconds();

    if (auto image = juce::ImageCache::getFromHashCode (key); image.isValid())
        return image;

    auto image = KVPictureFile::read (file);

    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);

    return image;
}
} // namespace

void KVPresetManager::readLibraryFile()
{
    auto read = KVStateXml::readDocumentChecked (libraryFile);

    // Such a file (or a FIFO or device in its place) would be refused at every start: it goes out
    // of the way once, with a message.
    if (KVStateXml::needsSettingAside (read.getStatus()))
    {
        if (const auto aside = KVSetAside::once (libraryFile); aside != juce::File())
        {
            model.libraryPopups().addPopupMessage (KVPopupType::libraryFileSetAside, aside.getFileName(), {}, nullptr);
            saveContent();
        }
        return;
    }

    const auto root = read.takeRoot();

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetLibraryXmlTag))
        return;

    favouriteIds.clear();

    if (const auto* favourites = KVStateXml::findChild (root.get(), "Favorite"))
        for (const auto* entry : favourites->getChildIterator())
            favouriteIds.insert (entry->getAllSubText());

    packs.clear();

    const auto* packList = KVStateXml::findChild (root.get(), "Packs");

    if (packList == nullptr)
        return;

    for (const auto* element : packList->getChildIterator())
    {
        auto pack = std::make_unique<Pack>();
        pack->name = element->getStringAttribute ("name");
        pack->author = element->getStringAttribute ("author");
        pack->description = element->getStringAttribute ("description");
        pack->sfolder = element->getStringAttribute ("sfolder", pack->name);
        pack->imageName = element->getStringAttribute ("image");

        // An image name is a file name in the image cache, never a path out of it.
        const auto imageName = pack->imageName;
        const auto imageFile = imageCacheFolder.getChildFile (imageName + ".png");

        if (imageName.isNotEmpty() && !imageName.containsAnyOf ("/\\") && imageName != ".." && imageFile.existsAsFile())
            pack->image = cachedPicture (imageFile);
        else
            pack->imageName = {};

        for (const auto* entry : element->getChildIterator())
        {
            const auto id = entry->getAllSubText();
            if (const auto file = getPresetFile (id); file != juce::File() && file.existsAsFile())
                pack->ids.insert (id);
        }

        packs.push_back (std::move (pack));
    }
}

std::unique_ptr<juce::XmlElement> KVPresetManager::libraryDocument() const
{
    auto root = std::make_unique<juce::XmlElement> (KVGlobal::presetLibraryXmlTag);
    root->setAttribute ("v", 2);

    auto* favourites = root->createNewChildElement ("Favorite");
    for (const auto& id : favouriteIds)
        favourites->createNewChildElement ("F")->addTextElement (id);

    auto* packList = root->createNewChildElement ("Packs");
    for (const auto& pack : packs)
    {
        auto* element = packList->createNewChildElement ("Pack");
        element->setAttribute ("name", pack->name);
        element->setAttribute ("author", pack->author);
        element->setAttribute ("description", pack->description);
        element->setAttribute ("sfolder", pack->sfolder);
        element->setAttribute ("image", pack->imageName);

        for (const auto& id : pack->ids)
            element->createNewChildElement ("P")->addTextElement (id);
    }

    return root;
}

void KVPresetManager::saveContent()
{
    // The copy is made here, on the message thread that owns the sets; the writer only writes it.
    libraryWriter.write (libraryDocument());
}
