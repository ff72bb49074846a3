/*
 * Builds one lane per track in the library panel, with its buttons, its drop handling and the look
 * of its track button. Clicks and drops go to the model under the lane's index; changes come back
 * through three listener interfaces, whose callbacks update the buttons without notifying, so
 * nothing is sent round again. Dragged items are first accepted by type, then highlighted on the
 * lanes they would affect, and finally loaded. Lane indices count from 0, whereas the editor's
 * active track counts from 1.
 */
#include "gui/library/KVSampleLane.h"

#include "gui/common/KVDropCheck.h"
#include "gui/common/KVElidedText.h"
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"

namespace
{
int pct (int size, int p)
{
    // Integer division rounds down: 25 percent of 37 gives 9.
    return (int)(size * p / 100);
}

bool isPresetArray (const juce::var& description)
{
    // getArray returns null for anything that is not an array, such as the plain string a sample
    // drag carries. Only the first element is looked at.
    const auto* a = description.getArray();
    return a != nullptr && !a->isEmpty() && (*a)[0].toString().startsWith ("p");
}

// The lane's small buttons: a row of flat cells whose outer ends are rounded.
const KVButton::ShapeStyle cell{ .shape = true, .cornerSize = 0.0f };
const KVButton::ShapeStyle firstCell{ .shape = true,
                                      .cornerSize = 10.0f,
                                      .roundTopRight = false,
                                      .roundBottomRight = false,
                                      .shapeColour = KVColours::sequencerBackground };
const KVButton::ShapeStyle lastCell{
    .shape = true, .cornerSize = 10.0f, .roundTopLeft = false, .roundBottomLeft = false
};
} // namespace

//==============================================================================

void KVLibraryPanel::SampleLane::BlinkImage::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::controlMid);
    // The inset comes from the height alone and applies on all four sides, so a 40 by 20 cell
    // leaves 30 by 10 for the image.
    const auto k = pct (getHeight(), 25);
    if (auto* dice = KVImages::get ("dice_on"))
        dice->drawWithin (
            g,
            juce::Rectangle<int> (k, k, std::max (0, getWidth() - 2 * k), std::max (0, getHeight() - 2 * k)).toFloat(),
            juce::RectanglePlacement::centred, 1.0f);
}

KVLibraryPanel::SampleLane::SampleButton::SampleButton (KVEditorModel& m, uint8_t t)
    : juce::Button ({}), previousButton (juce::Colours::transparentBlack), nextButton (juce::Colours::transparentBlack),
      model (m), track (t)
{
    previousButton.setImages (KVImages::get ("pointer_left_off"), nullptr, KVImages::get ("pointer_left_on"));
    nextButton.setImages (KVImages::get ("pointer_right_off"), nullptr, KVImages::get ("pointer_right_on"));
    for (auto* b : { &previousButton, &nextButton })
    {
        b->setImageStyle ({ .margin = 38 });
        addAndMakeVisible (*b);
    }
    // The second argument is the direction: -1 for the previous and 1 for the next sample. The
    // lane's dice button makes the same call with 0.
    previousButton.onClick = [this] { model.loadSiblingSample (track, -1); };
    nextButton.onClick = [this] { model.loadSiblingSample (track, 1); };
}

void KVLibraryPanel::SampleLane::SampleButton::resized()
{
    const auto W = getWidth(), H = getHeight();
    // The arrows are squares at both ends. When the button is narrow, the left one is served
    // first: with W = 40 and H = 30 it gets 30 and the right one 10.
    const auto p = std::min (W, H);
    previousButton.setBounds (0, 0, p, H);
    const auto n = std::min (W - p, H);
    nextButton.setBounds (W - n, 0, n, H);
}

void KVLibraryPanel::SampleLane::SampleButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto W = getWidth(), H = getHeight();
    g.setColour (down ? KVColours::controlOn : KVColours::controlDark);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float)H * 0.1f);

    // The margin covers an arrow plus 2% of the width, so the name cannot run under the arrows. At
    // 200 by 30 it is 34, which leaves 132 for the text.
    const auto m = pct (W, 2) + H;
    g.setColour (KVColours::textWhite);
    g.setFont (KVFonts::regular ((float)H * 0.3f));
    g.drawFittedText (getButtonText(), m, 0, std::max (0, W - 2 * m), H, juce::Justification::centred, 1, 0.8f);
}

//==============================================================================

KVLibraryPanel::SampleLane::SampleLane (uint8_t laneIndex, KVLibraryPanel* owner)
    : index (laneIndex), soloButton (juce::Colours::transparentBlack), muteButton (juce::Colours::transparentBlack),
      diceButton (juce::Colours::transparentBlack), lockButton (juce::Colours::transparentBlack),
      clearButton (juce::Colours::transparentBlack), sampleButton (owner->getModel(), laneIndex), panel (owner),
      model (owner->getModel())
{
    // An opaque component has to cover its whole area, which paint does by filling it before
    // anything else.
    setOpaque (true);
    setComponentID ("sLComponent");

    trackButton.setButtonText (juce::String (index + 1));
    // The button does not own this look; the panel does. The destructor detaches it again.
    trackButton.setLookAndFeel (panel->trackButtonLAF.get());
    // The ID must end in the lane's index, because KVTrackButtonLAF reads the number back to
    // choose the track's colour.
    trackButton.setComponentID ("sLTrack" + juce::String (index));
    trackButton.onStateChange = [this]
    {
        // Press and hold previews; any other change stops whatever preview plays.
        if (trackButton.getState() == juce::Button::buttonDown)
            model.previewSample (model.getSampleFile (index));
        else
            model.stopSamplePreview();
    };
    addAndMakeVisible (trackButton);

    // The settings only supply the initial toggle states. They are set without notification, so
    // that building the lane writes nothing back to the model.
    const auto settings = model.getTrackSettings (index);

    soloButton.setShapeStyle (firstCell);
    soloButton.setButtonText ("S");
    soloButton.setToggleState (settings.solo, juce::dontSendNotification);
    soloButton.onClick = [this]
    { model.setTrackSetting (index, &KVEditorModel::TrackSettings::solo, soloButton.getToggleState()); };

    muteButton.setShapeStyle ({ .shape = true,
                                .cornerSize = 0.0f,
                                .shapeColour = KVColours::sequencerBackground,
                                .onColour = KVColours::sequencerMuteOn });
    muteButton.setButtonText ("M");
    muteButton.setTextStyle ({ .textOnColour = KVColours::textMuteOn });
    muteButton.setToggleState (settings.mute, juce::dontSendNotification);
    muteButton.onClick = [this]
    { model.setTrackSetting (index, &KVEditorModel::TrackSettings::mute, muteButton.getToggleState()); };

    // The toggle state flips before onClick runs, so the handlers above read the new state and
    // pass it on as it is.
    for (auto* b : { &soloButton, &muteButton })
        b->setClickingTogglesState (true);

    diceButton.setShapeStyle (cell);
    diceButton.setImages (KVImages::get ("dice_off"), nullptr, KVImages::get ("dice_on"));
    diceButton.setImageStyle ({ .margin = 33 });
    diceButton.onClick = [this] { model.loadSiblingSample (index, 0); };

    lockButton.setShapeStyle (cell);
    // The last argument is the image for the toggled state, so a locked lane shows the closed
    // variant without any further code here.
    lockButton.setImages (KVImages::get ("lock_off"), nullptr, nullptr, nullptr, KVImages::get ("lock_on"));
    lockButton.setImageStyle ({ .margin = 33 });
    lockButton.setClickingTogglesState (true);
    lockButton.setToggleState (model.isSampleLocked (index), juce::dontSendNotification);
    lockButton.onClick = [this] { model.setSampleLocked (index, lockButton.getToggleState()); };

    clearButton.setShapeStyle (lastCell);
    clearButton.setImages (KVImages::get ("library_clear_off"), nullptr, KVImages::get ("library_clear_on"));
    clearButton.onClick = [this]
    {
        model.clearSample (index);
        repaint();
    };

    sampleButton.setButtonText (KVElidedText::toLength (model.getSampleName (index), KVElidedText::tooltipChars));
    sampleButton.setTooltip (
        KVElidedText::toLength (model.getSampleFile (index).getFullPathName(), KVElidedText::tooltipChars));
    sampleButton.onClick = [this] { openSampleDialog(); };

    const std::pair<juce::Component*, const char*> ids[] = {
        { &soloButton, "sLSolo" }, { &muteButton, "sLMute" },   { &diceButton, "sLDice" },
        { &lockButton, "sLLock" }, { &clearButton, "sLClear" }, { &sampleButton, "sLSample" }
    };
    // The IDs are the same in every lane, without the index that the track button's ID carries.
    for (const auto& [child, id] : ids)
    {
        child->setComponentID (id);
        addAndMakeVisible (*child);
    }

    // Added hidden, and after the buttons, so that it lies above the dice button once it is made
    // visible.
    addChildComponent (blinkImage);

    // The lane implements all three listener interfaces, and each cast picks the addListener
    // overload for one of them. Registering under the index limits the callbacks to this track.
    // The destructor must undo the same three.
    model.addListener (index, static_cast<KVTrackListener*> (this));
    model.addListener (index, static_cast<KVAudioFileListener*> (this));
    model.addListener (index, static_cast<KVDiceTrackListener*> (this));
}

KVLibraryPanel::SampleLane::~SampleLane()
{
    // Without these calls the model would keep pointers to a destroyed lane.
    model.removeListener (index, static_cast<KVTrackListener*> (this));
    model.removeListener (index, static_cast<KVAudioFileListener*> (this));
    model.removeListener (index, static_cast<KVDiceTrackListener*> (this));
    // JUCE requires that no component still uses a look when the look is deleted, so the button
    // lets go of it here.
    trackButton.setLookAndFeel (nullptr);
}

void KVLibraryPanel::SampleLane::paint (juce::Graphics& g)
{
    // The active track counts from 1, so lane 0 is active when the value is 1. A drop highlight
    // uses the same fill.
    const auto active = highlighted || model.getEditorState().activeTrack == index + 1;
    g.fillAll (active ? KVColours::trackActive[index] : KVColours::controlExtra);
    g.setColour (KVColours::track[index]);
    // The colour stripe is as wide as the gap p that resized leaves before the track button: 4
    // pixels in a lane 400 wide, none below 100.
    g.fillRect (0, 0, std::min (getWidth(), getWidth() / 100), getHeight());
}

void KVLibraryPanel::SampleLane::resized()
{
    const auto W = getWidth(), H = getHeight();
    // At 400 by 100, p is 4 and the track button spans 4 to 68. The gap g is 2, so the right part
    // starts at x0 = 70 and is R = 328 wide and h = 96 high, split into 48 for the small buttons
    // and 48 for the sample button below them.
    const auto p = W / 100;
    const auto rest = std::max (0, W - p);
    const auto b = std::min (W * 16 / 100, rest);
    trackButton.setBounds (p, 0, b, H);

    const auto g = 2 * H / 100;
    const auto m = (int)(1.5f * (float)H / 100.0f);
    const auto mr = 1.5f * (float)H / 100.0f;
    const auto x0 = p + b + g, y0 = g;
    const auto R = std::max (0, rest - b - 2 * g), h = std::max (0, H - 2 * g);
    const auto hb = std::min (h * 50 / 100, h), ht = h - hb;
    sampleButton.setBounds (x0 + m, g + ht + m, std::max (0, R - 2 * m), std::max (0, hb - 2 * m));

    // Five slots of 20% share the upper row. With R = 328 each is 65.6 wide, so they start at 70,
    // 135.6, 201.2 and so on. Positions stay in float and only the final edges are rounded, which
    // keeps rounding errors from adding up across the row.
    const auto s = (float)R * 20.0f / 100.0f;
    auto start = (float)x0;
    const auto rowEnd = (float)(x0 + R);
    for (auto* button :
         std::initializer_list<juce::Component*>{ &soloButton, &muteButton, &diceButton, &lockButton, &clearButton })
    {
        // The last slot is cut at the row's end, should the sum of the float steps pass it.
        const auto slot = std::min (s, rowEnd - start);
        const auto left = start + mr, top = (float)y0 + mr;
        const auto right = left + std::max (0.0f, slot - 2 * mr), bottom = top + std::max (0.0f, (float)ht - 2 * mr);
        button->setBounds (juce::Rectangle<int>::leftTopRightBottom (
            juce::roundToInt (left), juce::roundToInt (top), juce::roundToInt (right), juce::roundToInt (bottom)));
        start += slot;
    }

    // This must follow the loop, because it reads the bounds the dice button has just received.
    const auto q = diceButton.getHeight() * 15 / 100;
    blinkImage.setBounds (diceButton.getBounds().reduced (q));
}

//==============================================================================

void KVLibraryPanel::SampleLane::openSampleDialog()
{
    // The dialog opens beside the current sample. If there is none, or its file has gone, it opens
    // in the folder last used in any lane.
    const auto current = model.getSampleFile (index);
    const auto start =
        current != juce::File() && current.exists() ? current.getParentDirectory() : panel->lastSampleFolder;

    // The panel holds one chooser, which the pack export dialog uses too, so opening this dialog
    // destroys an earlier chooser.
    panel->fileChooser = std::make_unique<juce::FileChooser> (
        "Load audio file [Track " + juce::String (index + 1) + "]..", start, model.getAudioWildcard(), true);
    panel->fileChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::Component::SafePointer<SampleLane> (this)] (const juce::FileChooser& c)
        {
            // The lane may be gone by the time the dialog answers, and cancelling gives an empty
            // result; both leave the sample alone.
            const auto url = c.getURLResult();
            if (safe == nullptr || url.isEmpty() || !url.isLocalFile())
                return;

            const auto file = url.getLocalFile();
            // The folder is remembered only if the file is there, but the load request goes out
            // either way.
            if (file.existsAsFile())
                safe->panel->lastSampleFolder = file.getParentDirectory();
            safe->model.loadSample (safe->index, file);
        });
}

void KVLibraryPanel::SampleLane::setHighlight (bool on)
{
    highlighted = on;
    repaint();
}

void KVLibraryPanel::SampleLane::setHighlited (const SourceDetails& details, bool on)
{
    if (!isPresetArray (details.description))
    {
        setHighlight (on);
        return;
    }

    // A preset is loaded without a lane index, so all six lanes light up, whichever one the
    // pointer is over.
    for (int i = 0; i < 6; ++i)
        panel->getLane (i).setHighlight (on);
}

void KVLibraryPanel::SampleLane::setHighlited (const juce::StringArray& paths, bool on)
{
    const auto n = paths.size();

    if (n <= 1)
    {
        setHighlight (on);
        return;
    }

    // Several files light as many lanes, starting here and wrapping round after the sixth. With
    // index 4 and three files these are lanes 4, 5 and 0: for k = 0, -4 % 6 is -4, and adding 6
    // gives 2, which is below 3. Lane 1 gives 3 and stays dark. Six or more files light every
    // lane, and with on false all six are cleared.
    for (int k = 0; k < 6; ++k)
        panel->getLane (k).setHighlight (on && ((k - index) % 6 + 6) % 6 < n);
}

bool KVLibraryPanel::SampleLane::isInterestedInDragSource (const SourceDetails& details)
{
    // Both sample prefixes are two characters long, which itemDropped relies on when it cuts them
    // off.
    const auto text = details.description.toString();
    return (!details.description.isArray() && (text.startsWith ("sf") || text.startsWith ("sb")))
           || isPresetArray (details.description);
}

void KVLibraryPanel::SampleLane::itemDragEnter (const SourceDetails& details)
{
    setHighlited (details, true);
}

void KVLibraryPanel::SampleLane::itemDragExit (const SourceDetails& details)
{
    setHighlited (details, false);
}

void KVLibraryPanel::SampleLane::itemDropped (const SourceDetails& details)
{
    // Only the first preset of the array is loaded, its leading "p" removed.
    if (isPresetArray (details.description))
        model.loadPreset ((*details.description.getArray())[0].toString().substring (1));
    else if (const auto path = details.description.toString().substring (2); juce::File::isAbsolutePath (path))
        model.loadSample (index, juce::File (path));
    else
        model.loadSample (index, {}); // not a path: nothing loads, as for a missing file

    // No exit call follows a drop, so the highlight is taken off here.
    setHighlited (details, false);
}

bool KVLibraryPanel::SampleLane::isInterestedInFileDrag (const juce::StringArray& files)
{
    const auto first = files.isEmpty() ? juce::String() : files[0];

    // A folder is accepted only on its own. The absolute path check comes first, since a
    // juce::File is built from the text right after it.
    if (first.isNotEmpty() && juce::File::isAbsolutePath (first) && juce::File (first).isDirectory())
        return files.size() == 1;

    // Only the first file is judged while dragging; filesDropped checks the whole list. The dot
    // must come after the last slash: "/a/kick.wav" gives ".wav", while in "/a.b/kick" the dot
    // belongs to the folder and does not count.
    const auto extension = first.fromLastOccurrenceOf (".", true, false);
    const auto dot = first.lastIndexOfChar ('.') > first.lastIndexOfChar ('/') ? extension : juce::String();
    return model.getAudioWildcard().containsIgnoreCase (dot);
}

void KVLibraryPanel::SampleLane::fileDragEnter (const juce::StringArray& files, int, int)
{
    setHighlited (files, true);
}

void KVLibraryPanel::SampleLane::fileDragExit (const juce::StringArray& files)
{
    setHighlited (files, false);
}

void KVLibraryPanel::SampleLane::filesDropped (const juce::StringArray& files, int, int)
{
    const auto first = files.isEmpty() ? juce::String() : files[0];

    // A file that cannot load would empty the track: it is named instead, and nothing changes.
    if (KVDropCheck::allUsable (files, model.getPopups(),
                                [this] (const juce::File& f) { return model.folderHoldsSamples (f); }))
    {
        // A folder supplies one random sample for this lane. Otherwise the whole list goes to the
        // model, together with this lane's index.
        if (first.isNotEmpty() && juce::File::isAbsolutePath (first) && juce::File (first).isDirectory())
            model.loadRandomSample (index, juce::File (first));
        else
            model.loadSamples (index, files);
    }

    // This runs whether or not the files were accepted, as a refused drop must also clear the
    // lanes it lit.
    setHighlited (files, false);
}

//==============================================================================

void KVLibraryPanel::SampleLane::fileUpdated()
{
    // Both texts are read from the model again, so the button also follows loads that did not
    // start in this lane.
    sampleButton.setButtonText (KVElidedText::toLength (model.getSampleName (index), KVElidedText::tooltipChars));
    sampleButton.setTooltip (
        KVElidedText::toLength (model.getSampleFile (index).getFullPathName(), KVElidedText::tooltipChars));
    repaint();
}

void KVLibraryPanel::SampleLane::soloChanged (uint8_t, bool on)
{
    // The track argument is not read, because this listener was registered for the lane's own
    // index. Setting the state without notification keeps the change from going back to the model.
    soloButton.setToggleState (on, juce::dontSendNotification);
}

void KVLibraryPanel::SampleLane::muteChanged (uint8_t, bool on)
{
    muteButton.setToggleState (on, juce::dontSendNotification);
}

void KVLibraryPanel::SampleLane::diceTrackSampleLockedChanged (uint8_t, bool on)
{
    lockButton.setToggleState (on, juce::dontSendNotification);
}

//==============================================================================

void KVLibraryPanel::KVTrackButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                             const juce::Colour&, bool, bool down)
{
    // An ID of "sLTrack3" gives 3. The limits keep the value within the six tracks for the colour
    // lookup below.
    const auto t = juce::jlimit (0, 5, button.getComponentID().getTrailingIntValue());
    const auto w = (float)button.getWidth(), h = (float)button.getHeight();

    // Nothing is filled unless the button is held, so the lane's own background shows through.
    if (down)
        g.fillAll (KVColours::trackActive[(size_t)t]);

    // In a 60 by 100 button the icon gets x 12, y 40, width 18 and height 20, and is stretched to
    // fill that area.
    if (auto* icon =
            (button.getToggleState() ? KVImages::get ("library_sample_on") : KVImages::get ("library_sample_off")))
        icon->drawWithin (g, { w * 0.2f, h * 0.4f, std::min (w * 0.3f, w - 2 * (w * 0.2f)), h - 2 * (h * 0.4f) },
                          juce::RectanglePlacement::stretchToFit, 1.0f);
}

void KVLibraryPanel::KVTrackButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = button.getWidth(), h = button.getHeight();
    // The text shares the icon's vertical band and is pushed to its right end, so the track number
    // stands beside the icon. At 60 by 100 its area starts at (12, 40) and measures 36 by 20.
    const auto e = (int)((float)w * 20.0f / 100.0f), d = (int)((float)h * 40.0f / 100.0f);
    g.setFont (KVFonts::bold ((float)h * 0.18f, 0.1f));
    g.setColour (button.getToggleState() ? KVColours::textActive : KVColours::textWhite);
    g.drawFittedText (button.getButtonText(), e, d, std::max (0, w - 2 * e), std::max (0, h - 2 * d),
                      juce::Justification::centredRight, 1);
}
