#pragma once

#include "shared/KVPopupType.h"
#include "shared/vek/ListenerList.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/**
    The one way to report a failure or ask the user a question, from any thread, without any user
    interface: requests are moved to the message thread and kept, oldest first, until they are
    answered. While no editor shows them they wait here; an open editor's popup layer attaches as a
    View, shows every waiting message and sends back the pressed button's answer.

    Answer callbacks run on the message thread. A request posted from another thread that is still
    queued when the service goes is dropped; open messages go without their callbacks being called.
    Raisers that may be destroyed before the answer (panels, jobs) raise through a KVPopupOwner.

    The service must outlive every View and KVPopupOwner attached to it.
*/
class KVPopupService
{
public:
    /** One open (or waiting) message. */
    struct Message
    {
        uint32_t id;
        KVPopupType type;
        juce::String text; ///< the inserted text; for missingSamples the whole list, one path a line
        std::function<void (int)> onAnswer;
        std::weak_ptr<const bool> owner; ///< set when raised through a KVPopupOwner
        bool owned = false;

        /** Message thread. False once the owner that raised it has gone. */
        bool ownerAlive() const { return !owned || !owner.expired(); }
    };

    /** What shows the messages: told of every change, on the message thread. */
    struct View
    {
        virtual ~View() = default;
        virtual void popupAdded (const Message& message) = 0;
        /** A missingSamples message's list grew. */
        virtual void popupListChanged (const Message& message) = 0;
        virtual void popupRemoved (uint32_t id) = 0;
    };

    /** Message thread. */
    KVPopupService();
    /** Message thread. Queued requests are dropped; open messages go without their callbacks. */
    ~KVPopupService();

    /** Any thread; returns at once. On the message thread the request takes effect now, from any
        other thread it is queued (without allocating, so the audio thread may raise) and delivered
        in order. The progress value is not used. */
    void addPopupMessage (KVPopupType type, juce::String text, std::function<void (int)> onAnswer,
                          double* progress = nullptr);

    /** Message thread: the message-thread part of addPopupMessage. A missingSamples request joins the
        list of the first open missingSamples message, adding each of its lines that is not already a
        whole entry of the list, instead of opening a second message; its callback is then dropped. */
    void add (KVPopupType type, juce::String text, std::function<void (int)> onAnswer, double* progress = nullptr);

    /** Message thread: calls the message's callback with the answer (0 OK/NO, 1 YES, -1 CANCEL), then
        removes the message. A message raised from inside the callback is stacked before this one goes.
        Does nothing for an unknown id. */
    void answer (uint32_t id, int answer);
    /** Message thread: answers the newest message; does nothing when none is open. */
    void answerTopMessage (int answer);

    /** Message thread: the open messages, oldest first; the last is the top one. */
    const std::vector<Message>& getOpenMessages() const noexcept { return messages; }

    /** Message thread. */
    void addView (View* view) { views.add (view); }
    /** Message thread. */
    void removeView (View* view) { views.remove (view); }

    /** Any thread: adds the lines of `text` that are not yet whole entries of `list`, joined by
        "\r\n"; returns whether anything was added. */
    static bool mergeListEntries (juce::String& list, const juce::String& text);

private:
    friend class KVPopupOwner;

    /** A request on its way to the message thread; small enough to be queued without allocating. */
    struct Request
    {
        std::function<void (int)> onAnswer;
        std::weak_ptr<const bool> owner;
        juce::String text;
        KVPopupType type;
        bool owned;
    };

    void post (Request request);
    void deliver (Request request);
    void removeMessage (uint32_t id);
    // Message thread: removes, newest first, the messages whose owner has gone.
    void withdrawOrphans();
    // Any thread: withdrawOrphans on the message thread.
    void postWithdrawOrphans();

    std::vector<Message> messages;
    juce::ListenerList<View> views;
    uint32_t nextId = 1;
    // Requests from other threads; the service itself is the only listener.
    vek::ListenerList<KVPopupService> requests;

    JUCE_DECLARE_NON_COPYABLE (KVPopupService)
};

/**
    Raises popups on behalf of an object that may be destroyed before they are answered (a panel, a
    row, a job). Keep it as a member of that object, declared after everything its callbacks use.
    While it lives, requests pass through to the service; once it is destroyed, the popups it raised
    are withdrawn unanswered, queued requests never appear, and its callbacks never run.
*/
class KVPopupOwner
{
public:
    /** Any thread. */
    explicit KVPopupOwner (KVPopupService& service);
    /** Any thread; the withdrawal happens on the message thread. */
    ~KVPopupOwner();

    /** Any thread; as KVPopupService::addPopupMessage. */
    void addPopupMessage (KVPopupType type, juce::String text, std::function<void (int)> onAnswer,
                          double* progress = nullptr);

private:
    KVPopupService& service;
    std::shared_ptr<const bool> token;

    JUCE_DECLARE_NON_COPYABLE (KVPopupOwner)
};
