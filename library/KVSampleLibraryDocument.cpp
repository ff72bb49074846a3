#include "library/KVSampleLibraryDocument.h"

#include "shared/KVGlobal.h"
#include "shared/KVStateXml.h"

namespace
{
const char* const userTag = "User";
const char* const favoriteTag = "Favorite";
const char* const directoriesTag = "Directories";

void addEntries (juce::XmlElement& parent, const char* tag, const char* entryTag, const std::vector<juce::File>& files)
{
    auto* list = parent.createNewChildElement (tag);
    for (const auto& f : files)
        list->createNewChildElement (entryTag)->addTextElement (f.getFullPathName());
}

// Every child element counts, whatever its tag; empty entries are skipped silently.
void readEntries (const juce::XmlElement* document, const char* tag, std::vector<juce::File>& into,
                  juce::StringArray& bad)
{
    into.clear();
    const auto* list = KVStateXml::findChild (document, tag);
    if (list == nullptr)
        return;

    for (auto* entry : list->getChildIterator())
    {
        const auto text = entry->getAllSubText().trim();
        if (text.isEmpty())
            continue;
        if (KVSampleLibraryDocument::isUsablePath (text))
            into.emplace_back (text);
        else
            bad.add (text);
    }
}
} // namespace

std::unique_ptr<juce::XmlElement> KVSampleLibraryDocument::toXml() const
{
    auto document = std::make_unique<juce::XmlElement> (KVGlobal::sampleLibraryXmlTag);
    if (root != juce::File())
        document->setAttribute ("path", root.getFullPathName());

    addEntries (*document, userTag, "U", userSamples);
    addEntries (*document, favoriteTag, "F", favoriteSamples);
    addEntries (*document, directoriesTag, "D", directories);
    return document;
}

bool KVSampleLibraryDocument::parse (const juce::XmlElement* document, KVSampleLibraryDocument& into,
                                     Problems& problems)
{
    if (document == nullptr || !document->getTagName().equalsIgnoreCase (KVGlobal::sampleLibraryXmlTag))
    {
        problems.unreadable = true;
        return false;
    }

    KVSampleLibraryDocument read;
    const auto path = document->getStringAttribute ("path").trim();
    if (isUsablePath (path))
        read.root = juce::File (path);
    else if (path.isNotEmpty())
        problems.badRoot = true;

    readEntries (document, userTag, read.userSamples, problems.badSamples);
    readEntries (document, favoriteTag, read.favoriteSamples, problems.badSamples);
    readEntries (document, directoriesTag, read.directories, problems.badFolders);
    into = std::move (read);
    return true;
}

bool KVSampleLibraryDocument::isUsablePath (const juce::String& path)
{
    if (!isAbsolute (path))
        return false;

    // A ".." step could make an entry name something other than what the file seems to say.
    for (const auto& step : juce::StringArray::fromTokens (path, "/", {}))
        if (step == "..")
            return false;

    // Entries are trimmed when read: a path whose file name ends in white space (as "/a/b /"
    // becomes once its final "/" goes) would be written as it is and read back as another path.
    const auto normal = juce::File (path).getFullPathName();
    return normal == normal.trim();
}
