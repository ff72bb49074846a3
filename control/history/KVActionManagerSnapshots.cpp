// Storing, recalling, clearing, moving and generating snapshots.
#include "control/history/KVActionManager.h"

#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"

#include <functional>
#include <optional>

void KVActionManager::saveSnapshot (uint8_t slot)
{
    if (!isSlot (slot))
        return;

    runAtBlock (
        [&]
        {
            saveState (true, slot);
            (*snapshots)[slot].user = true;
            setLoadedSnapshot ((int8_t)slot);
            announceSnapshot (slot);
        });
}

void KVActionManager::loadSnapshot (uint8_t slot)
{
    if (!isSlot (slot))
        return;

    std::optional<KVStateReplacement::Scope> replacing; // its notice follows the recall
    const auto recall = [&]
    {
        if (!(*snapshots)[slot].valid)
            return;

        replacing.emplace (replacement);
        // One undo step: the state before the recall is recorded.
        openStep();
        restoreState (true, slot);
        closeStep();

        changed = false;
        setLoadedSnapshot ((int8_t)slot);
    };
    runAtBlock (std::ref (recall)); // by reference: a performance key on the render allocates nothing
}

void KVActionManager::resetSnapshot (uint8_t slot)
{
    if (!isSlot (slot))
        return;

    runAtBlock (
        [&]
        {
            auto& s = (*snapshots)[slot];

            if (!s.valid && !s.locked)
                return;

            s.valid = false;
            s.locked = false;

            if (loadedSnapshot == (int8_t)slot)
                setLoadedSnapshot (noSnapshot);

            announceSnapshot (slot);
        });
}

void KVActionManager::setSnapshotLocked (uint8_t slot, bool locked) noexcept
{
    if (!isSlot (slot))
        return;

    (*snapshots)[slot].locked = locked;
    publishSnapshots();
}

void KVActionManager::moveSnapshot (uint8_t from, uint8_t to)
{
    // A slot moved onto itself would only be emptied.
    if (!isSlot (from) || !isSlot (to) || from == to)
        return;

    const auto move = [&]
    {
        auto& source = (*snapshots)[from];
        auto& target = (*snapshots)[to];

        const auto targetLocked = target.locked;
        target = source;
        target.locked = targetLocked;
        target.user = true;
        source.valid = false;

        if (loadedSnapshot == (int8_t)from)
            setLoadedSnapshot ((int8_t)to);
        else if (loadedSnapshot == (int8_t)to)
            setLoadedSnapshot (noSnapshot); // its content is no longer the live state

        announceSnapshot (from);
        announceSnapshot (to);
    };
    runAtBlock (std::ref (move));
}

void KVActionManager::generateSnapshot (uint8_t slot)
{
    if (!isSlot (slot))
        return;

    runAtBlock (
        [&]
        {
            auto& s = (*snapshots)[slot];

            // A locked slot is kept from generation whoever asks.
            if (s.locked)
                return;

            if (loadedSnapshot == (int8_t)slot)
                setLoadedSnapshot (noSnapshot);

            saveState (true, slot);
            s.user = false;

            // The same rule as a dice roll of the live state, applied to the record only: the live step
            // locks, dice locks and slice locks decide what stays.
            if (dice.isSequenceActive())
                sequencer.randomize (&s.pattern);

            if (dice.getMode() != KVDiceMode::remix)
                for (auto t : KVGlobal::allTracks)
                    sequencer.getTracks()[t]->randomize (&s.tracks[t].map.slices);

            s.cueFlags.fill (false);
            s.soloFlags.fill (false);
            announceSnapshot (slot);
        });
}
