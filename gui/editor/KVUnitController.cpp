/*
 * Drives one unit's dice, reset and active buttons and flashes an image over the dice button.
 * Clicks go to the model, and its notices set the active switch without running the click handler.
 * The sequencer unit follows the global dice settings; other units follow the six tracks and the
 * track selection, and the destructor repeats that split. Flashes share two fields: pendingBlinks
 * holds the ticks left for each delayed flash, and fadeTick counts the current fade, with -1 for
 * none. blink fills them and tickBlink works them off.
 */
#include "gui/editor/KVUnitController.h"

#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
std::unique_ptr<KVDrawableButton> imageButton (KVImageToggle key, bool toggles)
{
    return KVDrawableButton::withImages (key, toggles);
}
} // namespace

void KVUnitController::BlinkImage::paint (juce::Graphics& g)
{
    // The fill hides the dice button's own image beneath, which shows through again as the flash
    // fades.
    g.fillAll (KVColours::panelBackground);

    if (auto* image = KVImages::get ("dice3_on"))
    {
        const auto m = (int)((float)getHeight() * 25.0f / 100.0f);
        image->drawWithin (g, getLocalBounds().reduced (m).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
}

KVUnitController::KVUnitController (KVEditorModel& m, KVUnitType unit)
    : unitType (unit), diceButton (imageButton ("dice3", false)), resetButton (imageButton ("reset", false)),
      activeButton (imageButton ("active", true)), model (m)
{
    setOpaque (true);
    addAndMakeVisible (*diceButton);
    addAndMakeVisible (*resetButton);
    addAndMakeVisible (*activeButton);
    // The flash lies over the dice button, so it must let clicks through.
    blinkImage.setInterceptsMouseClicks (false, false);
    addChildComponent (blinkImage);

    // All tracks selected: track 1's switch shows until a notice says otherwise.
    const auto track = juce::jmax (1, (int)model.getEditorState().activeTrack) - 1;
    const bool on = unitType == KVUnitType::sequencer
                        ? model.getDiceSettings().sequenceActive
                        : model.getDiceTrackSettings (track).active[(size_t)kvIndex (unitType)];
    activeButton->setToggleState (on, juce::dontSendNotification);

    diceButton->onClick = [this] { model.diceUnit (unitType); };
    resetButton->onClick = [this] { model.resetUnit (unitType); };
    activeButton->onClick = [this]
    {
        // The step stays open for a drag until the release. A click from code has no release: its
        // step closes once the click is over, unless a mouse press took it over meanwhile.
        activeGesture = model.beginGesture();
        model.setUnitDiceActive (unitType, activeButton->getToggleState());
        closeWithoutPress = true;
        // The call runs after the current message, when this component may already be gone, hence
        // the safe pointer.
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<KVUnitController> (this)]
            {
                if (safe != nullptr && safe->closeWithoutPress)
                    safe->activeGesture.end();
            });
    };
    // A press arriving before the queued call clears the flag, so that call leaves the gesture
    // open and the release ends it.
    activeButton->onMouseDown = [this] { closeWithoutPress = false; };
    activeButton->onMouseUp = [this] { activeGesture.end(); };

    if (unitType == KVUnitType::sequencer)
    {
        model.addListener (static_cast<KVDiceListener*> (this));
    }
    else
    {
        model.addListener (static_cast<KVManagerListener*> (this));
        for (int t = 0; t < 6; ++t)
            model.addListener (t, static_cast<KVDiceTrackListener*> (this));
    }
}

KVUnitController::~KVUnitController()
{
    if (unitType == KVUnitType::sequencer)
    {
        model.removeListener (static_cast<KVDiceListener*> (this));
    }
    else
    {
        model.removeListener (static_cast<KVManagerListener*> (this));
        for (int t = 0; t < 6; ++t)
            model.removeListener (t, static_cast<KVDiceTrackListener*> (this));
    }

    // The task captures this object and is keyed by blinkImage, so it must be removed before
    // either is destroyed.
    animator->removeTask (&blinkImage);
}

void KVUnitController::diceSequenceActiveChanged (bool on)
{
    if (unitType == KVUnitType::sequencer)
        activeButton->setToggleState (on, juce::dontSendNotification);
}

void KVUnitController::activeTrackChanged (uint8_t track)
{
    if (unitType != KVUnitType::sequencer && track >= 1 && track <= 6)
        activeButton->setToggleState (model.getDiceTrackSettings (track - 1).active[(size_t)kvIndex (unitType)],
                                      juce::dontSendNotification);
}

void KVUnitController::diceTrackActiveChanged (uint8_t track, KVUnitType unit, bool on)
{
    // The notice's track counts from 0 and the selection from 1, so selection 3 matches track 2.
    // With all tracks selected, the latest notice from any track is shown.
    const auto selected = model.getEditorState().activeTrack;

    if (unit == unitType && (selected == 0 || track + 1 == selected))
        activeButton->setToggleState (on, juce::dontSendNotification);
}

//==============================================================================
// Blink

void KVUnitController::blink (int delayMs)
{
    if (delayMs <= 0)
        showFlash();
    else
        pendingBlinks.push_back ((delayMs + vek::Animator::periodMs - 1) / vek::Animator::periodMs);

    // showFlash drops a flash that cannot be seen, so there may be nothing to animate.
    if (!pendingBlinks.empty() || fadeTick >= 0)
        animator->addTask (&blinkImage, [this] { return tickBlink(); });
}

void KVUnitController::showFlash()
{
    blinkImage.setAlpha (1.0f);
    blinkImage.setVisible (true);
    fadeTick = 0;

    // A hidden component never counts as showing, so it is made visible before this test. If it is
    // still not showing, the flash is dropped.
    if (!blinkImage.isShowing())
    {
        blinkImage.setVisible (false);
        fadeTick = -1;
    }
}

bool KVUnitController::tickBlink()
{
    // The fade advances before the delays are counted, so a flash started in this tick keeps full
    // opacity until the next one.
    if (fadeTick >= 0)
    {
        ++fadeTick;
        const auto alpha = 1.0f - (float)(fadeTick * vek::Animator::periodMs) / (float)blinkMs;

        if (alpha > 0.0f)
        {
            blinkImage.setAlpha (alpha);
        }
        else
        {
            blinkImage.setVisible (false);
            fadeTick = -1;
        }
    }

    for (auto it = pendingBlinks.begin(); it != pendingBlinks.end();)
    {
        // Several delays can run out in one tick; each restarts the same fade. erase returns the
        // next entry, so the loop does not advance again.
        if (--*it > 0)
        {
            ++it;
            continue;
        }

        it = pendingBlinks.erase (it);
        showFlash();
    }

    return !pendingBlinks.empty() || fadeTick >= 0;
}

//==============================================================================

void KVUnitController::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::editorBackground);

    // The corner radius follows the parent's width, so controllers in one parent share it whatever
    // their own widths.
    const auto parentWidth = getParentComponent() != nullptr ? getParentComponent()->getWidth() : getWidth();
    g.setColour (KVColours::panelBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float)parentWidth * 0.3f / 100.0f);

    const auto h = (float)getHeight();
    g.setColour (KVColours::controlMid);
    // The separators follow the reset button's edges and cover the middle half of the height.
    for (const auto x : { resetButton->getX(), resetButton->getRight() })
        g.fillRect ((float)x - 0.5f, h * 25.0f / 100.0f, 1.0f, h * 50.0f / 100.0f);
}

void KVUnitController::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto a = juce::jmin (w / 3, w);
    const auto b = juce::jmin (w / 3, w - a);
    diceButton->setBounds (0, 0, a, h);
    activeButton->setBounds (w - b, 0, b, h);
    // Reset takes what the rounding leaves: a width of 100 splits into 33, 34 and 33.
    resetButton->setBounds (a, 0, w - a - b, h);
    const auto m = (int)((float)h * 5.0f / 100.0f);
    // This reads the dice button's bounds, so it must come after they are set.
    blinkImage.setBounds (diceButton->getBounds().reduced (m));
}
