#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** Kinds of message the popup service shows; the value selects the fixed text, title and buttons. */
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
    stateDamaged = 16,
    presetOverwrite = 17,
    presetDelete = 18,
    packRemove = 19,
    folderRemove = 20,
    exportedLoopsDelete = 21,
    libraryTransfer = 22,
    libraryTransferProgress = 26
};

/**
    The one way to report a failure or ask the user a question, from any thread.

    Requests are moved to the message thread and kept, oldest first, until they are answered;
    while no editor shows them they simply wait here. This version only keeps the requests: the
    popup panels, overlay and buttons are drawn by the editor's popup layer built on top of it.
*/
class KVPopupController : public juce::Component
{
public:
    /** One open (or waiting) message. */
    struct Message
    {
        KVPopupType type;
        juce::String text; ///< the inserted text; for missingSamples the whole file list
        std::function<void (int)> onAnswer;
    };

    /** Message thread. */
    KVPopupController();
    /** Message thread. Open messages go without their callbacks being called. */
    ~KVPopupController() override;

    /** Any thread; returns at once. The request reaches add() on the message thread. The progress
        value is not used. */
    void addPopupMessage (KVPopupType type, juce::String text, std::function<void (int)> onAnswer, double* progress);

    /** Message thread: the message-thread part of addPopupMessage. A missingSamples request joins
        the list of an open missingSamples message (unless its text is already in it) instead of
        opening a second one; its callback is then dropped. */
    void add (KVPopupType type, juce::String text, std::function<void (int)> onAnswer, double* progress);

    /** Message thread: the open messages, oldest first; the last is the top one. */
    const std::vector<Message>& getOpenMessages() const noexcept { return messages; }

    /** Message thread: answers the top message (0 OK/NO, 1 YES, -1 CANCEL): calls its callback,
        then removes it. Does nothing when no message is open. */
    void answerTopMessage (int answer);

    /** Any thread: the fixed text of a type, without the inserted part. */
    static juce::String getMessageText (KVPopupType type);
    /** Any thread: "Error", "Warning" or "Processing". */
    static juce::String getTitle (KVPopupType type);

private:
    std::vector<Message> messages;
    // Requests posted from other threads reach the controller only while this is alive.
    std::shared_ptr<KVPopupController*> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPopupController)
};
