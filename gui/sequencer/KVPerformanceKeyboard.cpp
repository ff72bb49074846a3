/*
 * Turns the mouse on the keys into cue, solo and snapshot actions and keeps the flags the keys are
 * drawn from. mouseDown and mouseDrag find a key with keyAt and ask mouseDownOnKey or
 * mouseDraggedToKey whether to press it; pressKey then changes the key state, whose listener calls
 * the model. Storing, locking, moving and clearing a snapshot go to the model directly. The
 * model's notices update the cached flags and ask for repaints.
 */
#include "gui/sequencer/KVPerformanceKeyboard.h"

#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"

namespace
{
constexpr int firstSnapshotKey = 24;

/** JUCE's keyboard keeps a private base timer that looks for changed keys 20 times a second for as
    long as it exists. The keys here change only in pressKey, which runs the same check at once,
    so the timer stays off and a still editor does not wake for it. */
juce::Timer& keyCheck (juce::MidiKeyboardComponent& keyboard) noexcept
{
    // The C-style cast is needed: Timer is a private base, which static_cast refuses to reach, and
    // reinterpret_cast would not adjust the pointer to it.
    return *(juce::Timer*)&keyboard;
}

const auto mouseOverColour = KVColours::controlGrey.withAlpha ((uint8_t)0x66);
} // namespace

KVPerformanceKeyboardKeys::KVPerformanceKeyboardKeys (KVEditorModel& m) : keyModel (m)
{
    keys.addListener (this);
}

KVPerformanceKeyboardKeys::~KVPerformanceKeyboardKeys()
{
    keys.removeListener (this);
}

void KVPerformanceKeyboardKeys::handleNoteOn (juce::MidiKeyboardState*, int, int key, float)
{
    keyModel.playPerformanceKey (key, true);
}

void KVPerformanceKeyboardKeys::handleNoteOff (juce::MidiKeyboardState*, int, int key, float)
{
    keyModel.playPerformanceKey (key, false);
}

//==============================================================================
KVPerformanceKeyboard::KVPerformanceKeyboard (KVEditorModel& m)
    : KVPerformanceKeyboardKeys (m), juce::MidiKeyboardComponent (keys, horizontalKeyboard), model (m)
{
    setMidiChannel (1);
    setVelocity (1.0f, true);
    setAvailableRange (0, 47);
    setScrollButtonsVisible (false);
    clearKeyMappings();
    setColour (whiteNoteColourId, juce::Colours::transparentBlack);
    setColour (keySeparatorLineColourId, juce::Colours::transparentBlack);
    setColour (shadowColourId, juce::Colours::transparentBlack);
    setColour (mouseOverKeyOverlayColourId, mouseOverColour);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    keyCheck (*this).stopTimer();

    refresh();
    model.addListener (static_cast<KVPlayheadListener*> (this));
    model.addListener (static_cast<KVSequencerListener*> (this));
    model.addListener (static_cast<KVPerformanceListener*> (this));
    model.addListener (static_cast<KVActionListener*> (this));
    model.addListener (static_cast<KVStateListener*> (this));
}

KVPerformanceKeyboard::~KVPerformanceKeyboard()
{
    pressKey (-1); // a key held while the editor closes is let go, not left down in the model
    // The fade task captures this and the animator is shared, so the task must be gone before the
    // keyboard is.
    animator->removeTask (this);
    model.removeListener (static_cast<KVPlayheadListener*> (this));
    model.removeListener (static_cast<KVSequencerListener*> (this));
    model.removeListener (static_cast<KVPerformanceListener*> (this));
    model.removeListener (static_cast<KVActionListener*> (this));
    model.removeListener (static_cast<KVStateListener*> (this));
}

void KVPerformanceKeyboard::refresh()
{
    // Read in the notices, never in paint: the flags sit behind the model's locks.
    flags = model.getPerformanceFlags();
    const auto transport = model.getTransport();
    playing = transport.playing;
    performanceMode = transport.performanceMode;
}

void KVPerformanceKeyboard::resized()
{
    // The keys start at the left edge and never scroll: the base's layout does not run.
    stripHeight = (int)((double)((float)getHeight() * 27.3f) / 100.0);
}

juce::String KVPerformanceKeyboard::getWhiteNoteText (int key)
{
    // Each zone is one octave of twelve keys: key 24 falls in zone 2, and a zone octave of 4 is
    // shown as C2.
    const auto zone = (size_t)juce::jlimit (0, 3, key / 12);
    const auto octave = (int)flags.zoneOctaves[zone] - 2;
    return "C" + juce::String (octave);
}

//==============================================================================
// Mouse

juce::MouseEvent KVPerformanceKeyboard::inLowerHalf (const juce::MouseEvent& e) const
{
    // In the cue and solo half a press always lands on the white key under it: the black keys
    // there do nothing.
    if (e.x < (int)((double)((float)getWidth() * 50.0f) / 100.0))
        return e.withNewPosition (juce::Point<float> (e.position.x, (float)getHeight() * 0.95f));
    // The snapshot half keeps the real position, so its black keys can be hit. In the other half
    // the moved y lies inside the keyboard, so a drag that strays above or below still finds a
    // key.
    return e;
}

int KVPerformanceKeyboard::keyAt (juce::Point<float> p) const
{
    // As the base finds keys (black keys over the white ones), but from the geometry alone: the
    // base's own search also asks the desktop whether the keyboard is under the pointer.
    if (!getLocalBounds().toFloat().contains (p))
        return -1;
    for (int key = 0; key <= getRangeEnd(); ++key)
        if (juce::MidiMessage::isMidiNoteBlack (key) && getRectangleForKey (key).contains (p))
            return key;
    for (int key = 0; key <= getRangeEnd(); ++key)
        if (!juce::MidiMessage::isMidiNoteBlack (key) && getRectangleForKey (key).contains (p))
            return key;
    return -1;
}

// At most one key is down for the mouse: a drag from key 2 to key 4 sends off for 2, then on for
// 4, while moves within one key send nothing.
void KVPerformanceKeyboard::pressKey (int key)
{
    if (key == pressedKey)
        return;
    if (pressedKey >= 0)
        keys.noteOff (1, pressedKey, 1.0f);
    pressedKey = key;
    if (key >= 0)
        keys.noteOn (1, key, 1.0f);
    // With the timer stopped, this call is what makes the base notice the change.
    keyCheck (*this).timerCallback();
}

void KVPerformanceKeyboard::mouseDown (const juce::MouseEvent& e)
{
    const auto event = inLowerHalf (e);
    const auto key = keyAt (event.position);
    // The handler does its work even when the key is not pressed afterwards: its result only
    // decides whether the press reaches the key state.
    if (key >= 0 && mouseDownOnKey (key, event))
        pressKey (key);
}

void KVPerformanceKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    const auto event = inLowerHalf (e);
    const auto key = keyAt (event.position);
    // Off the keys nothing happens, so the last key stays pressed until mouseUp or the next key
    // that accepts the drag.
    if (key >= 0 && mouseDraggedToKey (key, event))
        pressKey (key);
}

void KVPerformanceKeyboard::mouseUp (const juce::MouseEvent& e)
{
    pressKey (-1);
    if (const auto key = keyAt (e.position); key >= 0)
        mouseUpOnKey (key, e);

    const auto held = std::exchange (heldSlot, noSlot);
    if (held != noSlot)
        repaintKey (held + firstSnapshotKey);
}

// True sends the press on through pressKey. That holds for the cue and solo keys and for recalling
// a filled slot; the other snapshot actions are carried out here and return false.
bool KVPerformanceKeyboard::mouseDownOnKey (int key, const juce::MouseEvent& e)
{
    if (key < firstSnapshotKey)
        return true;

    const auto slot = (uint8_t)(key - firstSnapshotKey);
    heldSlot = slot;
    const auto action = model.getPerformanceState().snapshotAction;
    const auto store = e.mods.isShiftDown() || e.mods.isCommandDown() || e.mods.isRightButtonDown();
    auto& s = flags.snapshots[slot];

    if (action == KVSnapshotAction::lock && !store)
    {
        s.locked = !s.locked;
        model.setSnapshotLocked (slot, s.locked);
        repaintKey (key);
        return false;
    }

    // An empty slot is filled by a plain click under the other actions too; only lock, handled
    // above, leaves it empty and toggles its flag.
    if (action == KVSnapshotAction::lock || !s.valid || store)
    {
        // With no slot held, mouseDraggedToKey refuses the snapshot keys, so a drag after storing
        // does not run on to other slots.
        heldSlot = noSlot;
        model.saveSnapshot (slot);
        return false;
    }

    switch (action)
    {
        case KVSnapshotAction::recall:
            return true;
        case KVSnapshotAction::move:
            startMove (slot, e);
            return false;
        case KVSnapshotAction::clear:
            // The slot stays held, so a drag from here clears each further slot it enters.
            model.clearSnapshot (slot);
            return false;
        default:
            return false;
    }
}

bool KVPerformanceKeyboard::mouseDraggedToKey (int key, const juce::MouseEvent&)
{
    // With a slot held, only snapshot keys are taken; with none held, only the cue and solo keys
    // are.
    if (key < firstSnapshotKey || heldSlot == noSlot)
        return key < firstSnapshotKey && heldSlot == noSlot;

    if (key == heldSlot + firstSnapshotKey)
        return false;

    const auto target = (uint8_t)(key - firstSnapshotKey);
    const auto action = model.getPerformanceState().snapshotAction;

    if (action == KVSnapshotAction::clear)
        model.clearSnapshot (target);
    else if (action == KVSnapshotAction::lock)
    {
        // Copies the state from the slot held last: if the press locked slot 3, dragging over 4
        // and 5 locks them too. heldSlot must still be the old slot here.
        flags.snapshots[target].locked = flags.snapshots[heldSlot].locked;
        model.setSnapshotLocked (target, flags.snapshots[target].locked);
    }
    else if (action == KVSnapshotAction::recall && !flags.snapshots[target].valid)
        return false;

    // Not reached for an empty slot under recall, so the slot recalled before stays held and its
    // key down.
    const auto previous = heldSlot;
    heldSlot = target;
    repaintKeys (previous + firstSnapshotKey, key);
    return action == KVSnapshotAction::recall;
}

void KVPerformanceKeyboard::startMove (uint8_t slot, const juce::MouseEvent& e)
{
    const auto H = (float)getHeight();
    const auto d = juce::jmax (1, (int)(H * 30.0f / 100.0f));
    juce::Image image (juce::Image::ARGB, d, d, true);
    {
        juce::Graphics g (image);
        g.setColour (KVColours::editorBackground);
        g.fillRoundedRectangle (0.0f, 0.0f, H * 0.3f, H * 0.3f, H * 0.07f);
        static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        const auto key = slot + firstSnapshotKey;
        g.setColour (KVColours::textWhite);
        g.setFont (KVFonts::heavy (H * 0.08f));
        // Slot 13 is key 37, which is C# in zone 3; with a zone octave of 3 the square reads C#1.
        g.drawText (juce::String (names[key % 12]) + juce::String ((int)flags.zoneOctaves[(size_t)key / 12] - 2),
                    image.getBounds(), juce::Justification::centred, false);
    }
    // At a height of 200 the image is 60 square and starts 30 left of and 50 above the pointer, so
    // the name shows above the pointer.
    const juce::Point<int> offset ((int)(-H * 0.15f), (int)(-H * 0.25f));
    startDragging ("sk" + juce::String (slot), this, juce::ScaledImage (image, 1.0), false, &offset, &e.source);
}

bool KVPerformanceKeyboard::isInterestedInDragSource (const SourceDetails& source)
{
    return source.description.toString().startsWith ("sk");
}

void KVPerformanceKeyboard::itemDropped (const SourceDetails& source)
{
    const auto from = source.description.toString().getTrailingIntValue();
    const auto to = keyAt (source.localPosition.toFloat()) - firstSnapshotKey;
    // A drop off the keys gives -1 - 24 = -25 and one on a cue or solo key a value below 0, so the
    // range test rejects both; a drop on the slot's own key does nothing.
    if (from >= 0 && from < 24 && to >= 0 && to < 24 && to != from)
        model.moveSnapshot ((uint8_t)from, (uint8_t)to);
}

//==============================================================================
// Notices: repaint only the keys concerned.

void KVPerformanceKeyboard::repaintKey (int key)
{
    repaint (getRectangleForKey (key).getSmallestIntegerContainer());
}

void KVPerformanceKeyboard::repaintKeys (int a, int b)
{
    // The union also covers every key between a and b.
    repaint (getRectangleForKey (a).getUnion (getRectangleForKey (b)).getSmallestIntegerContainer());
}

void KVPerformanceKeyboard::repaintSnapshotHalf()
{
    const auto x = (int)((double)((float)getWidth() * 50.0f) / 100.0);
    repaint (x, 0, getWidth() - x, getHeight());
}

void KVPerformanceKeyboard::transportChanged (bool isPlaying)
{
    playing = isPlaying;
    repaintKey (12);
    if (flags.loadedSnapshot >= 0)
        repaintKey (flags.loadedSnapshot + firstSnapshotKey);
}

void KVPerformanceKeyboard::performanceModeChanged (bool on)
{
    performanceMode = on;
    repaintKey (12);
}

void KVPerformanceKeyboard::cueFlagChanged (uint8_t index, bool value)
{
    if (index > 6)
        return;
    flags.cue[index] = value;
    // White keys are two apart, less one from F on, since E and F have no black key between them:
    // indexes 0 to 6 give keys 0, 2, 4, 5, 7, 9 and 11.
    const auto cueKey = index < 3 ? 2 * index : 2 * index - 1;
    if (performanceMode)
        repaintKey (cueKey);
    else
        repaintKeys (cueKey, 12);
}

void KVPerformanceKeyboard::soloFlagChanged (uint8_t index, bool value)
{
    if (index > 6)
        return;
    flags.solo[index] = value;
    // The cue layout an octave up: index 4 gives 12 + 7 = 19.
    const auto soloKey = 12 + (index < 3 ? 2 * index : 2 * index - 1);
    if (index != 0 && !performanceMode)
        repaintKeys (soloKey, 12);
    else
        repaintKey (soloKey);
}

void KVPerformanceKeyboard::snapshotUpdated (uint8_t slot)
{
    // Refreshed first, because the flash repaints the key from these flags.
    refresh();
    blink (slot);
}

void KVPerformanceKeyboard::loadedSnapshotChanged()
{
    refresh();
    repaintSnapshotHalf();
}

void KVPerformanceKeyboard::pressedSnapshotChanged()
{
    repaintSnapshotHalf();
}

void KVPerformanceKeyboard::pendingEventsUpdated()
{
    repaint();
}

void KVPerformanceKeyboard::stateReplaced()
{
    refresh();
    repaint();
}

void KVPerformanceKeyboard::blink (uint8_t slot)
{
    if (slot >= blinkColours.size() || !isShowing())
        return;

    blinkColours[slot] = KVColours::controlGrey;
    repaintKey (slot + firstSnapshotKey);

    // A running task picks up the new flash by itself, since it walks every slot on each tick.
    if (animator->hasTask (this))
        return;

    // One task fades every flash by a tenth of full scale per tick and ends with the last one.
    animator->addTask (this,
                       [this]
                       {
                           auto visible = false;
                           for (size_t s = 0; s < blinkColours.size(); ++s)
                           {
                               auto& c = blinkColours[s];
                               if (c.getAlpha() == 0)
                                   continue;
                               // An opaque colour fades out in about ten ticks; jmax stops the
                               // last step at 0, before the cast to an unsigned byte.
                               const auto alpha = juce::jmax ((float)c.getAlpha() / 255.0f - 0.1f, 0.0f);
                               c = c.withAlpha ((uint8_t)juce::roundToInt (alpha * 255.0f));
                               repaintKey ((int)s + firstSnapshotKey);
                               visible = visible || c.getAlpha() != 0;
                           }
                           return visible;
                       });
}
