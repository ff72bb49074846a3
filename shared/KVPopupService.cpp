/*
 * Keeps the open popup messages in one list on the message thread and tells the attached views
 * when it changes. A request from another thread travels through the queue to deliver, which drops
 * it, merges it into an open list or appends it. answer runs the stored callback, then removes the
 * message. An owner's token ties requests to its lifetime: once it has gone, delivery drops them,
 * answering skips their callbacks and a withdrawal removes the messages still open.
 */
#include "shared/KVPopupService.h"

#include "shared/vek/MessageThread.h"

KVPopupService::KVPopupService()
{
    requests.add (this);
}

KVPopupService::~KVPopupService()
{
    // Members are destroyed in reverse order, requests and views before messages, so emptying the
    // list here lets whatever the callbacks captured go while both still exist.
    while (!messages.empty())
        messages.pop_back();
}

void KVPopupService::addPopupMessage (KVPopupType type, juce::String text, std::function<void (int)> onAnswer, double*)
{
    post ({ std::move (onAnswer), {}, std::move (text), type, false });
}

void KVPopupService::post (Request request)
{
    if (vek::isMessageThread())
    {
        deliver (std::move (request));
        return;
    }

    // The closure holds nothing but the request, so it fits the queue's fixed slots.
    static_assert (sizeof (Request) <= decltype (requests)::inlineBytes);
    requests.call ([r = std::move (request)] (KVPopupService& service) mutable { service.deliver (std::move (r)); });
}

void KVPopupService::add (KVPopupType type, juce::String text, std::function<void (int)> onAnswer, double*)
{
    deliver ({ std::move (onAnswer), {}, std::move (text), type, false });
}

void KVPopupService::deliver (Request r)
{
    // The owner may go while its request is queued. The owned flag is needed because an empty
    // weak_ptr also reports expired.
    if (r.owned && r.owner.expired())
        return;

    if (r.type == KVPopupType::missingSamples)
    {
        for (auto& m : messages)
        {
            if (m.type != KVPopupType::missingSamples)
                continue;
            if (mergeListEntries (m.text, r.text))
                views.call ([&m] (View& v) { v.popupListChanged (m); });
            return;
        }
    }

    messages.push_back ({ nextId++, r.type, std::move (r.text), std::move (r.onAnswer), std::move (r.owner), r.owned });
    const auto id = messages.back().id;
    views.call (
        [this, id] (View& v)
        {
            for (auto& m : messages)
                if (m.id == id)
                    v.popupAdded (m);
        });
}

void KVPopupService::answer (uint32_t id, int answer)
{
    jassert (vek::isMessageThread());

    for (auto& m : messages)
    {
        if (m.id != id)
            continue;

        // The callback may raise further messages, which moves the vector: keep what it needs.
        auto callback = std::move (m.onAnswer);
        if (callback && m.ownerAlive())
            callback (answer);
        // Found again by id, since the callback may have moved the vector or already removed this
        // message.
        removeMessage (id);
        return;
    }
}

void KVPopupService::answerTopMessage (int answer)
{
    if (!messages.empty())
        this->answer (messages.back().id, answer);
}

void KVPopupService::removeMessage (uint32_t id)
{
    for (auto it = messages.begin(); it != messages.end(); ++it)
    {
        if (it->id == id)
        {
            messages.erase (it);
            views.call ([id] (View& v) { v.popupRemoved (id); });
            return;
        }
    }
}

void KVPopupService::withdrawOrphans()
{
    // Each removal tells the views, which may remove more in turn, so the index is checked again
    // before use.
    for (auto i = messages.size(); i-- > 0;)
        if (i < messages.size() && !messages[i].ownerAlive())
            removeMessage (messages[i].id);
}

void KVPopupService::postWithdrawOrphans()
{
    if (vek::isMessageThread())
        withdrawOrphans();
    else
        requests.call ([] (KVPopupService& service) { service.withdrawOrphans(); });
}

bool KVPopupService::mergeListEntries (juce::String& list, const juce::String& text)
{
    // Whole lines are compared, case included: a list of a and b, given b and c, becomes a, b, c.
    auto entries = juce::StringArray::fromLines (list);
    bool added = false;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.isEmpty() || entries.contains (line))
            continue;
        list = list.isEmpty() ? line : list + "\r\n" + line;
        entries.add (line);
        added = true;
    }
    return added;
}

//==============================================================================
KVPopupOwner::KVPopupOwner (KVPopupService& s) : service (s), token (std::make_shared<const bool> (true)) {}

KVPopupOwner::~KVPopupOwner()
{
    // Released first: the member would otherwise outlive this body, and a withdrawal run at once
    // would still find the owner alive.
    token.reset();
    service.postWithdrawOrphans();
}

void KVPopupOwner::addPopupMessage (KVPopupType type, juce::String text, std::function<void (int)> onAnswer, double*)
{
    service.post ({ std::move (onAnswer), token, std::move (text), type, true });
}
