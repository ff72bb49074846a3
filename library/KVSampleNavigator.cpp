/*
 * Callers on other threads merge wishes into one atomic word per track and wake the worker, which
 * swaps each word for zero, works out a file and posts the load to the message thread. The two
 * counters tell whether a sweep has covered the requests made so far. The static folder functions
 * keep no state.
 */
#include "library/KVSampleNavigator.h"

#include "library/KVSampleOrder.h"

#include <juce_events/juce_events.h>

#include <cerrno>

KVSampleNavigator::KVSampleNavigator (juce::String patterns, CurrentFile current, Load loader)
    : juce::Thread ("Sample navigation"), wildcard (std::move (patterns)), currentFile (std::move (current)),
      load (std::move (loader)), self (std::make_shared<KVSampleNavigator*> (this))
{
    ::sem_init (&wake, 0, 0);
    // The thread starts last because run() waits on the semaphore at once.
    startThread();
}

KVSampleNavigator::~KVSampleNavigator()
{
    // Emptying the handle turns loads still queued into no-ops. The exit flag is set before the
    // post so that the woken worker sees it, and the semaphore outlives the thread that waits on
    // it.
    self.reset();
    signalThreadShouldExit();
    ::sem_post (&wake);
    stopThread (-1);
    ::sem_destroy (&wake);
}

void KVSampleNavigator::requestRandom (KVTrackIndex track) noexcept
{
    if (track >= numTracks)
        return;

    // A dice makes any steps asked for before it pointless; steps asked for after it stay.
    pending[track].store (randomFlag);
    requested.fetch_add (1);
    ::sem_post (&wake);
}

void KVSampleNavigator::requestStep (KVTrackIndex track, int step) noexcept
{
    if (track >= numTracks || step == 0)
        return;

    auto old = pending[track].load();
    uint32_t next;
    do
    {
        // The low half is read back as signed: a pending 0xffff is -1, and a step of 2 makes it 1.
        // The clamp keeps the sum within 16 bits. A next and a previous cancel to zero, which the
        // worker skips unless a dice is pending.
        const auto sum = juce::jlimit (-32767, 32767, (int)(int16_t)(old & 0xffffu) + step);
        next = (old & randomFlag) | (uint16_t)(int16_t)sum;
    } while (!pending[track].compare_exchange_weak (old, next));

    // Counted after the word is set, so a count the worker has read covers only words its sweep
    // can find.
    requested.fetch_add (1);
    ::sem_post (&wake);
}

void KVSampleNavigator::run()
{
    while (!threadShouldExit())
    {
        // A signal can interrupt the wait, which then starts again after a look at the exit flag.
        if (::sem_wait (&wake) != 0 && errno == EINTR)
            continue;

        // Read before taking the requests: one arriving meanwhile keeps the worker from looking idle.
        const auto seen = requested.load();

        for (uint8_t t = 0; t < numTracks && !threadShouldExit(); ++t)
            if (const auto request = pending[t].exchange (0); request != 0)
                handle (t, request);

        completed.store (seen);
    }
}

void KVSampleNavigator::handle (KVTrackIndex track, uint32_t request)
{
    const auto current = currentFile (track);
    if (current == juce::File() || !current.existsAsFile())
        return;

    auto chosen = current;
    if ((request & randomFlag) != 0)
        chosen = diceFrom (chosen, random, wildcard);

    // The dice comes first, so 0x10001 means one place on from the diced file.
    if (const auto step = (int)(int16_t)(request & 0xffffu); step != 0 && chosen != juce::File())
        chosen = stepFrom (chosen, step, wildcard);

    // A step by a multiple of the folder's size ends on the current file, and nothing is reloaded.
    if (chosen != juce::File() && chosen != current && chosen.existsAsFile())
        handOver (track, chosen);
}

void KVSampleNavigator::handOver (KVTrackIndex track, const juce::File& file)
{
    // Shared with the queued call, which may run after the worker has stopped waiting.
    auto done = std::make_shared<juce::WaitableEvent>();
    const auto posted = juce::MessageManager::callAsync (
        [owner = std::weak_ptr<KVSampleNavigator*> (self), track, file, done]
        {
            if (const auto o = owner.lock())
                (*o)->load (track, file);
            done->signal();
        });

    // The track's file changes on the message thread: the next request must start from it.
    while (posted && !done->wait (20))
        if (threadShouldExit())
            return;
}

juce::Array<juce::File> KVSampleNavigator::listFolder (const juce::File& folder, const juce::String& patterns)
{
    juce::Array<juce::File> listing;
    if (!folder.isDirectory())
        return listing;

    auto tokens = juce::StringArray::fromTokens (patterns, ";,", "\"'");
    tokens.trim();
    tokens.removeEmptyStrings();

    // Extensions are matched without regard to case, as the readers do ("Kick.WAV" is audio too).
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        const auto name = entry.getFile().getFileName();
        for (const auto& pattern : tokens)
        {
            if (name.matchesWildcard (pattern, true))
            {
                listing.add (entry.getFile());
                // A name matching two patterns must be listed once, or stepping would meet it
                // twice.
                break;
            }
        }
    }
    return listing;
}

int KVSampleNavigator::positionOf (const juce::Array<juce::File>& listing, const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (int i = 0; i < listing.size(); ++i)
        if (listing.getReference (i).getFullPathName() == path)
            return i;
    return -1;
}

int KVSampleNavigator::siblingIndex (int position, int step, int count)
{
    // The remainder keeps the sign of the sum: position 0, step -1, count 5 gives -1, corrected to
    // 4.
    const auto index = ((juce::int64)position + step) % count;
    return (int)(index < 0 ? index + count : index);
}

juce::File KVSampleNavigator::stepFrom (const juce::File& current, int step, const juce::String& patterns)
{
    auto listing = listFolder (current.getParentDirectory(), patterns);
    if (listing.size() < 2)
        return {};

    std::sort (listing.begin(), listing.end(), KVCompareNatural<juce::File>());
    return listing[siblingIndex (positionOf (listing, current), step, listing.size())];
}

juce::File KVSampleNavigator::diceFrom (const juce::File& current, juce::Random& dice, const juce::String& patterns)
{
    const auto listing = listFolder (current.getParentDirectory(), patterns);
    if (listing.size() < 2)
        return {};

    // With five files and position 2, draws 0 to 3 give 3, 4, 0 and 1, so no sorting is needed.
    const auto draw = dice.nextInt (listing.size() - 1);
    return listing[randomSiblingIndex (positionOf (listing, current), draw, listing.size())];
}
