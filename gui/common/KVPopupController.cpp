#include "gui/common/KVPopupController.h"

KVPopupController::KVPopupController() : self (std::make_shared<KVPopupController*> (this))
{
    setVisible (false);
}

KVPopupController::~KVPopupController()
{
    self.reset();
}

void KVPopupController::addPopupMessage (KVPopupType type, juce::String text, std::function<void (int)> onAnswer,
                                         double*)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        add (type, std::move (text), std::move (onAnswer), nullptr);
        return;
    }

    std::weak_ptr<KVPopupController*> weak = self;
    juce::MessageManager::callAsync (
        [weak, type, text = std::move (text), onAnswer = std::move (onAnswer)]() mutable
        {
            if (auto controller = weak.lock())
                (*controller)->add (type, std::move (text), std::move (onAnswer), nullptr);
        });
}

void KVPopupController::add (KVPopupType type, juce::String text, std::function<void (int)> onAnswer, double*)
{
    if (type == KVPopupType::missingSamples)
    {
        for (auto& m : messages)
        {
            if (m.type != KVPopupType::missingSamples)
                continue;
            if (!m.text.contains (text))
                m.text = m.text + "\r\n" + text;
            return;
        }
    }

    messages.push_back ({ type, std::move (text), std::move (onAnswer) });
}

void KVPopupController::answerTopMessage (int answer)
{
    if (messages.empty())
        return;

    // The callback runs first, so a message it raises is stacked before the answered one goes.
    auto callback = messages.back().onAnswer;
    const auto index = messages.size() - 1;
    if (callback)
        callback (answer);
    messages.erase (messages.begin() + (std::ptrdiff_t)index);
}

juce::String KVPopupController::getMessageText (KVPopupType type)
{
    switch (type)
    {
        case KVPopupType::presetSystemFailed:
            return "Failed to create preset system on your drive.\r\nPlease contact support if the problem persists.";
        case KVPopupType::imageLoadFailed:
            return "Failed to load image file.";
        case KVPopupType::packImportFailed:
            return "Failed to import pack.\r\nThe file may be damaged.";
        case KVPopupType::packExportFailed:
            return "Failed to export pack.";
        case KVPopupType::packNameExists:
            return "Pack with the following name already exists:\r\n";
        case KVPopupType::packImageFailed:
            return "Failed to assign pack image:\r\n";
        case KVPopupType::presetLoadFailed:
            return "Failed to load preset with name:\r\n";
        case KVPopupType::presetSaveFailed:
            return "Failed to save preset with name:\r\n";
        case KVPopupType::presetNameExists:
            return "Preset with the following name already exists:\r\n";
        case KVPopupType::newerVersion:
            return "Preset or plugin state was saved with the newer version of ";
        case KVPopupType::sampleLocationFailed:
            return "Failed to set new sample library location.\r\n\r\nDirectory is either invalid or not accessible";
        case KVPopupType::missingSamples:
            return "The following audio samples are missing or invalid:";
        case KVPopupType::sampleImportFailed:
            return "Failed to import new user sample";
        case KVPopupType::fileExportFailed:
            return "Failed to export audio/midi file";
        case KVPopupType::customFolderRejected:
            return "Unable to add selected custom folder.\r\nOnly local directories are allowed.";
        case KVPopupType::factoryContentFailed:
            return "Failed to download and install factory content.\r\nPlease, check your internet connection or "
                   "try again later";
        case KVPopupType::stateDamaged:
            return "Plugin state could not be read.\r\nThe data is damaged or incomplete; nothing was changed.";
        case KVPopupType::presetOverwrite:
            return "Preset with the following name already exists:\r\n";
        case KVPopupType::presetDelete:
            return "Are you sure you want to delete this preset:\r\n";
        case KVPopupType::packRemove:
            return "The following pack will be removed from the library:\r\n";
        case KVPopupType::folderRemove:
            return "Are you sure you want to remove this folder from the list:\r\n";
        case KVPopupType::exportedLoopsDelete:
            return "Are you sure you want to delete all exported loops?\r\nThis action will clear the exported "
                   "loops folder on the local storage";
        case KVPopupType::libraryTransfer:
            return "Would you like to transfer content of the library folder to new location?\r\nThis action is "
                   "recommended";
        case KVPopupType::libraryTransferProgress:
            return "Transfering library content to new location";
    }
    return {};
}

juce::String KVPopupController::getTitle (KVPopupType type)
{
    const auto value = (int)type;
    if (value < 17)
        return "Error";
    if (value <= 25)
        return "Warning";
    return "Processing";
}
