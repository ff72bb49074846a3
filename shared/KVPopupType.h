#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/** Kinds of message the popup service shows; the value selects the fixed text, title and buttons.
    Values 24 and 25 have no name: they show an empty message with an OK button. */
enum class KVPopupType : uint8_t
{
    presetSystemFailed = 0,
    imageLoadFailed = 1,
    packImportFailed = 2,
    packExportFailed = 3,
    packNameExists = 4,
    packImageFailed = 5,
    presetLoadFailed = 6,
    presetSaveFailed = 7,
    presetNameExists = 8,
    newerVersion = 9,
    sampleLocationFailed = 10,
    missingSamples = 11,
    sampleImportFailed = 12,
    fileExportFailed = 13,
    customFolderRejected = 14,
    factoryContentFailed = 15,
    stateDamaged = 16, // our own host state arrived damaged: refused whole
    presetOverwrite = 17,
    presetDelete = 18,
    packRemove = 19,
    folderRemove = 20,
    exportedLoopsDelete = 21,
    libraryTransfer = 22,
    libraryFileSetAside = 23,   // a library file past the reader's bounds was renamed and started afresh
    factoryContentBlocked = 24, // factory files whose paths something else occupies, one per line
    libraryWriteFailed = 25,    // a library file could not be saved; the previous one is kept
    libraryTransferProgress = 26,
    sampleRateUnsupported = 27 // the host's rate is below the lowest the plug-in plays at: silent
};

/** The standard buttons of a popup, and the row buttons of the pack-removal question. */
enum class KVPopupButton : uint8_t
{
    ok,
    yes,
    no,
    cancel,
    row
};

/**
    What a popup of one type shows, independent of how it is drawn: its title, its message (`lead`,
    then the inserted part in the accent colour where the type has one, then `tail`), its buttons and
    which button answers Return, Escape and a click beside the popup.
*/
struct KVPopupContent
{
    /** Where the text given with a request goes. */
    enum class Insert : uint8_t
    {
        none,        ///< the text is ignored
        inMessage,   ///< between lead and tail, in the accent colour
        productName, ///< the product name takes its place, in the accent colour; the text is ignored
        fileList     ///< into a read-only list below the message
    };

    /** One button: its role, its label, the answer it gives and which bottom corners it rounds. */
    struct Button
    {
        KVPopupButton role;
        juce::String label;
        int8_t answer;
        bool roundBottomLeft, roundBottomRight;
    };

    juce::String title, lead, tail;
    Insert insert = Insert::none;
    std::vector<Button> buttons; ///< left to right; the pack-removal rows top to bottom, CANCEL last
    std::optional<KVPopupButton> returnKey, escapeKey, overlayClick;
    bool progressBar = false;

    /** Any thread. The content of a type; unnamed values show an empty message with OK. */
    static KVPopupContent of (KVPopupType type);
    /** Any thread. "Error" below 17, "Warning" from 17 to 25 and for sampleRateUnsupported,
        "Processing" for libraryTransferProgress. */
    static juce::String titleOf (KVPopupType type);
    /** Any thread. The message with `inserted` put in its place (the file list's text left out). */
    juce::String messageWith (const juce::String& inserted) const;
};
