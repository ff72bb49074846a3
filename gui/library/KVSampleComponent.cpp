/*
 * Handles everything a visible sample row does: previewing, marking as favourite, locating,
 * erasing, loading and dragging its file. Which buttons exist is settled once in the constructor,
 * and resized relies on the same conditions. A press selects the row and starts a timer; from
 * there a drag begins either by moving the mouse far enough or, for touch too, when the timer
 * finds the press held still. The list's dragInProgress flag, shared by its rows, keeps a second
 * drag from starting.
 */
#include "gui/library/KVSampleComponent.h"

#include "gui/common/KVElidedText.h"
#include "gui/library/KVFileReveal.h"
#include "gui/library/KVListRows.h"
#include "shared/KVColours.h"

using SampleComponent = KVSampleList::SampleItem::SampleComponent;

SampleComponent::SampleComponent (SampleItem& i)
    : juce::Button ({}), item (i), model (i.list.getModel()), text (i.file.getFileNameWithoutExtension())
{
    setTooltip (KVElidedText::toLength (item.file.getFullPathName(), KVElidedText::tooltipChars));

    if (item.exists)
    {
        playButton = KVDrawableButton::withImages ("library_play", false);
        playButton->setImageStyle ({ .margin = 28 });
        playButton->onMouseDown = [this]
        {
            selectAlone();
            model.previewSample (item.file);
        };
        playButton->onMouseUp = [this] { model.stopSamplePreview(); };
        addAndMakeVisible (*playButton);

        loveButton = KVListRows::loveButton (item.isFavourite,
                                             [this] (bool favourite)
                                             {
                                                 selectAlone();
                                                 item.isFavourite = favourite;
                                                 model.setSampleFavourite (item.file, favourite);
                                             });
        addAndMakeVisible (*loveButton);

        locateButton = KVDrawableButton::withImages ("library_locate", false);
        locateButton->setImageStyle ({ .margin = 38 });
        locateButton->onClick = [this]
        {
            selectAlone();
            KVFileReveal::reveal (item.file);
        };
        addAndMakeVisible (*locateButton);
    }

    // This stands outside the check for an existing file, so the row of a missing file can still
    // be erased in these two folders.
    if (const auto folder = item.list.getListedFolder();
        folder == KVSampleFolder::user || folder == KVSampleFolder::exported)
    {
        eraseButton = KVDrawableButton::withImages ("erase", false);
        eraseButton->setImageStyle ({ .margin = 38 });
        eraseButton->onMouseUp = [this] { item.erase(); }; // last: the list rebuilds
        addAndMakeVisible (*eraseButton);
    }
}

SampleComponent::~SampleComponent()
{
    stopTimer();
}

void SampleComponent::selectAlone()
{
    item.setSelected (true, true);
}

void SampleComponent::resized()
{
    const auto W = getWidth(), H = getHeight();
    // Erase, locate and love are placed from the right, play at the left. With b = 290 and H = 30,
    // erase takes 266 to 290, play 0 to 36, locate 242 to 266 and love 218 to 242.
    auto b = std::max (0, W - item.list.getViewport()->getScrollBarThickness());

    if (eraseButton != nullptr)
    {
        const auto e = std::min (b, (int)(H * 80 / 100.0));
        eraseButton->setBounds (b - e, 0, e, H);
        b -= e;
    }

    // The three buttons below were not created for a missing file and must not be touched.
    if (!item.exists)
        return;

    const auto p = std::min (b, (int)(H * 120 / 100.0));
    playButton->setBounds (0, 0, p, H);
    const auto d = b - p;
    const auto l = std::min (d, (int)(H * 80 / 100.0));
    locateButton->setBounds (b - l, 0, l, H);
    const auto v = std::min (d - l, (int)(H * 80 / 100.0));
    loveButton->setBounds (b - l - v, 0, v, H);
}

void SampleComponent::paintButton (juce::Graphics& g, bool, bool)
{
    if (item.isSelected())
        g.fillAll (KVColours::controlBlack);

    const auto T = item.list.getWidth();
    const auto h = item.getItemHeight();
    const auto c = (int)(h * 120 / 100.0);
    g.setColour (item.exists ? KVColours::textWhite : KVColours::textDark);
    KVListRows::drawText (g, KVListRows::cut (text, 35), { c, 0, std::max (0, std::max (0, T - c) - 2 * h), h },
                          0.26f * (float)h);
}

void SampleComponent::mouseDown (const juce::MouseEvent& e)
{
    if (!KVListRows::isPrimary (e) || item.list.dragInProgress)
        return;

    selectAlone();

    if (e.source.isTouch())
        item.list.getDragScroller().begin();

    // mouseUp does not stop this timer, so timerCallback has to ask whether the press is still
    // held.
    startTimer (400);
}

void SampleComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (!KVListRows::isPrimary (e) || e.source.isTouch() || item.list.dragInProgress)
        return;

    // The distance must exceed a tenth of the list's width, so 30 pixels are not enough in a list
    // 300 wide. Touch never gets here, because moving a finger scrolls the list.
    if (juce::roundToInt (e.getDistanceFromDragStart()) > (int)(item.list.getWidth() * 10 / 100.0))
        startDragging();
}

void SampleComponent::mouseUp (const juce::MouseEvent& e)
{
    if (KVListRows::isPrimary (e))
        item.list.dragInProgress = false;
}

void SampleComponent::timerCallback()
{
    stopTimer();

    if (KVListRows::isHeldStill (item.list.getWidth() * 10 / 100.0))
    {
        // Drag scrolling ends first, so that the same finger does not scroll the list while it
        // carries the file.
        item.list.getDragScroller().end();
        startDragging();
    }
}

void SampleComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    const auto track = model.getEditorState().activeTrack;

    // The active track counts from 1, with 0 for none, while loadSample counts from 0: track 3
    // loads into index 2. The disk is asked again because item.exists may be out of date.
    if (item.exists && track != 0 && item.file.existsAsFile())
        model.loadSample ((uint8_t)(track - 1), item.file); // one undo step; the page stays open
}

juce::Image SampleComponent::dragImage() const
{
    const auto w = item.list.getWidth(), h = item.getItemHeight();
    const auto c = (int)(h * 120 / 100.0);
    auto image = KVListRows::dragImage (w, h, 0x33);
    juce::Graphics g (image);
    g.setColour (KVListRows::dragTextColour());
    KVListRows::drawText (g, KVListRows::cut (text, 51), { c, 0, std::max (0, std::max (0, w - c) - 2 * h), h },
                          0.27f * (float)h);
    return image;
}

void SampleComponent::startDragging()
{
    if (!item.exists)
        return;

    // The "sf" prefix is what a sample lane looks for and strips before it reads the path. The
    // negated mouse position keeps the image where the row was: a press at (50, 10) gives the
    // offset (-50, -10).
    KVListRows::startDrag (*this, "sf" + item.file.getFullPathName(), dragImage(), -getMouseXYRelative());
    item.list.dragInProgress = true;
}
