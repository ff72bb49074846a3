/*
 * Keeps one row's identifier, openness and height in step. Opening a row has the model preload its
 * preset, closes the sibling rows and sets a new target height; the timer then moves the current
 * height towards it and has the list place its rows again at each step. Pixel heights are worked
 * out from the list's row unit on each call, so they follow a change of unit.
 */
#include "gui/library/KVPresetItem.h"

#include "gui/library/KVPresetComponent.h"

KVPresetList::PresetItem::PresetItem (KVPresetList& l, const juce::String& presetId, bool loaded, bool previewed,
                                      bool favourite)
    : list (l), isLoaded (loaded), isPreviewed (previewed), isFavourite (favourite)
{
    setIdentifier (presetId);
}

KVPresetList::PresetItem::~PresetItem()
{
    stopTimer();
}

void KVPresetList::PresetItem::setIdentifier (const juce::String& newId)
{
    id = newId;
    isFactory = id.startsWith ("F");
    // "IDrums/Kick" shows as "Kick" and "ULead" as "Lead".
    displayName = id.startsWith ("I") ? id.fromLastOccurrenceOf ("/", false, false) : id.substring (1);
}

void KVPresetList::PresetItem::openAtOnce()
{
    // The height is set first, so that itemOpennessChanged finds the target already reached and
    // starts no animation.
    currentHeight = openHeight;
    setOpen (true);
}

int KVPresetList::PresetItem::closedPixels() const noexcept
{
    return (int)((float)list.rowUnit * ((float)closedHeight * 0.01f));
}

int KVPresetList::PresetItem::getItemHeight() const
{
    return (int)((float)list.rowUnit * ((float)currentHeight * 0.01f));
}

std::unique_ptr<juce::Component> KVPresetList::PresetItem::createItemComponent()
{
    return std::make_unique<PresetComponent> (*this);
}

void KVPresetList::PresetItem::itemOpennessChanged (bool isNowOpen)
{
    if (isNowOpen)
    {
        // The samples and tags of the open part; an unreadable file is reported and the row
        // still opens.
        list.getModel().preloadPreset (id);

        // Closing a sibling runs this method there with false, which touches no other row, so the
        // calls do not go round in circles.
        if (auto* parent = getParentItem())
            for (int i = 0; i < parent->getNumSubItems(); ++i)
                if (auto* other = parent->getSubItem (i); other != this)
                    other->setOpen (false);

        targetHeight = openHeight;
    }
    else
    {
        targetHeight = closedHeight;
    }

    // Rows also open from the keyboard and from the list: the arrow shows either way.
    if (onOpennessChanged)
        onOpennessChanged (isNowOpen);

    if (targetHeight != currentHeight)
        startTimer (20);
}

void KVPresetList::PresetItem::timerCallback()
{
    currentHeight += targetHeight > currentHeight ? heightStep : -heightStep;
    list.relayout();

    // Only an exact match stops the timer, so the open and closed heights must differ by a
    // multiple of heightStep: 7 to 47 in steps of 5 takes 8 ticks.
    if (currentHeight == targetHeight)
        stopTimer();
}
