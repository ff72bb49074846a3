/*
 * Builds the panel's controls, lays them out and paints the backgrounds behind them. The
 * constructor creates the controls, fills them from the model and then registers for its notices;
 * user input goes the other way, from the controls' handlers into the model. resized() splits the
 * height into the control row, the units and the unit bar, and hands the row to layoutDice() and
 * layoutRow(). paint() draws around the bounds set there and repeats some of the same proportions,
 * so a change to one has to suit both.
 */
#include "gui/editor/KVControlPanel.h"

#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "gui/editor/KVDensityBar.h"
#include "gui/editor/KVPitchBar.h"
#include "gui/editor/KVSequenceBar.h"
#include "shared/KVColours.h"

namespace
{
using KVLayout::percent;

// The panel's proportions, in percent of its width (W) or height (H) unless said otherwise.
namespace Share
{
    // Together with unitBar this leaves 27 percent of the height for the unit controllers and the
    // unit switch.
    constexpr float top = 49.0f;             // H: the dice and the control row
    constexpr float unitBar = 24.0f;         // H: the unit bar's frame at the bottom
    constexpr float margin = 1.7f;           // W: left and right
    // Has to stay larger than the 0.4 percent corner radius in paint(), or the corners meant to be
    // cut off at the panel's edge come into view.
    constexpr float frameOverhang = 1.0f;    // W: rounded frames start above or run below the panel
    constexpr float frameInset = 0.4f;       // W: the unit bar's inset in its frame
    constexpr float unitBarInset = 0.7f;     // W
    constexpr float diceMargin = 5.0f;       // H: above and below the dice
    constexpr float diceGap = 1.2f;          // W: between the dice and its neighbours
    constexpr float shadowGrowX = 0.5f;      // W
    constexpr float diceShadowGrowY = 5.0f;  // H
    constexpr float shadowGrowY = 8.0f;      // H
    constexpr float rowTop = 14.5f;          // H: the control row's top and bottom margin
    constexpr float rowInset = 2.8f;         // H: the row's controls inside it
    constexpr float modeSwitchExtra = 2.4f;  // W: the dice mode switch beyond two squares
    constexpr float rowGap = 1.4f;           // W
    constexpr float modeSwitch = 9.7f;       // W
    constexpr float mixerButton = 9.0f;      // W
    constexpr float lockButton = 60.0f;      // of the mode switch's width
    constexpr float lockResetButton = 30.0f; // of the mode switch's width
    constexpr float exportButton = 7.0f;     // W
    constexpr float counterStepper = 7.1f;   // W: the infinity and disintegration steppers
    constexpr float counterButton = 5.0f;    // W: their buttons
    constexpr float unitSwitch = 53.0f;      // of the height between the control row and the unit bar
} // namespace Share

std::unique_ptr<KVDrawableButton> imageButton (KVImageToggle key, bool toggles)
{
    return KVDrawableButton::withImages (key, toggles);
}

// The panel's button looks. A toggle shows its state as an inner indicator; the halves of a pill
// round only their outer corners.
const KVButton::ShapeStyle indicatorToggle{ .shape = true, .innerSize = 8.0f };
const KVButton::ShapeStyle pillLeftToggle{
    .shape = true, .innerSize = 8.0f, .roundTopRight = false, .roundBottomRight = false
};
const KVButton::ShapeStyle pillRight{ .shape = true, .roundTopLeft = false, .roundBottomLeft = false };

// Units without a bar class of their own get the plain KVUnitBar, which therefore has to be told
// its unit.
std::unique_ptr<KVUnitBar> makeUnitBar (KVEditorModel& model, KVUnitType unit)
{
    switch (unit)
    {
        case KVUnitType::sequencer:
            return std::make_unique<KVSequenceBar> (model);
        case KVUnitType::density:
            return std::make_unique<KVDensityBar> (model);
        case KVUnitType::pitch:
            return std::make_unique<KVPitchBar> (model);
        default:
            return std::make_unique<KVUnitBar> (model, unit);
    }
}

/** A toggle that reads as the left half of a pill, its counter the right half. */
std::unique_ptr<KVDrawableButton> counterToggle (KVImageToggle key)
{
    auto b = imageButton (key, true);
    b->setShapeStyle (pillLeftToggle);
    b->setImageStyle ({ .margin = 0 });
    return b;
}

// Starts with the shape of a free-standing toggle; a caller that joins the button to a neighbour
// replaces it, as buildTopRow() does for LOCK.
std::unique_ptr<KVTextButton> textToggle (const juce::String& text)
{
    auto b = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
    b->setButtonText (text);
    b->setShapeStyle (indicatorToggle);
    b->setClickingTogglesState (true);
    return b;
}

// Shadows reach beyond their buttons and over neighbouring controls, so mouse clicks have to pass
// through them.
std::unique_ptr<KVShadow> makeShadow()
{
    auto s = std::make_unique<KVShadow>();
    s->setInterceptsMouseClicks (false, false);
    return s;
}

/** A rounded box of `width` ending at `right`, narrowed by `e` on either side, full height. */
juce::Path pillPath (float right, float width, float e, float top, float height)
{
    juce::Path p;
    // The maximum keeps the width from going negative on a tiny panel. With right 100, width 40
    // and e 3 the box runs from 63 to 97; its corner radius of half the height makes the ends
    // round.
    const auto w = juce::jmax (0.0f, width - 2.0f * e);
    p.addRoundedRectangle (right - width + e, top, w, height, height / 2.0f);
    return p;
}
} // namespace

// activeUnit is read from the model first because buildUnits() shows that unit's bar. Listeners
// are registered last, so that a notice finds every control already built.
KVControlPanel::KVControlPanel (KVEditorModel& m) : model (m), activeUnit (m.getEditorState().activeUnit)
{
    // An opaque component must cover its whole area itself; the fillAll in paint() keeps that
    // promise.
    setOpaque (true);
    buildTopRow();
    buildUnits();
    buildDice();
    buildCounters();

    exportButton = textToggle ("EXPORT");
    addAndMakeVisible (*exportButton);

    resetButton = imageButton ("reset", false);
    resetButton->setImageStyle ({ .margin = 36 });
    resetButton->onClick = [this] { model.resetPatternAndDice(); };
    addAndMakeVisible (*resetButton);

    // The callback holds a SafePointer instead of a bare this, so a call that arrives after the
    // panel is deleted does nothing.
    model.setLoopCallback (
        [safe = juce::Component::SafePointer<KVControlPanel> (this)]
        {
            if (safe != nullptr)
                safe->loopStarted();
        });

    // Each cast names the listener interface being registered, as the panel implements several.
    // The destructor has to remove the same set, including the one registration for each of the
    // six tracks.
    model.addListener (static_cast<KVManagerListener*> (this));
    model.addListener (static_cast<KVPlayheadListener*> (this));
    model.addListener (static_cast<KVDiceListener*> (this));
    for (int t = 0; t < 6; ++t)
        model.addListener (t, static_cast<KVDiceTrackListener*> (this));
}

KVControlPanel::~KVControlPanel()
{
    for (int t = 0; t < 6; ++t)
        model.removeListener (t, static_cast<KVDiceTrackListener*> (this));
    model.removeListener (static_cast<KVManagerListener*> (this));
    model.removeListener (static_cast<KVPlayheadListener*> (this));
    model.removeListener (static_cast<KVDiceListener*> (this));
    // Stops loop notices in the same way as the listeners above, before the controls they would
    // update are destroyed.
    model.setLoopCallback (nullptr);

    // The desktop's animator is shared and outlives the panel. Passing false leaves a bar where it
    // is instead of jumping it to the end of its animation.
    for (auto& bar : unitBars)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (bar.get(), false);

    // A component does not own its look-and-feel, and diceButtonLAF is a member of this panel, so
    // both buttons let go of it before teardown.
    diceButton->setLookAndFeel (nullptr);
    momentaryButton->setLookAndFeel (nullptr);
}

void KVControlPanel::buildTopRow()
{
    modeSwitch = std::make_unique<KVSwitch> (
        juce::StringArray{ "PLAYBACK", "PERFORMANCE" },
        std::vector<KVSwitch::ImagePair>{
            { KVImages::get ("mode_playback_off"), KVImages::get ("mode_playback_on") },
            { KVImages::get ("mode_performance_off"), KVImages::get ("mode_performance_on") } });
    // Set before onChange is assigned, so showing the model's mode cannot write it back. Option 0
    // is playback, 1 is performance.
    modeSwitch->setSelectedOption (model.getTransport().performanceMode ? 1 : 0, false);
    modeSwitch->onChange = [this] (uint8_t option)
    {
        // The keys are released before the mode changes, in either direction, so the release still
        // happens under the old mode.
        model.releasePerformanceKeys();
        model.setPerformanceMode (option != 0);
    };
    addAndMakeVisible (*modeSwitch);

    // MIXER, like EXPORT, only toggles here; the panel gives it no click handler.
    mixerButton = imageButton ("mixer", true);
    mixerButton->setLabel ("MIXER");
    mixerButton->setImageStyle ({ .offsetX = -8 }); // keeps the icon clear of the label
    mixerButton->setShapeStyle (indicatorToggle);
    addAndMakeVisible (*mixerButton);

    lockButton = textToggle ("LOCK");
    // Replaces the shape set by textToggle(): LOCK is the left half of a pill whose right half is
    // lockResetButton.
    lockButton->setShapeStyle (pillLeftToggle);
    lockButton->setToggleState (model.getDiceSettings().lockMode, juce::dontSendNotification);
    // A toggling button has already flipped its state when onClick runs, so the model receives the
    // new value. The disintegration and infinity toggles rely on the same order.
    lockButton->onClick = [this] { model.setLockMode (lockButton->getToggleState()); };
    addAndMakeVisible (*lockButton);

    lockResetButton = imageButton ("reset", false);
    lockResetButton->setShapeStyle (pillRight);
    lockResetButton->setImageStyle ({ .offsetX = -5 });
    lockResetButton->onClick = [this] { model.resetLocks(); };
    addAndMakeVisible (*lockResetButton);
}

void KVControlPanel::buildUnits()
{
    for (int i = 0; i < 6; ++i)
    {
        // i is the position on screen, not the unit's code. Controllers and bars share this index,
        // so entry i of both arrays belongs to the same unit.
        const auto unit = kvUnitAtDisplayIndex (i);
        auto& controller = unitControllers[(size_t)i];
        controller = std::make_unique<KVUnitController> (model, unit);
        controller->activeButton->onMouseDrag = [this, i] (const juce::MouseEvent& e) { dragActive (i, e); };
        addAndMakeVisible (*controller);

        unitBars[(size_t)i] = makeUnitBar (model, unit);
        // Added hidden: all six bars occupy the same place, and only the active unit's bar is made
        // visible below.
        addChildComponent (*unitBars[(size_t)i]);
    }

    // kvDisplayIndex has to undo kvUnitAtDisplayIndex, or the bar of another unit would be shown.
    unitBars[(size_t)kvDisplayIndex (activeUnit)]->setVisible (true);

    unitSwitch = std::make_unique<KVUnitSwitch> (model);
    unitSwitch->onPress = [this] { closeOpenPage(); };
    addAndMakeVisible (*unitSwitch);
}

void KVControlPanel::buildDice()
{
    const auto dice = model.getDiceSettings();

    // Siblings paint in the order they are added, so each shadow is added before its button and
    // ends up beneath it.
    diceModeShadowN = makeShadow();
    diceModeShadowR = makeShadow();
    addAndMakeVisible (*diceModeShadowN);
    addAndMakeVisible (*diceModeShadowR);

    diceModeSwitch = std::make_unique<KVDiceModeSwitch> (
        juce::StringArray{ "N", "R" },
        std::vector<KVSwitch::ImagePair>{
            { KVImages::get ("dice_mode_normal_off"), KVImages::get ("dice_mode_normal_on") },
            { KVImages::get ("dice_mode_remix_off"), KVImages::get ("dice_mode_remix_on") } });
    // paint() draws the two circles behind this switch; an opaque switch would keep them from
    // being seen.
    diceModeSwitch->setOpaque (false);
    diceModeSwitch->setStyle ({ .slide = false });
    // The option's index is converted to and from the mode, so the order N, R has to follow the
    // order of KVDiceMode.
    diceModeSwitch->setSelectedOption ((uint8_t)kvIndex (dice.mode), false);
    diceModeSwitch->onChange = [this] (uint8_t mode) { model.setDiceMode (kvCode<KVDiceMode> (mode)); };
    addAndMakeVisible (*diceModeSwitch);

    diceShadow = makeShadow();
    addAndMakeVisible (*diceShadow);
    diceButton = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
    diceButton->setLookAndFeel (&diceButtonLAF);
    diceButton->onClick = [this] { model.randomize(); };
    // Runs on hover changes too, hence the test for buttonDown. It also runs when the momentary
    // button passes its state on, so pressing that one starts the cascade as well.
    diceButton->onStateChange = [this]
    {
        if (diceButton->getState() == juce::Button::buttonDown)
            pressCascade();
    };
    addAndMakeVisible (*diceButton);

    momentaryShadow = makeShadow();
    addAndMakeVisible (*momentaryShadow);
    momentaryButton = imageButton ("momentary", false);
    momentaryButton->setImageStyle ({ .margin = 35 });
    momentaryButton->setLookAndFeel (&diceButtonLAF);
    momentaryButton->onMouseDown = [this] { model.setMomentaryDiceDown (true); };
    momentaryButton->onMouseUp = [this] { model.setMomentaryDiceDown (false); };
    // Mirrors hover and press onto the big dice so that both look pressed together. setState
    // changes the look and notifies onStateChange but is not a click, so randomize() is not called
    // by it.
    momentaryButton->onStateChange = [this] { diceButton->setState (momentaryButton->getState()); };
    addAndMakeVisible (*momentaryButton);
}

void KVControlPanel::buildCounters()
{
    const auto dice = model.getDiceSettings();

    disintegrationButton = counterToggle ("disintegration");
    disintegrationButton->setToggleState (dice.disintegrationActive, juce::dontSendNotification);
    disintegrationButton->onClick = [this] { model.setDisintegrationActive (disintegrationButton->getToggleState()); };
    addAndMakeVisible (*disintegrationButton);

    disintegrationStepper = std::make_unique<KVDynamicStepper> (model);
    // shownFactor keeps the display within 1 to 16: a stored 0 shows as 1 and a stored 20 as 16.
    // As the handler is assigned afterwards, the clamped value is not written to the model from
    // here.
    disintegrationStepper->setValue (shownFactor (dice.disintegrationFactor));
    disintegrationStepper->onValueChange = [this] (int v) { model.setDisintegrationFactor ((uint8_t)v); };
    // The loop counter is requested only while disintegration is on and the transport plays.
    disintegrationStepper->setDynamic (dice.disintegrationActive && isPlaying(),
                                       juce::String (dice.disintegrationCounter));
    addAndMakeVisible (*disintegrationStepper);

    infinityButton = counterToggle ("infinity");
    infinityButton->onClick = [this] { model.setInfinityActive (infinityButton->getToggleState()); };
    addAndMakeVisible (*infinityButton);

    infinityStepper = std::make_unique<KVDynamicStepper> (model);
    infinityStepper->onValueChange = [this] (int v) { model.setInfinityFactor ((uint8_t)v); };
    addAndMakeVisible (*infinityStepper);

    // The infinity pair gets no starting values above, unlike disintegration. This call comes last
    // because it needs both the button and the stepper to exist.
    showInfinityTarget (true);
}

//==============================================================================
// Painting and layout

void KVControlPanel::paint (juce::Graphics& g)
{
    const auto W = (float)getWidth(), H = (float)getHeight();
    const auto corner = W * 0.4f / 100.0f;
    const auto T = (float)juce::jmin (getHeight(), percent (H, Share::top));
    const auto B = (float)juce::jmin (getHeight(), percent (H, Share::unitBar));

    g.fillAll (KVColours::editorBackground);

    g.setColour (KVColours::panelBackground);
    // The frame starts above the panel, so its upper corners are clipped and only the lower ones
    // look round. At a width of 1000 the corner radius is 4 and the overhang 10.
    const auto above = (float)percent (W, Share::frameOverhang);
    g.fillRoundedRectangle (0.0f, -above, W, T + above, corner);
    g.fillRoundedRectangle (resetButton->getBounds().toFloat(), corner);

    g.setColour (KVColours::controlLight);
    g.fillEllipse (diceButton->getBounds().toFloat());
    g.fillEllipse (momentaryButton->getBounds().toFloat());

    // One circle sits at the right end of each half of the switch. For a switch 104 wide and 40
    // high, a and b are both 40, and the circles span 12 to 52 and 64 to 104. In a narrow switch
    // they become ellipses.
    const auto s = diceModeSwitch->getBounds().toFloat();
    const auto a = juce::jmin (s.getWidth() / 2.0f, s.getHeight());
    const auto b = juce::jmin (s.getWidth(), s.getHeight());
    g.fillEllipse (s.getX() + s.getWidth() / 2.0f - a, s.getY(), a, s.getHeight());
    g.fillEllipse (s.getRight() - b, s.getY(), b, s.getHeight());

    // The unit bar's frame: a controlActive band under a panelBackground inset.
    g.setColour (KVColours::controlActive);
    // Runs below the panel for the same reason that the upper frame starts above it: the lower
    // corners are cut off.
    g.fillRoundedRectangle (0.0f, H - B, W, B + (float)percent (W, Share::frameOverhang), corner);
    const auto m = (float)percent (W, Share::frameInset);
    g.setColour (KVColours::panelBackground);
    g.fillRoundedRectangle (m, H - B + m, juce::jmax (0.0f, W - 2.0f * m), juce::jmax (0.0f, B - 2.0f * m),
                            W * 0.3f / 100.0f);
}

// T is the height of the dice area, mx and IR the left and right edges inside the margins, and IW
// the width between them. The dice is placed first, since its neighbours are positioned from its
// edges.
void KVControlPanel::layoutDice (int T, int mx, int IW, int IR)
{
    const auto W = (float)getWidth(), H = (float)getHeight();
    const auto my = percent (H, Share::diceMargin);
    const auto growX = percent (W, Share::shadowGrowX);
    const auto gap = percent (W, Share::diceGap);

    const auto S = juce::jmax (0, T - 2 * my);
    // Centres a square between the margins. For a panel of 1000 by 200, T is 98, my 10, mx 17 and
    // IW 966, so the dice is 78 wide and runs from x 461 to 539, around the middle at 500.
    diceButton->setBounds (mx + (IW - T) / 2 + my, my, S, S);
    const auto dice = diceButton->getBounds();

    diceShadow->setBounds (dice.expanded (growX, percent (H, Share::diceShadowGrowY)));
    const auto e = (float)dice.getHeight() * 7.5f / 100.0f;
    const auto ey = H * 2.0f / 100.0f;
    // The path is in the shadow component's own coordinates, so the dice's rectangle is shifted by
    // the shadow's origin. The shadow's bounds are larger than the dice while the path is a little
    // smaller.
    const auto inShadow = dice.toFloat().translated ((float)-diceShadow->getX(), (float)-diceShadow->getY());
    const auto path = inShadow.reduced (e, ey);
    diceShadow->path.clear();
    diceShadow->path.addRoundedRectangle (path, path.getHeight() / 2.0f);
    // The path is a plain member, so changing it triggers no redraw, and setBounds repaints only
    // when the bounds really change.
    diceShadow->repaint();

    const auto y0 = percent (H, Share::rowTop);
    const auto SH = juce::jmax (0, T - 2 * y0);
    const auto x0 = juce::jmin (dice.getX(), mx);
    // F is the free width left of the dice after the gap, never below 0. In the 1000 by 200 panel
    // it is 432; the switch takes 104 of it and is pushed right, to x 345 to 449, which leaves the
    // gap of 12 before the dice.
    const auto F = juce::jmax (0, juce::jmax (0, dice.getX() - mx) - gap);
    const auto SW = juce::jmin (F, 2 * SH + percent (W, Share::modeSwitchExtra));
    diceModeSwitch->setBounds (x0 + F - SW, y0, SW, SH);

    const auto sw = diceModeSwitch->getBounds().toFloat();
    const auto growY = percent (H, Share::shadowGrowY);
    const auto half = juce::jmin (sw.getWidth(), sw.getWidth() * 50.0f / 100.0f);
    const auto es = sw.getHeight() * 7.5f / 100.0f;
    diceModeShadowN->setBounds (diceModeSwitch->getBounds().withWidth ((int)half).expanded (growX, growY));
    diceModeShadowR->setBounds (
        juce::Rectangle<float> (sw.getX() + half, sw.getY(), sw.getWidth() - half, sw.getHeight())
            .toNearestIntEdges()
            .expanded (growX, growY));

    // These widths place each pill where paint() draws the circle of that half, so the two
    // calculations have to change together. The pills are right-aligned in their halves and
    // narrowed by es on either side.
    const auto a = juce::jmin (half, sw.getHeight());
    const auto b = juce::jmin (sw.getWidth() - half, sw.getHeight());
    diceModeShadowN->path = pillPath (sw.getX() + half - (float)diceModeShadowN->getX(), a, es,
                                      sw.getY() - (float)diceModeShadowN->getY(), sw.getHeight());
    diceModeShadowR->path = pillPath (sw.getRight() - (float)diceModeShadowR->getX(), b, es,
                                      sw.getY() - (float)diceModeShadowR->getY(), sw.getHeight());
    diceModeShadowN->repaint();
    diceModeShadowR->repaint();

    const auto R = dice.getRight();
    // Mirrors the other side: a gap after the dice, then at most a square of the row's height.
    // When the space up to the right margin runs out, the width shrinks to 0.
    momentaryButton->setBounds (R + gap, y0, juce::jmin (SH, juce::jmax (0, juce::jmax (0, IR - R) - gap)), SH);
    const auto mom = momentaryButton->getBounds();
    momentaryShadow->setBounds (mom.expanded (growX, growY));
    momentaryShadow->path = pillPath ((float)(mom.getRight() - momentaryShadow->getX()), (float)mom.getWidth(),
                                      (float)mom.getHeight() * 7.5f / 100.0f,
                                      (float)(mom.getY() - momentaryShadow->getY()), (float)mom.getHeight());
    momentaryShadow->repaint();
}

// Fills the row from both ends out of one shared budget. The left group is served first, so on a
// panel too narrow for everything the controls placed last, nearest the middle on the right, lose
// their width first.
void KVControlPanel::layoutRow (int y, int h, int mx, int IW, int IR)
{
    const auto W = (float)getWidth();
    const auto gap = percent (W, Share::rowGap);
    // The dice group in the middle is not subtracted; the shares have to keep clear of it. At 1000
    // by 200 the left group ends at about 319, before the dice mode switch at 345.
    auto remaining = IW;
    auto x = mx;

    // Each control and gap takes the smaller of its share and the width still free.
    const auto take = [&remaining] (int want)
    {
        const auto got = juce::jmax (0, juce::jmin (remaining, want));
        remaining -= got;
        return got;
    };
    const auto fromLeft = [&] (juce::Component* c, int want)
    {
        // A null component stands for a gap: it uses up width and moves x, but places nothing.
        const auto w = take (want);
        if (c != nullptr)
            c->setBounds (x, y, w, h);
        x += w;
    };

    fromLeft (modeSwitch.get(), percent (W, Share::modeSwitch));
    fromLeft (nullptr, gap);
    fromLeft (mixerButton.get(), percent (W, Share::mixerButton));
    fromLeft (nullptr, gap);
    // Read only after modeSwitch has its bounds: LOCK and its reset are sized from the width it
    // really got, so they shrink along with it.
    const auto modeWidth = (float)modeSwitch->getWidth();
    fromLeft (lockButton.get(), percent (modeWidth, Share::lockButton));
    fromLeft (lockResetButton.get(), percent (modeWidth, Share::lockResetButton));

    auto right = IR;
    const auto fromRight = [&] (juce::Component* c, int want)
    {
        const auto w = take (want);
        right -= w;
        if (c != nullptr)
            c->setBounds (right, y, w, h);
    };

    // Placed from the right edge inwards, so the calls run in reverse of what is seen. Each
    // stepper comes before its button, which puts the button on its left and completes the pill.
    fromRight (exportButton.get(), percent (W, Share::exportButton));
    fromRight (nullptr, gap);
    fromRight (infinityStepper.get(), percent (W, Share::counterStepper));
    fromRight (infinityButton.get(), percent (W, Share::counterButton));
    fromRight (nullptr, gap);
    fromRight (disintegrationStepper.get(), percent (W, Share::counterStepper));
    fromRight (disintegrationButton.get(), percent (W, Share::counterButton));
}

void KVControlPanel::resized()
{
    const auto Wi = getWidth(), Hi = getHeight();
    const auto W = (float)Wi, H = (float)Hi;
    // T, M and B add up to the full height, each limited to what the ones before it left. At a
    // height of 200 they are 98, 54 and 48.
    const auto T = juce::jmin (Hi, percent (H, Share::top));
    const auto L = Hi - T;
    const auto B = juce::jmin (L, percent (H, Share::unitBar));
    const auto M = L - B;

    const auto mx = percent (W, Share::margin);
    const auto IW = juce::jmax (0, Wi - 2 * mx);
    const auto IR = IW + mx;

    layoutDice (T, mx, IW, IR);

    const auto y0 = percent (H, Share::rowTop);
    const auto SH = juce::jmax (0, T - 2 * y0);
    const auto v = percent (H, Share::rowInset);
    layoutRow (y0 + v, juce::jmax (0, SH - 2 * v), mx, IW, IR);

    const auto a = percent (W, Share::unitBarInset), m = percent (W, Share::frameInset);
    // Hidden bars are laid out too, so showing another unit needs no new layout. T + M equals the
    // height less B, which puts the bar inside the frame that paint() draws.
    for (auto& bar : unitBars)
        bar->setBounds (a, T + M + m, juce::jmax (0, Wi - 2 * a), juce::jmax (0, B - 2 * m));

    // The two pixels taken off leave a line of background above and below the units area; a third
    // line separates the controllers from the unit switch.
    const auto MH = juce::jmax (0, M - 2);
    const auto US = juce::jmin (MH, percent ((float)MH, Share::unitSwitch));
    const auto CH = MH - US;
    const auto n = (int)unitControllers.size();
    // About 3.2 percent of the width is kept for the reset button, which also gets what the
    // rounding down leaves over. At a width of 1000, u is 161, the six units take 966 and the
    // button gets 34.
    const auto u = juce::jmax (0, (int)((W - W * 3.2f / 100.0f) / (float)n));
    const auto UW = juce::jmin (Wi, n * u);

    resetButton->setBounds (UW, T + 1, juce::jmax (0, Wi - UW), MH);
    unitSwitch->setBounds (0, T + CH + 2, UW, juce::jmax (0, US - 1));

    auto left = 0;
    for (auto& controller : unitControllers)
    {
        const auto w = juce::jmin (u, UW - left);
        // One pixel of each share stays free as a divider, so a share of 161 gives a controller
        // 160 wide. Raising w to at least 1 first keeps the width from becoming -1 when no room is
        // left.
        controller->setBounds (left, T + 1, juce::jmax (w, 1) - 1, CH);
        left += w;
    }
}
