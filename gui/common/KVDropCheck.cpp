#include "gui/common/KVDropCheck.h"

#include "shared/KVPopupService.h"
#include "shared/KVRegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
bool isDamaged (const juce::File& file)
{
    if (file.isDirectory())
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return false; // a format only the sample loader knows: it reports a failure itself
    // Only a regular file is opened: a dropped FIFO would block the message thread.
    auto stream = KVRegularFile::open (file);
    if (stream == nullptr)
        return true;
    return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (stream.release(), true)) == nullptr;
}
} // namespace

juce::StringArray KVDropCheck::unusable (const juce::StringArray& paths, const FolderLoads& folderLoads)
{
    juce::StringArray result;
    for (const auto& path : paths)
    {
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
        // A folder with nothing to load would load nothing and say nothing.
        const auto emptyFolder = folderLoads != nullptr && file.isDirectory() && !folderLoads (file);
        if (!juce::File::isAbsolutePath (path) || !file.exists() || emptyFolder || isDamaged (file))
            result.add (path);
    }
    return result;
}

bool KVDropCheck::allUsable (const juce::StringArray& paths, KVPopupService& popups, const FolderLoads& folderLoads)
{
    const auto bad = unusable (paths, folderLoads);
    if (bad.isEmpty())
        return true;
    popups.addPopupMessage (KVPopupType::missingSamples, bad.joinIntoString ("\r\n"), {}, nullptr);
    return false;
}
