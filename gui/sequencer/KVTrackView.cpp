/*
 * Builds one row's buttons and meter and ties them to a single track of the model. Presses write
 * to the model, and the listener methods bring changes back to the buttons without notifying, so
 * nothing echoes. Solo, mute, lock and erase share one gesture that opens on press and closes on
 * release, leaving room for a drag across other rows in between. The meter is fed separately, by a
 * poll on the shared animator. The constructor registers listeners and poll last, and the
 * destructor removes them first.
 */
#include "gui/sequencer/KVTrackView.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
// A row's buttons: flat cells, each trimmed by a pixel where it meets its neighbour.
void setUp (KVButton& b, juce::Colour on, int top, int left, int right, int bottom)
{
    b.setShapeStyle ({ .shape = true,
                       .cornerSize = 0.0f,
                       .trimTop = top,
                       .trimLeft = left,
                       .trimRight = right,
                       .trimBottom = bottom,
                       .shapeColour = KVColours::sequencerBackground,
                       .onColour = on });
}

std::unique_ptr<KVTextButton> textButton (const juce::String& text, juce::Colour on, juce::Colour textOn, float size)
{
    auto b = std::make_unique<KVTextButton> (KVColours::editorBackground);
    setUp (*b, on, 0, 0, 0, 1);
    b->setButtonText (text);
    b->setTextStyle ({ .fontSize = size, .textOnColour = textOn });
    b->setClickingTogglesState (true);
    return b;
}
} // namespace

void KVTrackView::TrackToggle::paintButton (juce::Graphics& g, bool, bool down)
{
    // A button that toggles itself shows its state through the toggle alone; the others light up
    // while held down.
    const auto pressed = down && !getClickingTogglesState();
    paintShape (this, g, pressed);

    const auto w = getWidth(), h = getHeight();
    const auto strip = juce::jmin (w, (int)((float)w * 6.5f / 100.0f));
    const auto text = getButtonText();
    // "ALL" reads as 0 and falls back to the red strip, while "1" to "6" pick the track colours 0
    // to 5.
    const auto n = text.getIntValue();
    g.setColour (n >= 1 && n <= 6 ? KVColours::track[(size_t)n - 1] : KVColours::controlRed);
    // One pixel short at the bottom, in line with the trim the row buttons get from setUp; jmax
    // keeps the height from becoming -1.
    g.fillRect (0, 0, strip, juce::jmax (h, 1) - 1);

    g.setFont (KVFonts::bold ((float)h * getTextStyle().fontSize / 100.0f, text.length() >= 2 ? 0.1f : 0.0f));
    g.setColour (getToggleState() || pressed ? getTextStyle().textOnColour : getTextStyle().textColour);
    g.drawText (text, strip, 0, w - strip, h, juce::Justification::centred, true);
}

KVTrackView::KVTrackView (uint8_t t, KVEditorModel& m) : track (t), model (m)
{
    setInterceptsMouseClicks (false, true);
    const auto id = juce::String (track);

    number = std::make_unique<TrackToggle> (KVColours::editorBackground);
    setUp (*number, KVColours::trackActive[track], 0, 0, 1, 1);
    number->setButtonText (juce::String (track + 1));
    number->setTextStyle ({ .fontSize = 21.0f, .textOnColour = KVColours::textWhite });
    // The button does not toggle itself: it lights when activeTrackChanged reports the selection,
    // so it cannot disagree with the model.
    number->onClick = [this] { model.setActiveTrack ((uint8_t)(track + 1)); };
    number->onMouseDoubleClick = [this] { model.randomizeTrack (track); };

    solo = textButton ("S", KVColours::controlOn, KVColours::textActive, 35.0f);
    // KVSequencerPanel::onTrackButtonDrag reads the second letter and the number of these IDs, so
    // a changed ID would break dragging across rows.
    solo->setComponentID ("ts" + id);
    solo->onMouseDown = [this]
    {
        // Opened on press instead of click, so that changes made while dragging over other rows
        // belong to the same gesture.
        gesture = model.beginGesture();
        model.setTrackSetting (track, &KVEditorModel::TrackSettings::solo, solo->getToggleState());
    };

    mute = textButton ("M", KVColours::sequencerMuteOn, KVColours::textMuteOn, 35.0f);
    mute->setComponentID ("tm" + id);
    mute->onMouseDown = [this]
    {
        gesture = model.beginGesture();
        model.setTrackSetting (track, &KVEditorModel::TrackSettings::mute, mute->getToggleState());
    };

    lock = std::make_unique<KVDrawableButton> (KVColours::editorBackground);
    setUp (*lock, KVColours::sequencerBackground, 0, 1, 1, 1);
    lock->setImages (KVImages::get ("lock_off"), nullptr, nullptr, nullptr, KVImages::get ("lock_on"));
    lock->setImageStyle ({ .margin = 38 });
    lock->setClickingTogglesState (true);
    lock->setComponentID ("tl" + id);
    lock->onMouseDown = [this]
    {
        gesture = model.beginGesture();
        model.setDiceTrackLocked (track, lock->getToggleState());
    };

    erase = std::make_unique<KVDrawableButton> (KVColours::editorBackground);
    setUp (*erase, KVColours::sequencerBackground, 0, 0, 1, 1);
    // The third image is the held-down one: erase has no lasting state and shows "erase_on" just
    // while pressed.
    erase->setImages (KVImages::get ("erase_off"), nullptr, KVImages::get ("erase_on"));
    erase->setImageStyle ({ .margin = 40 });
    erase->setComponentID ("te" + id);
    erase->onMouseDown = [this]
    {
        gesture = model.beginGesture();
        model.clearTrack (track);
    };

    // One handler serves all four because they share the gesture member; without it the gesture
    // would stay open after the release.
    for (auto* b : std::initializer_list<KVButton*>{ solo.get(), mute.get(), lock.get(), erase.get() })
        b->onMouseUp = [this] { gesture.end(); };

    meter = std::make_unique<KVLevelIndicator>();

    for (auto* c : std::initializer_list<juce::Component*>{ number.get(), solo.get(), mute.get(), lock.get(),
                                                            erase.get(), meter.get() })
        addAndMakeVisible (c);

    // From here on callbacks may arrive, and they use the buttons and the meter without null
    // checks, so all of these have to exist by now.
    refresh();
    animator->addPoll (this, [this] { return pollLevel(); });
    // The casts choose the addListener overload and must be made in this class, since the listener
    // bases are private.
    model.addListener (static_cast<KVManagerListener*> (this));
    model.addListener (track, static_cast<KVTrackListener*> (this));
    model.addListener (track, static_cast<KVDiceTrackListener*> (this));
}

KVTrackView::~KVTrackView()
{
    // The model and the shared animator can outlive this row, so they have to let go of it before
    // its members are destroyed.
    model.removeListener (track, static_cast<KVDiceTrackListener*> (this));
    model.removeListener (track, static_cast<KVTrackListener*> (this));
    model.removeListener (static_cast<KVManagerListener*> (this));
    animator->removeTask (this);
}

void KVTrackView::refresh()
{
    const auto s = model.getTrackSettings (track);
    activeTrackChanged (model.getEditorState().activeTrack);
    solo->setToggleState (s.solo, juce::dontSendNotification);
    mute->setToggleState (s.mute, juce::dontSendNotification);
    lock->setToggleState (model.getDiceTrackSettings (track).locked, juce::dontSendNotification);
}

bool KVTrackView::pollLevel()
{
    const auto d = model.readDisplay();
    const auto l = d.meters[track];

    // The second argument is true when this track reaches 1.0 or when slot 6 or 7, past the six
    // tracks, does; those two therefore affect every row alike.
    return meter->setLevel (l, l >= 1.0f || d.meters[6] >= 1.0f || d.meters[7] >= 1.0f);
}

void KVTrackView::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 1000 by 60 each side gets 74 pixels: number 44 and solo over mute 30 on the left, lock
    // and erase 37 each on the right.
    const auto a = (int)((float)w * 7.4f / 100.0f);
    const auto b = juce::jmin (w, a);
    const auto r = juce::jmin (w - b, a);
    const auto half = h / 2;
    number->setBounds (0, 0, b - half, h);
    solo->setBounds (b - half, 0, half, half);
    // Mute takes h - half, so an odd height leaves no gap: 61 splits into 30 and 31.
    mute->setBounds (b - half, half, half, h - half);
    lock->setBounds (w - r, 0, r - r / 2, h);
    erase->setBounds (w - r / 2, 0, r / 2, h);
    // At least 2 pixels but no wider than the erase button: a width of 1600 gives 3. The meter
    // lies over that button's right edge and shows because it was added last.
    const auto m = juce::jmin (erase->getWidth(), (int)juce::jmax (2.0f, (float)w * 0.2f / 100.0f));
    meter->setBounds (erase->getRight() - m, erase->getY(), m, juce::jmax (erase->getHeight() - 1, 0));
}

void KVTrackView::activeTrackChanged (uint8_t t)
{
    // t counts from 1, with 0 for ALL, which leaves all the number buttons unlit.
    number->setToggleState (t == track + 1, juce::dontSendNotification);
}

void KVTrackView::soloChanged (uint8_t, bool on)
{
    // The track argument can be ignored, as this listener was added for its own track alone.
    solo->setToggleState (on, juce::dontSendNotification);
}

void KVTrackView::muteChanged (uint8_t, bool on)
{
    mute->setToggleState (on, juce::dontSendNotification);
}

void KVTrackView::diceTrackLockedChanged (uint8_t, bool on)
{
    lock->setToggleState (on, juce::dontSendNotification);
}
