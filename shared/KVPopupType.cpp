/*
 * Turns a popup type into everything needed to show it: title, message parts, buttons and the keys
 * that press them. KVPopupContent::of gathers this from two switches and titleOf: textsOf supplies
 * the fixed wording and says where the request's text goes, and the switch in of supplies the
 * buttons. messageWith later joins the wording with the text of one request. Nothing here keeps
 * state between calls, so the result depends on the type and the inserted text alone.
 */
#include "shared/KVPopupType.h"

namespace
{
using Content = KVPopupContent;
using Role = KVPopupButton;

// Points at string literals, which live as long as the program, so returning it by value copies
// two pointers and an enum.
struct Texts
{
    const char* lead;
    Content::Insert insert;
    const char* tail;
};

// A new type needs its wording here, a title range in titleOf and, unless a lone OK button suits
// it, a case in of. A lead or tail that borders inserted text carries its own line break, as
// messageWith adds none.
Texts textsOf (KVPopupType type)
{
    using I = Content::Insert;
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a type without wording.
    switch (type)
    {
        case KVPopupType::presetSystemFailed:
            return { "Failed to create preset system on your drive.\r\nPlease contact support if the problem persists.",
                     I::none, "" };
        case KVPopupType::imageLoadFailed:
            return { "Failed to load image file.", I::none, "" };
        case KVPopupType::packImportFailed:
            return { "Failed to import pack.\r\nThe file may be damaged.", I::none, "" };
        case KVPopupType::packExportFailed:
            return { "Failed to export pack.", I::none, "" };
        case KVPopupType::packNameExists:
            return { "Pack with the following name already exists:\r\n", I::inMessage, "" };
        case KVPopupType::packImageFailed:
            return { "Failed to assign pack image:\r\n", I::inMessage, "" };
        case KVPopupType::presetLoadFailed:
            return { "Failed to load preset with name:\r\n", I::inMessage, "" };
        case KVPopupType::presetSaveFailed:
            return { "Failed to save preset with name:\r\n", I::inMessage, "" };
        case KVPopupType::presetNameExists:
            return { "Preset with the following name already exists:\r\n", I::inMessage, "" };
        case KVPopupType::newerVersion:
            return { "Preset or plugin state was saved with the newer version of ", I::productName, "" };
        case KVPopupType::sampleLocationFailed:
            return { "Failed to set new sample library location.\r\n\r\nDirectory is either invalid or not accessible",
                     I::none, "" };
        case KVPopupType::missingSamples:
            // The lead ends without a line break because the paths go into the separate list, not
            // into the message.
            return { "The following audio samples are missing or invalid:", I::fileList, "" };
        case KVPopupType::sampleImportFailed:
            return { "Failed to import new user sample", I::none, "" };
        case KVPopupType::fileExportFailed:
            return { "Failed to export audio/midi file", I::none, "" };
        case KVPopupType::customFolderRejected:
            return { "Unable to add selected custom folder.\r\nOnly local directories are allowed.", I::none, "" };
        case KVPopupType::factoryContentFailed:
            return { "Failed to download and install factory content.\r\nPlease, check your internet connection or "
                     "try again later",
                     I::none, "" };
        case KVPopupType::stateDamaged:
            return { "Plugin state could not be read.\r\nThe data is damaged or incomplete; nothing was changed.",
                     I::none, "" };
        case KVPopupType::presetOverwrite:
            // The break at the start of the tail puts the question on its own line below the
            // preset name.
            return { "Preset with the following name already exists:\r\n", I::inMessage,
                     "\r\nWould you like to overwrite it?" };
        case KVPopupType::presetDelete:
            return { "Are you sure you want to delete this preset:\r\n", I::inMessage, "" };
        case KVPopupType::packRemove:
            return { "The following pack will be removed from the library:\r\n", I::inMessage,
                     "\r\nDelete imported samples and user presets added to this pack?" };
        case KVPopupType::folderRemove:
            return { "Are you sure you want to remove this folder from the list:\r\n", I::inMessage, "" };
        case KVPopupType::exportedLoopsDelete:
            return { "Are you sure you want to delete all exported loops?\r\nThis action will clear the exported "
                     "loops folder on the local storage",
                     I::none, "" };
        case KVPopupType::libraryTransfer:
            return { "Would you like to transfer content of the library folder to new location?\r\nThis action is "
                     "recommended",
                     I::fileList, "" };
        case KVPopupType::libraryWriteFailed:
            return { "The library file could not be saved:\r\n", I::inMessage,
                     "\r\nThe disk may be full or the folder read-only. The previous file is kept." };
        case KVPopupType::libraryFileSetAside:
            return { "A library file could not be read and was set aside as:\r\n", I::inMessage,
                     "\r\nA new one was started in its place." };
        case KVPopupType::factoryContentBlocked:
            return { "These factory files could not be installed, as something else is in their place:", I::fileList,
                     "" };
        case KVPopupType::libraryTransferProgress:
            return { "Transfering library content to new location", I::none, "" };
        case KVPopupType::sampleRateUnsupported:
            // The inserted text sits in mid-sentence and must bring its own unit: "8000 Hz" gives
            // "The host runs at 8000 Hz, below 11025 Hz".
            return { "The host runs at ", I::inMessage,
                     ", below 11025 Hz, the lowest\r\nsample rate this plug-in plays at. It stays silent\r\nuntil "
                     "the host's sample rate is raised." };
    }
    // Reached only by a value outside the enum, which then shows an empty message with the OK
    // button from the default case in of.
    return { "", I::none, "" };
}
} // namespace

// Goes by numeric value, so renumbering a type can change its title: stateDamaged at 16 is an
// "Error", presetOverwrite at 17 a "Warning".
juce::String KVPopupContent::titleOf (KVPopupType type)
{
    const auto value = (int)type;
    if (value < 17)
        return "Error";
    // sampleRateUnsupported is 27, beyond libraryTransferProgress at 26, so the range cannot cover
    // it and it is tested by name.
    if (value <= 25 || type == KVPopupType::sampleRateUnsupported)
        return "Warning";
    return "Processing";
}

KVPopupContent KVPopupContent::of (KVPopupType type)
{
    KVPopupContent c;
    const auto texts = textsOf (type);
    c.title = titleOf (type);
    // JUCE expects plain ASCII when a String is made from a const char*, so the wording in textsOf
    // has to stay within it.
    c.lead = texts.lead;
    c.insert = texts.insert;
    c.tail = texts.tail;

    switch (type)
    {
        case KVPopupType::presetOverwrite:
        case KVPopupType::presetDelete:
        case KVPopupType::folderRemove:
        case KVPopupType::exportedLoopsDelete:
            // Dismissing the popup with Escape or a click beside it counts as NO and answers 0;
            // YES alone gives 1.
            c.buttons = { { Role::yes, "YES", 1, true, false }, { Role::no, "NO", 0, false, true } };
            c.returnKey = Role::yes;
            c.escapeKey = c.overlayClick = Role::no;
            break;
        case KVPopupType::libraryTransfer:
            // NO is a real choice here, so dismissal has its own answer: -1 for CANCEL against 0
            // for NO. As the middle button, NO rounds no corner.
            c.buttons = { { Role::yes, "YES", 1, true, false },
                          { Role::no, "NO", 0, false, false },
                          { Role::cancel, "CANCEL", -1, false, true } };
            c.returnKey = Role::yes;
            c.escapeKey = c.overlayClick = Role::cancel;
            break;
        case KVPopupType::packRemove:
            // The choices are stacked, so CANCEL, at the bottom, rounds both corners. returnKey
            // stays empty: Return picks neither row.
            c.buttons = { { Role::row, "DELETE IMPORTED SAMPLES + USER PRESETS", 0, false, false },
                          { Role::row, "REMOVE ONLY PACK", 1, false, false },
                          { Role::cancel, "CANCEL", -1, true, true } };
            c.escapeKey = c.overlayClick = Role::cancel;
            break;
        case KVPopupType::libraryTransferProgress:
            // overlayClick stays empty, so a stray click beside the popup does not cancel a
            // running transfer; Escape still does.
            c.buttons = { { Role::cancel, "CANCEL", -1, false, true } };
            c.escapeKey = Role::cancel;
            c.progressBar = true;
            break;
        default:
            // Covers the plain notices and values outside the enum. A lone button rounds both
            // corners, and dismissing the popup gives the same 0 as pressing OK.
            c.buttons = { { Role::ok, "OK", 0, true, true } };
            c.escapeKey = c.overlayClick = Role::ok;
            break;
    }
    return c;
}

juce::String KVPopupContent::messageWith (const juce::String& inserted) const
{
    // With packNameExists, inserting "Drums" gives the lead, its line break, then Drums. The other
    // three kinds ignore the inserted text.
    switch (insert)
    {
        case Insert::inMessage:
            return lead + inserted + tail;
        case Insert::productName:
            return lead + "Tavorin" + tail;
        case Insert::none:
        case Insert::fileList:
            break;
    }
    return lead + tail;
}
