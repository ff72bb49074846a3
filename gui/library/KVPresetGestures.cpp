// A preset row's pointer gestures: selection, long press, double-click, and dragging presets out.
#include "gui/library/KVListRows.h"
#include "gui/library/KVPresetComponent.h"
#include "shared/KVColours.h"

using PresetComponent = KVPresetList::PresetItem::PresetComponent;

// Rows already selected are left as they are, so that a press on one of several selected rows can
// still drag them all; mouseUp narrows the selection if no drag follows.
void PresetComponent::selectOnPress (const juce::ModifierKeys& mods)
{
    if (item.isSelected())
        return;

    auto& list = item.list;
    const auto extend = mods.isShiftDown() || mods.isCommandDown();

    if (mods.isShiftDown() && list.getNumSelectedItems() > 0)
    {
        // The range runs from the topmost selected row to the pressed one, in either direction.
        // With top 2 and me 5 the loop selects rows 3 to 5; with top 5 and me 2 it selects rows 2
        // to 4.
        const auto top = list.getSelectedItem (0)->getIndexInParent();
        const auto me = item.getIndexInParent();

        for (int i = std::min (top + 1, me); i <= std::max (top - 1, me); ++i)
            if (auto* row = list.getRow (i))
                row->setSelected (true, false);
    }

    // Without Shift or Command this also deselects the other rows.
    item.setSelected (true, !extend);
}

void PresetComponent::mouseDown (const juce::MouseEvent& e)
{
    if (!KVListRows::isPrimary (e) || item.list.dragInProgress)
        return;

    selectOnPress (e.mods);

    if (e.source.isTouch())
        item.list.getDragScroller().begin();

    // Started for mouse and touch alike: if the press is not released or turned into a drag within
    // 400 ms, timerCallback decides whether it becomes one.
    startTimer (400);
}

void PresetComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Touch movement is left to the drag scroller begun in mouseDown, so a touch can start a drag
    // through the long press only.
    if (!KVListRows::isPrimary (e) || e.source.isTouch() || item.list.dragInProgress)
        return;

    // The pointer must travel more than a tenth of the list's width: in a list 300 px wide, 30 px
    // is not enough and 31 px is.
    if (juce::roundToInt (e.getDistanceFromDragStart()) > (int)(item.list.getWidth() * 10 / 100.0))
        startDragging();
}

void PresetComponent::timerCallback()
{
    // The long press is tested once per press, so the timer must not repeat.
    stopTimer();

    if (KVListRows::isHeldStill (item.list.getWidth() * 10 / 100.0))
    {
        item.list.getDragScroller().end();
        startDragging();
    }
}

void PresetComponent::mouseUp (const juce::MouseEvent& e)
{
    if (!KVListRows::isPrimary (e))
        return;

    stopTimer();
    auto& list = item.list;

    // The release that ends a drag clears the flag here, which lets rows react to presses again,
    // and skips the click handling below.
    if (list.dragInProgress)
    {
        list.dragInProgress = false;
        const auto at = e.getScreenPosition();

        if (!list.getScreenBounds().contains (at))
            if (auto* target = juce::Desktop::getInstance().findComponentAt (at))
                dropOutside (target); // last: it may rebuild the list

        return;
    }

    // A plain click on one of several selected rows selects that row alone. This waits for the
    // release because the press could still have become a drag of them all.
    if (list.getNumSelectedItems() >= 2 && !e.mods.isShiftDown() && !e.mods.isCommandDown())
        item.setSelected (true, true);
}

void PresetComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    auto& list = item.list;
    model.loadPreset (item.id);

    if (list.onPresetLoaded)
        list.onPresetLoaded();
}

juce::var PresetComponent::dragDescription() const
{
    juce::var description;

    // The first append turns the empty var into an array, one entry per selected row; a row
    // "UBass" adds "pUBass".
    for (auto* row : item.list.getSelectedRows())
        description.append ("p" + row->id);

    return description;
}

juce::Image PresetComponent::dragImage() const
{
    const auto h = (float)item.list.rowUnit * ((float)PresetItem::closedHeight * 0.01f);
    const auto rows = item.list.getSelectedRows();
    const auto Wl = item.list.getWidth();
    // With a row unit of 400 and a list 300 px wide, h is 28 and the text gets 300 - 33 - 56 = 211
    // px; a very narrow list gives 0, not a negative width.
    const auto width = std::max (0, std::max (0, Wl - (int)(1.2f * h)) - (int)(2.0f * h));
    auto image = KVListRows::dragImage (width, (int)((float)rows.size() * h), 0x33);
    juce::Graphics g (image);
    g.setColour (KVListRows::dragTextColour());

    for (int k = 0; k < rows.size(); ++k)
        KVListRows::drawText (g, KVListRows::cut (rows[k]->displayName, 31),
                              { (int)(1.2f * h), k * (int)h, width, (int)h }, 0.27f * h);

    return image;
}

void PresetComponent::startDragging()
{
    KVListRows::startDrag (*this, dragDescription(), dragImage(), -getMouseXYRelative());
    // From here until the release, further mouseDrag events start no second drag, and the stopped
    // timer cannot start one either.
    item.list.dragInProgress = true;
    stopTimer();
}

void PresetComponent::dropOutside (const juce::Component* target)
{
    // A pack row or a sample lane takes the drop itself; a child of one counts as the row or lane.
    for (auto* c = target; c != nullptr; c = c->getParentComponent())
        if (c->getComponentID() == "pack" || c->getComponentID().startsWith ("sL"))
            return;

    const auto folders = model.getPresetFolders();

    if (target == nullptr || folders.folder != KVPresetFolder::pack || folders.pack < 0)
        return;

    juce::StringArray ids;

    for (auto* row : item.list.getSelectedRows())
        ids.add (row->id);

    // The list is held by its own reference because a rebuild destroys the rows, including this
    // component's item; no member may be used after it.
    auto& list = item.list;
    // A confirmed deletion of a pack's own preset arrives later: its row goes then.
    model.takePresetsOutOfPack (folders.pack, ids,
                                [safe = juce::Component::SafePointer<KVPresetList> (&list)]
                                {
                                    if (safe != nullptr)
                                        safe->updateContent (false);
                                });
    list.updateContent (false); // this row goes with the rebuild
}
