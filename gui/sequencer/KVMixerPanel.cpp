/*
 * Builds and lays out the mixer page and keeps it in step with the model. Edits on the buttons and
 * steppers are written to the model; its notices then set the toggles, the pan steppers and the
 * volumes array, without sending anything back from the buttons. Meter levels take another path:
 * while the page is visible, a poll on the shared animator reads them from the model. Both the
 * poll and the listeners refer to the page, so the destructor removes them.
 */
#include "gui/sequencer/KVMixerPanel.h"

#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

namespace
{
using KVLayout::percent;
} // namespace

//==============================================================================
KVMixerPanel::KVMixerPanel (KVEditorModel& m)
    : KVOverlayPage (KVColours::sequencerBackground, KVColours::controlDark), model (m)
{
    for (auto t : KVGlobal::allTracks)
        buildTrack (t);

    // buildTrack() made meters 0-5; these last two are the master's left and right.
    for (size_t i = 6; i < meters.size(); ++i)
    {
        meters[i] = std::make_unique<LevelIndicator>();
        addAndMakeVisible (*meters[i]);
    }

    reset = std::make_unique<KVTextButton> (KVColours::sequencerBackground);
    reset->setButtonText ("RESET");
    reset->setShapeStyle ({ .shape = true, .marginY = 15.0f, .shapeColour = KVColours::controlDark });
    reset->setTextStyle (
        { .fontSize = 27.0f, .textColour = KVColours::textActive, .textOnColour = KVColours::textGrey });
    reset->onClick = [this] { model.resetMixer(); };
    addAndMakeVisible (*reset);

    // Notices report only later changes, so the starting volume is read here, as buildTrack() does
    // for the tracks. Listening begins last because the notice handlers use the children without
    // checking for null.
    volumes[0] = model.getSequencerSettings().masterVolume;
    model.addListener (static_cast<KVSequencerListener*> (this));
    for (auto t : KVGlobal::allTracks)
        model.addListener (t, static_cast<KVTrackListener*> (this));
}

void KVMixerPanel::visibilityChanged()
{
    // The meters poll only while the page is open: a hidden page reads nothing and costs the
    // clock nothing.
    if (!isVisible())
    {
        animator->removeTask (this);
        return;
    }

    // isShowing() is also false when a parent is hidden or the window is minimised, which
    // visibilityChanged() does not report for this page; the meters are then not read.
    animator->addPoll (this, [this] { return isShowing() && pollMeters(); });
}

KVMixerPanel::~KVMixerPanel()
{
    animator->removeTask (this);
    model.removeListener (static_cast<KVSequencerListener*> (this));
    for (auto t : KVGlobal::allTracks)
        model.removeListener (t, static_cast<KVTrackListener*> (this));
}

// Makes a solo or mute button that already shows the model's state. The mouse handlers run one
// gesture from press to release, so changes made by dragging on from the button belong to the same
// undo step.
std::unique_ptr<KVTextButton> KVMixerPanel::makeTrackButton (int track, bool isSolo)
{
    auto b = std::make_unique<KVTextButton> (KVColours::sequencerBackground);
    const auto settings = model.getTrackSettings (track);
    b->setButtonText (isSolo ? "S" : "M");
    b->setShapeStyle ({ .shape = true,
                        .square = true,
                        .marginY = 12.0f,
                        .shapeColour = KVColours::controlDark,
                        .onColour = isSolo ? KVColours::controlOn : KVColours::sequencerMuteOn });
    b->setTextStyle ({ .fontSize = 35.0f, .textOnColour = isSolo ? KVColours::textActive : KVColours::textMuteOn });
    b->setClickingTogglesState (true);
    b->setToggleState (isSolo ? settings.solo : settings.mute, juce::dontSendNotification);
    b->setComponentID ((isSolo ? "ts" : "tm") + juce::String (track));

    // The handler lives inside the button it points to, so the raw pointer stays valid for as long
    // as the handler can run.
    auto* raw = b.get();
    b->onMouseDown = [this, raw, track, isSolo]
    {
        // The press opens the step that a drag across the other columns joins.
        gesture = model.beginGesture();
        // Writes the toggle state as it stands at this moment, so the button must have flipped
        // before this handler is called.
        if (isSolo)
            model.setTrackSetting ((uint8_t)track, &KVEditorModel::TrackSettings::solo, raw->getToggleState());
        else
            model.setTrackSetting ((uint8_t)track, &KVEditorModel::TrackSettings::mute, raw->getToggleState());
    };
    // JUCE keeps sending a drag to the button that was pressed, so the event is converted to page
    // coordinates before the page's mouseDrag() looks for the column under it.
    b->onMouseDrag = [this] (const juce::MouseEvent& e) { mouseDrag (e.getEventRelativeTo (this)); };
    b->onMouseUp = [this] { gesture.end(); };
    return b;
}

void KVMixerPanel::buildTrack (int t)
{
    const auto i = (size_t)t;
    // The recolouring replaces the grey for good, so each track tints its own copy and the source
    // drawing keeps its grey for the next one.
    icons[i] = KVImages::get ("sample")->createCopy();
    icons[i]->replaceColour (KVColours::controlGrey, KVColours::track[i]);

    solo[i] = makeTrackButton (t, true);
    addAndMakeVisible (*solo[i]);
    mute[i] = makeTrackButton (t, false);
    addAndMakeVisible (*mute[i]);

    auto& p = *(pan[i] = std::make_unique<KVStepper> (model, juce::Range<int> (-50, 50), true, true, true, true, 3,
                                                      "0123456789LCRlcr+-"));
    p.setStyle ({ .backgroundColour = KVColours::sequencerBackground,
                  .shapeColour = KVColours::controlDark,
                  .shapeMarginX = 100.0f,
                  .shapeMarginY = 12.0f,
                  .fontHeight = 35.0f });
    p.textFromValue = panToText;
    p.valueFromText = panFromText;
    const auto settings = model.getTrackSettings (t);
    // onValueChange is assigned only below, so showing the starting pan cannot write it back to
    // the model.
    p.setValue (settings.pan);
    // Shifted by one because volumes[0] is the master.
    volumes[i + 1] = settings.volume;
    p.onValueChange = [this, t] (int v)
    { model.setTrackSetting ((uint8_t)t, &KVEditorModel::TrackSettings::pan, (int8_t)v); };
    addAndMakeVisible (p);

    meters[i] = std::make_unique<LevelIndicator>();
    addAndMakeVisible (*meters[i]);
}

KVMixerPanel::LevelIndicator& KVMixerPanel::getMeter (int index)
{
    // An index out of range gives the nearest meter: -1 the first, 9 the last.
    return *meters[(size_t)juce::jlimit (0, 7, index)];
}

juce::String KVMixerPanel::panToText (int value)
{
    if (value == 0)
        return "C";
    return (value < 0 ? "L" : "R") + juce::String (std::abs (value));
}

int KVMixerPanel::panFromText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.startsWithIgnoreCase ("C"))
        return 0;
    // "l30" gives -30, while "R12" and a bare "12" give 12. Text that does not end in a digit
    // gives 0, the centre.
    const auto amount = t.getTrailingIntValue();
    return t.startsWithIgnoreCase ("L") ? -amount : amount;
}

//==============================================================================
void KVMixerPanel::resized()
{
    // For a page of 1000 by 1000: columns 90 wide from x 160, three button rows of 70 from y 50 to
    // 260, sliders from 290 to 920, and the master column at x 750. Every size is limited to the
    // space left, so a small page gives empty areas, not negative ones.
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto c = percent (w, Share::column);
    const auto mx = percent (w, Share::marginX), my = percent (h, Share::marginY);
    const auto cw = juce::jmax (getWidth() - 2 * mx, 0), ch = juce::jmax (getHeight() - 2 * my, 0);
    const auto g = percent (h, Share::buttonsGap);
    const auto chg = juce::jmax (ch - g, 0);
    const auto r = percent (h, Share::buttonRow);
    const auto t = juce::jmin (3 * r, chg);
    const auto rest = chg - t;
    const auto gap = juce::jmin (g, rest);
    const auto ys = my + t + gap, hs = rest - gap;
    const auto mw = juce::jmin (cw, c);

    columnWidth = c;
    trackArea = { mx, ys, juce::jmin (cw - mw, 6 * c), hs };
    masterArea = { mx + cw - mw, ys, mw, hs };

    auto band = juce::jmin (cw, 6 * c);
    auto x = mx;
    for (size_t i = 0; i < 6; ++i)
    {
        const auto colW = juce::jmin (band, c);
        // The three rows share the height t from the top, so when it is short the pan row shrinks
        // first, then mute, then solo.
        const auto h1 = juce::jmin (t, r), h2 = juce::jmin (t - h1, r), h3 = juce::jmin (t - h1 - h2, r);
        solo[i]->setBounds (x, my, colW, h1);
        mute[i]->setBounds (x, my + h1, colW, h2);
        pan[i]->setBounds (x, my + h1 + h2, colW, h3);
        meters[i]->setBounds ((int)((float)x + (float)c * 25.0f / 100.0f), ys,
                              juce::jmax (percent ((float)c, Share::meter), 0),
                              juce::jmax (hs - percent (h, Share::meterBottom), 0));
        x += colW;
        band -= colW;
    }

    const auto meterW = percent ((float)c, Share::meter),
               meterH = juce::jmax (masterArea.getHeight() - percent (h, Share::meterBottom), 0);
    meters[6]->setBounds (masterArea.getX() + percent ((float)c, Share::masterMeter), masterArea.getY(), meterW,
                          meterH);
    meters[7]->setBounds ((int)((float)masterArea.getX() + (float)c * 27.0f / 100.0f), masterArea.getY(), meterW,
                          meterH);

    const auto hr = juce::jmin (percent (h, Share::resetButton), masterArea.getHeight());
    // The button stands right of the master column and hangs slightly below it: in the 1000 by
    // 1000 example it runs from y 860 to 940, while the column ends at 920.
    reset->setBounds (masterArea.getX() + c + juce::roundToInt ((float)c * 15.0f / 100.0f),
                      masterArea.getBottom() + percent (h, Share::resetDrop) - hr, masterArea.getWidth(), hr);
}

bool KVMixerPanel::pollMeters()
{
    // One reading serves all eight meters, so they show the same moment.
    const auto display = model.readDisplay();
    auto moved = false;
    for (size_t i = 0; i < 6; ++i)
        moved = meters[i]->setLevel (display.meters[i], display.meters[i] >= 1.0f) || moved;

    const auto left = display.meters[6], right = display.meters[7];
    // The master's channels share one clip flag: with left at 1.1 and right at 0.4 both bars turn
    // red.
    const auto clip = left >= 1.0f || right >= 1.0f;
    moved = meters[6]->setLevel (left, clip) || moved;
    return meters[7]->setLevel (right, clip) || moved;
}

//==============================================================================
void KVMixerPanel::masterVolumeChanged (uint8_t volume)
{
    volumes[0] = volume;
    repaint (masterArea.getIntersection (getLocalBounds()));
}

void KVMixerPanel::soloChanged (uint8_t track, bool on)
{
    if (track < 6)
        solo[track]->setToggleState (on, juce::dontSendNotification);
}

void KVMixerPanel::muteChanged (uint8_t track, bool on)
{
    if (track < 6)
        mute[track]->setToggleState (on, juce::dontSendNotification);
}

void KVMixerPanel::volumeChanged (uint8_t track, uint8_t volume)
{
    if (track >= 6)
        return;
    volumes[track + 1u] = volume;
    // Only the changed track's column is redrawn: with x 160 and columns of 90, track 2 starts at
    // 340. The column keeps its full width even where the page is too narrow for it, so it is cut
    // to the page's bounds.
    const juce::Rectangle<int> column (trackArea.getX() + track * columnWidth, trackArea.getY(), columnWidth,
                                       trackArea.getHeight());
    repaint (column.getIntersection (getLocalBounds()));
}

void KVMixerPanel::panChanged (uint8_t track, int8_t value)
{
    if (track < 6)
        pan[track]->setValue (value);
}
